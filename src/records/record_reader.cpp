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

std::string After(std::string_view text, std::string_view label) {
  return std::string(text.substr(label.size()));
}

// The line each record expects next.
enum class Next {
  Start,
  Heading,
  Question,
  Speciality,
  Contact,
  Board,
  Analog,
  Isdn,
  Login,
  Address,
};

class Reader {
 public:
  Reading Read(std::string_view bytes) {
    size_t end = bytes.find('\x1a');
    if (end != std::string_view::npos) bytes = bytes.substr(0, end);
    int number = 0;
    while (!bytes.empty()) {
      ++number;
      size_t lineEnd = bytes.find("\r\n");
      if (lineEnd == std::string_view::npos) {
        Finish();
        reading_.problems.push_back({number, std::string(bytes), "a line cut short (no CR LF)"});
        break;
      }
      Take(bytes.substr(0, lineEnd), number);
      bytes.remove_prefix(lineEnd + 2);
    }
    Finish();
    return std::move(reading_);
  }

 private:
  void Take(std::string_view line, int number) {
    if (next_ != Next::Start && Continue(line)) return;
    Finish();
    Begin(line, number);
  }

  // The record under way takes the line if it is the one it expects.
  bool Continue(std::string_view line) {
    Record& record = reading_.records.back();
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

  void Begin(std::string_view line, int number) {
    Record record;
    record.line = number;
    if (line == kKindLines[0] || line == kKindLines[1]) {
      record.type = Record::Type::Distro;
      record.kind = line == kKindLines[0] ? "distro" : "HQ";
      next_ = Next::Board;
    } else if (EndsWith(line, kHandleSuffix)) {
      record.type = Record::Type::Member;
      record.handle = std::string(line.substr(0, line.size() - kHandleSuffix.size()));
      next_ = Next::Heading;
    } else {
      reading_.problems.push_back({number, std::string(line), "not part of any record"});
      next_ = Next::Start;
      return;
    }
    reading_.records.push_back(std::move(record));
  }

  void Complete() {
    reading_.records.back().complete = true;
    next_ = Next::Start;
  }

  // A record still under way ends here, cut short.
  void Finish() { next_ = Next::Start; }

  Reading reading_;
  Next next_ = Next::Start;
  const Role* role_ = nullptr;
};

}  // namespace

Reading ReadRecords(std::string_view bytes) {
  return Reader().Read(bytes);
}

}  // namespace records
