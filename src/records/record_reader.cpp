/*
 * Turns pieces of a file into lines, and lines into records, by a state machine whose state is the
 * line expected next. Read cuts the bytes at CR LF: a line of ordinary length lying whole in one
 * piece goes straight to Line, others gather in partial_ through Keep and end in EndLine. Line
 * offers each to Continue; when that refuses, Finish hands on the record so far and Begin tries
 * the line as a first line. End must follow the last Read, or an unfinished record or line is
 * never handed on.
 */
#include "records/record_reader.h"

#include <algorithm>
#include <span>

#include "catalogue/records.h"

namespace records {
namespace {

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

std::string LongReason() {
  return "a line longer than " + std::to_string(RecordReader::kLongestLine) + " bytes";
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The text must already start with the label; a line that is the label alone gives a field that is
// present but empty.
std::string_view After(std::string_view text, std::string_view label) {
  return text.substr(label.size());
}

using Field = std::optional<std::string> Record::*;
// In the order the lines fill them: Finish tells by count alone which fields were not reached.
constexpr Field kMemberFields[] = {&Record::handle, &Record::role, &Record::speciality,
                                   &Record::contact};
constexpr Field kDistroFields[] = {&Record::kind, &Record::board, &Record::analog,
                                   &Record::isdn, &Record::login, &Record::address};

}  // namespace

void RecordReader::Read(std::string_view bytes) {
  if (stopped_) return;
  size_t mark = bytes.find('\x1a');
  // Bytes before the mark still count, so a line it cuts into waits in partial_ for End to report.
  if (mark != std::string_view::npos) {
    bytes = bytes.substr(0, mark);
    stopped_ = true;
  }
  while (!bytes.empty()) {
    // While begun_ is set, partial_ holds at least one byte, so back() is valid. With 4096 bytes
    // and a CR kept, dropping the CR leaves a line just short enough to pass.
    if (begun_ && partial_.back() == '\r' && bytes[0] == '\n') {
      // A CR LF split between two pieces.
      partial_.pop_back();
      bytes.remove_prefix(1);
      EndLine();
      continue;
    }
    size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) {
      Keep(bytes);
      return;
    }
    if (!begun_ && end <= kLongestLine) {
      Line(bytes.substr(0, end));
    } else {
      Keep(bytes.substr(0, end));
      EndLine();
    }
    bytes.remove_prefix(end + 2);
  }
}

void RecordReader::End() {
  // The record goes first, as it began on an earlier line than the one cut short, which is
  // reported even if its text would fit the record.
  Finish();
  if (!begun_) return;
  ++number_;
  if (Long()) {
    sink_.Report({number_, partial_.substr(0, kLongestLine), Why(LongReason() + " (no CR LF)")});
  } else {
    sink_.Report({number_, partial_, Why("a line cut short (no CR LF)")});
  }
  partial_.clear();
  begun_ = false;
}

// Of a line longer than any record's, only its start is kept, and one byte
// more: enough to tell it is too long, and to see a CR before the next piece's
// LF.
void RecordReader::Keep(std::string_view bytes) {
  if (bytes.empty()) return;
  begun_ = true;
  // With 4090 bytes kept and 20 arriving, room is 7: seven are added, making 4097, and the last of
  // them is replaced by the twentieth. Reports show only the first 4096, so the replaced byte
  // never appears in them.
  const size_t room = kLongestLine + 1 - std::min(partial_.size(), kLongestLine + 1);
  if (bytes.size() > room) {
    partial_.append(bytes.substr(0, room));
    // The last byte stays the piece's last, for a CR LF split after it.
    if (!partial_.empty()) partial_.back() = bytes.back();
    dropped_ = true;
  } else {
    partial_.append(bytes);
  }
}

bool RecordReader::Long() const {
  return dropped_ || partial_.size() > kLongestLine;
}

// A line kept over pieces has reached its CR LF.
void RecordReader::EndLine() {
  if (Long()) {
    // A line too long ends the record under way, which is handed on before the report to keep the
    // file's order.
    Finish();
    ++number_;
    sink_.Report({number_, partial_.substr(0, kLongestLine), Why(LongReason())});
  } else {
    Line(partial_);
  }
  partial_.clear();
  dropped_ = false;
  begun_ = false;
}

// A file whose lines end in LF alone reads as one line: the report says why.
std::string RecordReader::Why(std::string reason) const {
  if (partial_.find('\n') != std::string::npos) reason += "; LF alone does not end a line";
  return reason;
}

void RecordReader::Line(std::string_view line) {
  ++number_;
  if (next_ != Next::Start && Continue(line)) return;
  Finish();
  Begin(line);
}

// The record under way takes the line if it is the one it expects.
bool RecordReader::Continue(std::string_view line) {
  switch (next_) {
    case Next::Heading:
      for (const Role& role : kRoles) {
        if (line == role.heading) {
          Fill(&Record::role, role.name);
          // The next two lines depend on the role: its question, then one of its specialities.
          role_ = &role;
          next_ = Next::Question;
          return true;
        }
      }
      return false;
    case Next::Question:
      if (line != role_->question) return false;
      next_ = Next::Speciality;
      return true;
    case Next::Speciality:
      for (std::string_view label : role_->specialities) {
        if (line == label) {
          Fill(&Record::speciality, label);
          next_ = Next::Contact;
          return true;
        }
      }
      return false;
    case Next::Contact:
      if (!StartsWith(line, kContactLabel)) return false;
      Fill(&Record::contact, After(line, kContactLabel));
      Complete();
      return true;
    case Next::Board:
      if (!StartsWith(line, kBoardNameLabel)) return false;
      Fill(&Record::board, After(line, kBoardNameLabel));
      next_ = Next::Analog;
      return true;
    case Next::Analog:
      if (!StartsWith(line, kAnalogLabel)) return false;
      Fill(&Record::analog, After(line, kAnalogLabel));
      next_ = Next::Isdn;
      return true;
    case Next::Isdn:
      if (!StartsWith(line, kIsdnLabel)) return false;
      Fill(&Record::isdn, After(line, kIsdnLabel));
      next_ = Next::Login;
      return true;
    case Next::Login:
      if (line == kLoginLine) {
        Fill(&Record::login, "yes");
        next_ = Next::Address;
        return true;
      }
      // No address line follows: five fields are filled, and Finish clears the address an earlier
      // record may have left in distro_.
      if (line == kNoLoginLine) {
        Fill(&Record::login, "no");
        Complete();
        return true;
      }
      return false;
    case Next::Address:
      if (!StartsWith(line, kAddressLabel)) return false;
      Fill(&Record::address, After(line, kAddressLabel));
      Complete();
      return true;
    case Next::Start:
      return false;
  }
  return false;
}

void RecordReader::Begin(std::string_view line) {
  Record* record = nullptr;
  if (line == kKindLines[0] || line == kKindLines[1]) {
    record = &distro_;
    next_ = Next::Board;
  } else if (EndsWith(line, kHandleSuffix)) {
    record = &member_;
    next_ = Next::Heading;
  } else {
    sink_.Report({number_, std::string(line), "not part of any record"});
    next_ = Next::Start;
    return;
  }
  record_ = record;
  record->line = number_;
  record->complete = false;
  filled_ = 0;
  if (record == &distro_) {
    Fill(&Record::kind, line == kKindLines[0] ? "distro" : "HQ");
  } else {
    Fill(&Record::handle, line.substr(0, line.size() - kHandleSuffix.size()));
  }
}

void RecordReader::Fill(Field field, std::string_view text) {
  record_->*field = text;
  ++filled_;
}

void RecordReader::Complete() {
  record_->complete = true;
  Finish();
}

// The record under way ends here, complete or cut short: the fields it did
// not reach are absent.
void RecordReader::Finish() {
  next_ = Next::Start;
  if (record_ == nullptr) return;
  std::span<const Field> fields = kMemberFields;
  if (record_ == &distro_) fields = kDistroFields;
  // After a handle and a role filled_ is 2, so speciality and contact are cleared of what the
  // previous member left.
  for (size_t i = filled_; i < fields.size(); ++i) (record_->*fields[i]).reset();
  // The sink must copy what it keeps: the next record of this type overwrites the same object.
  sink_.Take(*record_);
  record_ = nullptr;
}

namespace {

// Every record and problem, kept.
class Collector : public RecordSink {
 public:
  void Take(const Record& record) override { reading.records.push_back(record); }
  void Report(const Problem& problem) override { reading.problems.push_back(problem); }
  Reading reading;
};

}  // namespace

Reading ReadRecords(std::string_view bytes) {
  Collector collector;
  RecordReader reader(collector);
  reader.Read(bytes);
  // Without this, a record still under way when the bytes run out would be missing.
  reader.End();
  return std::move(collector.reading);
}

}  // namespace records
