#include "devices/door/door_reading.h"

namespace platform {
namespace {

// A client sends a telnet subnegotiation in one go, however long; one that
// pauses this long inside it never ends it, and what it sends after is typing.
constexpr long kSubnegotiationMs = 1000;

// At most this many questions wait for answers: a slow line's terminal is
// asked again each few seconds while its answers are on the way.
constexpr size_t kMostOpenQuestions = 16;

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
  if (mayLearnUtf8_) {
    const Utf8Evidence evidence = Utf8EvidenceOf(data);
    if (evidence == Utf8Evidence::ForUtf8) {
      encoding_ = CallerEncoding::Utf8;
      batch.nowUtf8 = true;
    }
    if (evidence != Utf8Evidence::None) mayLearnUtf8_ = false;
  }
  if (encoding_ == CallerEncoding::Utf8) decoder_.SetHighBytes(HighBytes::Utf8);
  // The answers to the door's questions are no typing: they must not keep
  // an idle caller on.
  std::vector<CursorReport> answers;
  decoder_.Feed(data, batch.keys, asked_.size(), &answers);
  for (const CursorReport& answer : answers) Answer(answer, batch);
  if (!decoder_.Holding()) {
    heldSince_ = 0;
  } else if (heldSince_ == 0) {
    heldSince_ = now;
  }
  batch.typed = !batch.keys.empty() || decoder_.Holding();
  return batch;
}

void DoorReading::Asked(Question question) {
  if (asked_.size() == kMostOpenQuestions) asked_.erase(asked_.begin());
  asked_.push_back(question);
}

bool DoorReading::AwaitingProbe() const {
  for (const Question question : asked_) {
    if (question != Question::Echo) return true;
  }
  return false;
}

void DoorReading::Answer(const CursorReport& report, CallerBatch& batch) {
  if (asked_.empty()) return;
  const Question question = asked_.front();
  asked_.erase(asked_.begin());
  switch (question) {
    case Question::Encoding:
      encodingAnswer_ = report.column;
      // An answer after the probe's wait settles the encoding all the same.
      if (mayLearnUtf8_) {
        mayLearnUtf8_ = false;
        if (EncodingOfProbe(report.column) == CallerEncoding::Utf8) {
          encoding_ = CallerEncoding::Utf8;
          batch.nowUtf8 = true;
        }
      }
      break;
    case Question::Size:
      sizeAnswer_ = report;
      break;
    case Question::Echo:
      ++batch.answers;
      break;
  }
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
