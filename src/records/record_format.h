// The records as quendal-records prints them, all in UTF-8: CSV (RFC 4180,
// CR LF line ends), JSON Lines, and two aligned tables (members, then
// distribution sites). Each row is appended to a text the caller writes out,
// so that a row can go as soon as its record is read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_reader.h"

namespace records {

// Code page 437 bytes as UTF-8. Control bytes become their pictures (NUL its
// own, ␀), so that no file can send a terminal its control sequences.
void AppendUtf8(std::string& out, std::string_view cp437);
std::string Utf8(std::string_view cp437);

// A file name as given (the system's own encoding), made fit for a terminal
// and a UTF-8 reader: control bytes show as ?, bytes that are not UTF-8 (a
// name from an older system's code page) as U+FFFD.
std::string SafeName(std::string_view name);

// The columns a UTF-8 text takes on a terminal: one per character.
size_t Width(std::string_view utf8);

// How CSV cells are written. A spreadsheet that opens a CSV file reads a
// cell that begins with = + - or @ as a formula, and runs it (a handle such
// as =HYPERLINK(...) is a link to anywhere); safe for one, such a cell gets
// an apostrophe before it, which the spreadsheet shows as text. Exact gives
// every cell as written, for programs that read the CSV themselves.
enum class CsvCells { SpreadsheetSafe, Exact };

// One CSV field: quoted where it holds a comma, a quote or a line end, with
// its quotes doubled.
void AppendCsvField(std::string& out, std::string_view utf8, CsvCells cells);

// A JSON string: quotes, backslashes and control characters escaped, any
// byte that is not UTF-8 replaced by U+FFFD, so that every line parses.
void AppendJsonString(std::string& out, std::string_view text);

// A file's name as each format shows it, made once for all its rows.
struct FileName {
  explicit FileName(std::string_view name);
  std::string shown;     // SafeName
  size_t width;          // of shown
  std::string csv;       // shown as a spreadsheet-safe CSV field
  std::string exactCsv;  // shown as a CSV field as it is
  std::string json;      // the name as a JSON string
  const std::string& Csv(CsvCells cells) const { return cells == CsvCells::Exact ? exactCsv : csv; }
};

void AppendCsvHeader(std::string& out);
void AppendCsvRow(std::string& out, const FileName& file, const Record& record, CsvCells cells);
void AppendJsonLine(std::string& out, const FileName& file, const Record& record);

// One of the two tables: measured over all its rows first, then printed.
// Records of the other type are not its rows.
class Table {
 public:
  explicit Table(Record::Type type);
  void Measure(const FileName& file, const Record& record);
  bool Empty() const { return rows_ == 0; }
  // The title line and the column names.
  void AppendHeading(std::string& out) const;
  void AppendRow(std::string& out, const FileName& file, const Record& record) const;
  Record::Type type() const { return type_; }

 private:
  // The spaces after a cell of the given width: none after the last column.
  size_t Padding(size_t width, size_t column) const;

  Record::Type type_;
  std::vector<size_t> widths_;
  size_t rows_ = 0;
};

}  // namespace records
