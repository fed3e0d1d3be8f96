// Reads QUENDAL.TXT files back into their records.
//
// Records follow each other with nothing between them; each is known by its
// first line: one of the two kind lines of a distro record, or any other line
// that ends in " wants to apply as:" (a member's handle is everything before
// the last such suffix, so a handle may hold the words itself). Each later
// line must be the one the record catalogue puts there; where it is not, the
// record so far is kept, marked incomplete, and the line starts over. A line
// that can begin no record is reported and skipped. Reading stops at an
// end-of-file mark (Ctrl-Z); a last line without CR LF was cut short.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace records {

struct Record {
  enum class Type { Member, Distro } type = Type::Member;
  int line = 0;  // of its first line, from 1
  bool complete = false;
  // Fields as the file holds them: code page 437 bytes. Absent where the
  // record was cut short before them.
  std::optional<std::string> handle, role, speciality, contact;          // a member
  std::optional<std::string> kind, board, analog, isdn, login, address;  // a distro
};

struct Problem {
  int line = 0;
  std::string text;  // the line, code page 437
  std::string why;
};

struct Reading {
  std::vector<Record> records;
  std::vector<Problem> problems;
};

Reading ReadRecords(std::string_view bytes);

}  // namespace records
