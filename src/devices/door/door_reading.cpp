#include "devices/door/door_reading.h"

namespace platform {
namespace {

// A client sends a telnet subnegotiation in one go, however long; one that
// pauses this long inside it never ends it, and what it sends after is typing.
constexpr long kSubnegotiationMs = 1000;

// Takes the whole cursor position reports (ESC [ digits ; digits R) out of
// data, and counts them.
int TakeReports(std::string& data) {
  int count = 0;
  size_t from = 0;
  while ((from = data.find("\x1b[", from)) != std::string::npos) {
    size_t at = from + 2;
    auto digits = [&] {
      const size_t start = at;
      while (at < data.size() && data[at] >= '0' && data[at] <= '9') ++at;
      return at > start;
    };
    if (digits() && at < data.size() && data[at] == ';' && (++at, digits()) && at < data.size() &&
        data[at] == 'R') {
      data.erase(from, at + 1 - from);
      ++count;
    } else {
      from += 2;
    }
  }
  return count;
}

}  // namespace

CallerBatch DoorReading::Take(std::string_view bytes, long now, size_t mostKeys) {
  CallerBatch batch;
  std::string data(bytes.substr(0, telnet_ ? bytes.size() : mostKeys));
  batch.used = data.size();
  if (telnet_) {
    const auto rows = session_.Rows(), columns = session_.Columns();
    data = session_.Receive(bytes, batch.reply, mostKeys, batch.used);
    if (session_.Rows() != rows || session_.Columns() != columns) {
      batch.rows = session_.Rows();
      batch.resized = rows || columns;
    }
    // A window size that came late, or changed, is the size from then on.
    if (session_.Rows() && session_.Columns() && *session_.Rows() > 0 && *session_.Columns() > 0) {
      batch.size = ScreenSize{*session_.Rows(), *session_.Columns(), "telnet"};
    }
    batch.touched = session_.TakeScreenTouched();
    subLast_ = session_.InSubnegotiation() ? now : 0;
  }
  // Answers after the wait are not looked for: the keys decoder ignores them.
  if (probing_) {
    reportScanner_.Scan(data, reports_);
  } else {
    // The answers to the door's questions during the call are no typing:
    // they must not keep an idle caller on.
    batch.answers = TakeReports(data);
  }
  if (encoding_ == CallerEncoding::Utf8) data = utf8Input_.Feed(data);
  decoder_.Feed(data, batch.keys);
  if (!decoder_.Holding()) {
    heldSince_ = 0;
  } else if (heldSince_ == 0) {
    heldSince_ = now;
  }
  batch.typed = !data.empty();
  return batch;
}

std::optional<ScreenSize> DoorReading::TelnetSize() const {
  if (!session_.Rows() || !session_.Columns()) return std::nullopt;
  return ScreenSize{*session_.Rows(), *session_.Columns()};
}

std::vector<ClientKey> DoorReading::TakeHeldBytes() {
  std::vector<ClientKey> flushed;
  decoder_.Flush(flushed);
  heldSince_ = 0;
  return flushed;
}

long DoorReading::SubnegotiationEnd() const {
  return subLast_ == 0 ? 0 : subLast_ + kSubnegotiationMs;
}

void DoorReading::TakeTimers(long now) {
  if (subLast_ != 0 && now - subLast_ >= kSubnegotiationMs) {
    session_.GiveUpSubnegotiation();
    subLast_ = 0;
  }
}

}  // namespace platform
