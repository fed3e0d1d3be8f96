// Reads QUENDAL.TXT files back into their records.
//
// Records follow each other with nothing between them; each is known by its
// first line: one of the two kind lines of a distro record, or any other line
// that ends in " wants to apply as:" (a member's handle is everything before
// the last such suffix, so a handle may hold the words itself). Each later
// line must be the one the record catalogue puts there; where it is not, the
// record so far is kept, marked incomplete, and the line starts over. A line
// that can begin no record is reported and skipped. Reading stops at an
// end-of-file mark (Ctrl-Z); a last line without CR LF was cut short. Only
// CR LF ends a line: a lone CR or LF is one of its bytes (a field may hold the
// glyphs they stand for), so a file whose lines end in LF alone reads as one
// long line, and its report says so.
//
// The reader takes a file in pieces of any size and hands each record on as
// soon as it is done, so that a file of any length is read in the memory of
// one record and one line. No line a record holds comes near kLongestLine
// bytes: of a longer one only that much is kept, and it is reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace records {

struct Role;

struct Record {
  enum class Type { Member, Distro } type = Type::Member;
  std::int64_t line = 0;  // of its first line, from 1
  bool complete = false;
  // Fields as the file holds them: code page 437 bytes. Absent where the
  // record was cut short before them.
  std::optional<std::string> handle, role, speciality, contact;          // a member
  std::optional<std::string> kind, board, analog, isdn, login, address;  // a distro
};

struct Problem {
  std::int64_t line = 0;
  std::string text;  // the line, code page 437
  std::string why;
};

struct Reading {
  std::vector<Record> records;
  std::vector<Problem> problems;
};

// Where the reader hands on what it reads, in the file's order.
class RecordSink {
 public:
  virtual void Take(const Record& record) = 0;
  virtual void Report(const Problem& problem) = 0;

 protected:
  ~RecordSink() = default;
};

class RecordReader {
 public:
  static constexpr size_t kLongestLine = 4096;

  explicit RecordReader(RecordSink& sink) : sink_(sink) { distro_.type = Record::Type::Distro; }
  // The file's next bytes.
  void Read(std::string_view bytes);
  // The end of the file: a record under way is handed on, cut short.
  void End();
  // True once the end-of-file mark is read: nothing after it counts.
  bool Stopped() const { return stopped_; }

 private:
  // The line the record under way expects next.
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
  void Keep(std::string_view bytes);
  bool Long() const;
  void EndLine();
  std::string Why(std::string reason) const;
  void Line(std::string_view line);
  bool Continue(std::string_view line);
  void Begin(std::string_view line);
  void Fill(std::optional<std::string> Record::*field, std::string_view text);
  void Complete();
  void Finish();

  RecordSink& sink_;
  // One record of each type, used again and again: their fields keep their
  // memory from one record to the next.
  Record member_, distro_;
  Record* record_ = nullptr;  // the one under way
  size_t filled_ = 0;         // of its fields, in the file's order
  Next next_ = Next::Start;
  const Role* role_ = nullptr;
  std::int64_t number_ = 0;  // of the last line begun
  std::string partial_;      // a line begun in an earlier piece: its start
  bool begun_ = false;       // partial_ holds one
  bool dropped_ = false;     // bytes of it past kLongestLine + 1 were dropped
  bool stopped_ = false;
};

// A whole file at once.
Reading ReadRecords(std::string_view bytes);

}  // namespace records
