#include "records/record_reader.h"

#include "catalogue/records.h"

namespace records {
namespace {

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string_view After(std::string_view text, std::string_view label) {
  return text.substr(label.size());
}

}  // namespace

void RecordReader::Read(std::string_view bytes) {
  if (stopped_) return;
  size_t mark = bytes.find('\x1a');
  if (mark != std::string_view::npos) {
    bytes = bytes.substr(0, mark);
    stopped_ = true;
  }
  if (!partial_.empty() && !bytes.empty()) {
    if (partial_.back() == '\r' && bytes[0] == '\n') {
      // A CR LF split between two pieces.
      partial_.pop_back();
      bytes.remove_prefix(1);
    } else {
      size_t end = bytes.find("\r\n");
      if (end == std::string_view::npos) {
        partial_ += bytes;
        return;
      }
      partial_ += bytes.substr(0, end);
      bytes.remove_prefix(end + 2);
    }
    Line(partial_);
    partial_.clear();
  }
  while (!bytes.empty()) {
    size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) {
      partial_ = bytes;
      return;
    }
    Line(bytes.substr(0, end));
    bytes.remove_prefix(end + 2);
  }
}

void RecordReader::End() {
  Finish();
  if (!partial_.empty()) {
    sink_.Report({number_ + 1, partial_, "a line cut short (no CR LF)"});
    partial_.clear();
  }
}

void RecordReader::Line(std::string_view line) {
  ++number_;
  if (next_ != Next::Start && Continue(line)) return;
  Finish();
  Begin(line);
}

// The record under way takes the line if it is the one it expects.
bool RecordReader::Continue(std::string_view line) {
  Record& record = record_;
  switch (next_) {
    case Next::Heading:
      for (const Role& role : kRoles) {
        if (line == role.heading) {
          record.role = std::string(role.name);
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
          record.speciality = std::string(label);
          next_ = Next::Contact;
          return true;
        }
      }
      return false;
    case Next::Contact:
      if (!StartsWith(line, kContactLabel)) return false;
      record.contact = After(line, kContactLabel);
      Complete();
      return true;
    case Next::Board:
      if (!StartsWith(line, kBoardNameLabel)) return false;
      record.board = After(line, kBoardNameLabel);
      next_ = Next::Analog;
      return true;
    case Next::Analog:
      if (!StartsWith(line, kAnalogLabel)) return false;
      record.analog = After(line, kAnalogLabel);
      next_ = Next::Isdn;
      return true;
    case Next::Isdn:
      if (!StartsWith(line, kIsdnLabel)) return false;
      record.isdn = After(line, kIsdnLabel);
      next_ = Next::Login;
      return true;
    case Next::Login:
      if (line == kLoginLine) {
        record.login = "yes";
        next_ = Next::Address;
        return true;
      }
      if (line == kNoLoginLine) {
        record.login = "no";
        Complete();
        return true;
      }
      return false;
    case Next::Address:
      if (!StartsWith(line, kAddressLabel)) return false;
      record.address = After(line, kAddressLabel);
      Complete();
      return true;
    case Next::Start:
      return false;
  }
  return false;
}

void RecordReader::Begin(std::string_view line) {
  Record& record = record_;
  record.line = number_;
  record.complete = false;
  for (auto* field :
       {&record.handle, &record.role, &record.speciality, &record.contact, &record.kind,
        &record.board, &record.analog, &record.isdn, &record.login, &record.address}) {
    field->reset();
  }
  if (line == kKindLines[0] || line == kKindLines[1]) {
    record.type = Record::Type::Distro;
    record.kind = line == kKindLines[0] ? "distro" : "HQ";
    next_ = Next::Board;
  } else if (EndsWith(line, kHandleSuffix)) {
    record.type = Record::Type::Member;
    record.handle = line.substr(0, line.size() - kHandleSuffix.size());
    next_ = Next::Heading;
  } else {
    sink_.Report({number_, std::string(line), "not part of any record"});
    next_ = Next::Start;
    return;
  }
  open_ = true;
}

void RecordReader::Complete() {
  record_.complete = true;
  Finish();
}

// The record under way ends here, complete or cut short.
void RecordReader::Finish() {
  if (open_) sink_.Take(record_);
  open_ = false;
  next_ = Next::Start;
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
  reader.End();
  return std::move(collector.reading);
}

}  // namespace records
