#include "devices/door/door_reading.h"

#include <algorithm>

namespace platform {
namespace {

// A client sends a telnet subnegotiation in one burst, however long; one that
// pauses this long inside it never ends it, and what it sends after is typing.
constexpr long kSubnegotiationPauseMs = 200;
// Nor does one stay open longer than this on bytes that come no faster than
// anyone types (a held arrow key repeats 30 times a second, three bytes each).
constexpr long kSubnegotiationSlowMs = 1000;
constexpr size_t kTypedBytesPerSecond = 100;

// At most this many questions wait for answers: a slow line's terminal is
// asked again each few seconds while its answers are on the way.
constexpr size_t kMostOpenQuestions = 16;

}  // namespace

CallerBatch DoorReading::Take(std::string_view bytes, long now, size_t mostKeys) {
  // What came after a pause too long is no part of what came before it.
  TakeTimers(now);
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
    if (!session_.InSubnegotiation()) {
      subOpen_ = false;
    } else {
      if (!subOpen_) {
        subOpen_ = true;
        subSince_ = now;
        subBytes_ = 0;
      }
      subLast_ = now;
      subBytes_ += batch.used;
    }
  }
  if (mayLearnUtf8_) {
    TakeWholeCharacter(bytes, data, batch);
    const Utf8Evidence evidence = Utf8EvidenceOf(data);
    if (evidence == Utf8Evidence::ForUtf8) {
      encoding_ = CallerEncoding::Utf8;
      batch.nowUtf8 = true;
      learnedBy_ = "typed";
    }
    if (evidence != Utf8Evidence::None) mayLearnUtf8_ = false;
  }
  if (encoding_ == CallerEncoding::Utf8) decoder_.SetHighBytes(HighBytes::Utf8);
  // The answers to the door's questions are no typing: they must not keep
  // an idle caller on.
  decoder_.Feed(data, batch.keys,
                [&](const CursorReport& report) { return Answer(report, batch); });
  if (!decoder_.Holding()) {
    heldSince_ = 0;
  } else if (heldSince_ == 0) {
    heldSince_ = now;
  }
  batch.typed = !batch.keys.empty() || decoder_.Holding();
  return batch;
}

void DoorReading::TakeWholeCharacter(std::string_view bytes, std::string& data,
                                     CallerBatch& batch) {
  const size_t missing = Utf8Missing(data);
  if (missing == 0 || batch.used + missing > bytes.size()) return;
  const std::string_view rest = bytes.substr(batch.used, missing);
  if (!std::all_of(rest.begin(), rest.end(),
                   [](char byte) { return (static_cast<uint8_t>(byte) & 0xC0) == 0x80; })) {
    return;
  }
  if (Utf8EvidenceOf(data + std::string(rest)) != Utf8Evidence::ForUtf8) return;
  size_t used = missing;
  if (telnet_) {
    data += session_.Receive(rest, batch.reply, missing, used);
  } else {
    data += rest;
  }
  batch.used += used;
}

void DoorReading::Asked(Question question, long now) {
  if (asked_.size() == kMostOpenQuestions) asked_.erase(asked_.begin());
  asked_.push_back({question, now});
}

bool DoorReading::AwaitingProbe() const {
  return std::any_of(asked_.begin(), asked_.end(),
                     [](const Open& open) { return open.question != Question::Echo; });
}

void DoorReading::CloseOldQuestions(long now) {
  std::erase_if(asked_, [&](const Open& open) {
    return open.question != Question::Echo && now - open.askedAt >= kProbeOpenMs;
  });
}

bool DoorReading::Fits(Question question, const CursorReport& report) const {
  // While the door waits for them the probe's answers come first, whatever
  // they say (some clients answer 1 x 1).
  if (question == Question::Echo || !probeLate_) return true;
  // The size probe's row is the client's last; a key's is 1.
  return question == Question::Encoding ? report.row == kProbeRow : report.row != 1;
}

bool DoorReading::Answer(const CursorReport& report, CallerBatch& batch) {
  const auto open = std::find_if(asked_.begin(), asked_.end(),
                                 [&](const Open& open) { return Fits(open.question, report); });
  if (open == asked_.end()) return false;
  const Question question = open->question;
  asked_.erase(open);
  switch (question) {
    case Question::Encoding:
      encodingAnswer_ = report.column;
      // An answer after the probe's wait settles the encoding all the same.
      if (mayLearnUtf8_) {
        mayLearnUtf8_ = false;
        if (EncodingOfProbe(report.column) == CallerEncoding::Utf8) {
          encoding_ = CallerEncoding::Utf8;
          batch.nowUtf8 = true;
          learnedBy_ = "answered late";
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
  return true;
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
  if (!subOpen_) return 0;
  const long slow =
      subSince_ + std::max<long>(kSubnegotiationSlowMs,
                                 static_cast<long>(subBytes_ * 1000 / kTypedBytesPerSecond) + 1);
  return std::max(std::min(subLast_ + kSubnegotiationPauseMs, slow), 1L);
}

void DoorReading::TakeTimers(long now) {
  CloseOldQuestions(now);
  if (subOpen_ && now >= SubnegotiationEnd()) {
    session_.GiveUpSubnegotiation();
    subOpen_ = false;
  }
}

}  // namespace platform
