// quendal-records: the applications collected in QUENDAL.TXT files, as a
// table, CSV or JSON Lines, in UTF-8.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/record_format.h"
#include "records/record_reader.h"

namespace {

constexpr char kUsage[] =
    "usage: quendal-records [--csv | --json] FILE...\n"
    "Prints the applications in QUENDAL.TXT files, one row per record: an aligned\n"
    "table, or CSV (RFC 4180) with --csv, or JSON Lines with --json; all UTF-8.\n"
    "Exit code 0 when every line was understood, 1 when some were not, 2 when a\n"
    "file could not be read.\n";

// Owns nothing: both pointers lead into the vectors in main, which must outlive the row and keep
// their elements in place.
struct Row {
  const records::FileName* file;
  const records::Record* record;
};

// Every byte the command prints goes out here.
void WriteOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  enum class Format { Table, Csv, Json } format = Format::Table;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--csv") {
      // Of several format options the last one wins: --csv --json gives JSON Lines.
      format = Format::Csv;
    } else if (argument == "--json") {
      format = Format::Json;
    } else if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (argument == "--") {
      // After -- each argument is a file name, even one that begins with a dash. The loop shares
      // i, so it ends the outer loop too.
      for (++i; i < argc; ++i) files.push_back(argv[i]);
    } else if (!argument.empty() && argument[0] == '-') {
      // A lone - lands here as well; it does not stand for standard input.
      std::fprintf(stderr, "quendal-records: unknown option %s\n%s", argument.c_str(), kUsage);
      return 2;
    } else {
      files.push_back(argument);
    }
  }
  if (files.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  int status = 0;
  std::vector<records::Reading> readings;
  std::vector<records::FileName> names;
  std::vector<Row> rows;
  // At most one element is added per file, so neither vector reallocates below. Without this,
  // growth would leave the pointers already in rows dangling.
  readings.reserve(files.size());
  names.reserve(files.size());
  for (const std::string& name : files) {
    std::ifstream file(name, std::ios::binary);
    std::ostringstream bytes;
    if (file) bytes << file.rdbuf();
    // An empty file passes: inserting nothing sets the fail bit of bytes, not of file.
    if (!file || file.bad()) {
      std::fprintf(stderr, "quendal-records: %s: %s\n", records::SafeName(name).c_str(),
                   std::strerror(errno));
      // Overrides an earlier 1, and the remaining files are still read and printed.
      status = 2;
      continue;
    }
    readings.push_back(records::ReadRecords(bytes.str()));
    names.emplace_back(name);
    for (const records::Problem& problem : readings.back().problems) {
      std::fprintf(stderr, "quendal-records: %s:%d: %s: %s\n", names.back().shown.c_str(),
                   problem.line, problem.why.c_str(), records::Utf8(problem.text).c_str());
      // Raises only 0, so a 2 from an earlier unreadable file stays.
      if (status == 0) status = 1;
    }
    for (const records::Record& record : readings.back().records)
      rows.push_back({&names.back(), &record});
  }

  std::string out;
  switch (format) {
    case Format::Csv:
      records::AppendCsvHeader(out);
      for (const Row& row : rows) records::AppendCsvRow(out, *row.file, *row.record);
      break;
    case Format::Json:
      for (const Row& row : rows) records::AppendJsonLine(out, *row.file, *row.record);
      break;
    case Format::Table:
      for (records::Record::Type type :
           {records::Record::Type::Member, records::Record::Type::Distro}) {
        records::Table table(type);
        // Widths must cover all rows before the heading is laid out. Measure and AppendRow pass
        // over records of the other type, so both get the full list.
        for (const Row& row : rows) table.Measure(*row.file, *row.record);
        if (table.Empty()) continue;
        // A blank line goes between the two tables, none before a table that stands alone.
        if (!out.empty()) out += '\n';
        table.AppendHeading(out);
        for (const Row& row : rows) table.AppendRow(out, *row.file, *row.record);
      }
      break;
  }
  WriteOut(out);
  return status;
}
