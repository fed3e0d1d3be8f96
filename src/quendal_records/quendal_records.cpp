// quendal-records: the applications collected in QUENDAL.TXT files, as a
// table, CSV or JSON Lines, in UTF-8. Records go out as they are read, so a
// file of any size takes the same few megabytes.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "options/program_options.h"
#include "records/record_files.h"
#include "records/record_format.h"
#include "records/record_output.h"
#include "records/record_reader.h"

namespace {

// A file that could not be read, or output that could not be written.
constexpr int kFailure = 2;
constexpr program_options::Option kOptions[] = {{"--csv", ""}, {"--csv-exact", ""}, {"--json", ""}};
constexpr program_options::Program kProgram{
    .name = "quendal-records",
    .usage = "usage: quendal-records [--csv | --csv-exact | --json] FILE...\n",
    .help =
        "\n"
        "Prints the applications in QUENDAL.TXT files, one row per record: an aligned\n"
        "table, or CSV (RFC 4180) with --csv, or JSON Lines with --json; all UTF-8.\n"
        "\n"
        "  --csv        CSV for a spreadsheet: a row of column names, then a row per\n"
        "               record; a cell that begins with = + - or @ gets an apostrophe\n"
        "               before it, so that no answer runs as a formula\n"
        "  --csv-exact  the same CSV with every cell exactly as written\n"
        "  --json       JSON Lines: an object per record, with the fields of its kind\n"
        "  -h, --help   show this and end\n"
        "  --version    show the name and version and end\n"
        "\n"
        "Exit code 0 when every line was understood, 1 when some were not, 2 when a\n"
        "file could not be read, the output not written or the command line was wrong.\n",
    .options = kOptions,
    .operand = "FILE",
    .leastOperands = 1,
    .mostOperands = SIZE_MAX,
    .failure = kFailure};

enum class Format { Table, Csv, Json };

// Every byte the command prints goes out here, in pieces of whole rows.
bool WriteOut(std::string_view bytes) {
  // A short count from fwrite means some bytes were not taken, and the false result says so.
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

// Goes to standard error, so that messages never mix with the rows on standard output.
void Complain(const std::string& text) {
  std::fputs(("quendal-records: " + text + "\n").c_str(), stderr);
}

// One file named on the command line, with what is remembered between a table's two readings of
// it.
struct Source {
  explicit Source(const std::string& name) : input(name), label(name) {}
  records::InputFile input;
  records::FileName label;
  // Set by the first reading that fails and never cleared: later readings are refused, so the
  // failure is told once.
  bool failed = false;
  // Counted while a table is measured, indexed by Index(); a zero spares the second reading for
  // that table.
  size_t rows[2] = {0, 0};  // members, distros
};

// One reading of a file: its records to take, its problems reported (on the
// first reading only) as they come.
class Reading : public records::RecordSink {
 public:
  // Keeps a reference to the source, which must outlive the reading.
  Reading(const Source& source, bool report, std::function<void(const records::Record&)> take)
      : source_(source), report_(report), take_(std::move(take)) {}
  void Take(const records::Record& record) override { take_(record); }
  void Report(const records::Problem& problem) override {
    if (!report_) return;
    Complain(source_.label.shown + ":" + std::to_string(problem.line) + ": " + problem.why + ": " +
             records::Utf8(problem.text));
    reported = true;
  }
  // Stays false when report_ is off; otherwise one problem is enough for read() to raise the exit
  // status to 1.
  bool reported = false;

 private:
  const Source& source_;
  bool report_;
  std::function<void(const records::Record&)> take_;
};

// The order shared by Source::rows and the tables in main; all three must change together.
size_t Index(records::Record::Type type) {
  return type == records::Record::Type::Member ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const program_options::CommandLine line = program_options::ParseCommandLine(kProgram, argc, argv);
  if (auto code = program_options::Answer(kProgram, line)) return *code;
  Format format = Format::Table;
  records::CsvCells cells = records::CsvCells::SpreadsheetSafe;
  std::vector<std::string> files;
  for (const auto& [option, value] : line.arguments) {
    // The last format option wins. --csv sets the cells too, so that it undoes an earlier
    // --csv-exact.
    if (option == "--csv") {
      format = Format::Csv;
      cells = records::CsvCells::SpreadsheetSafe;
    } else if (option == "--csv-exact") {
      format = Format::Csv;
      cells = records::CsvCells::Exact;
    } else if (option == "--json") {
      format = Format::Json;
    } else {
      files.emplace_back(value);
    }
  }

  // Only ever rises: a bad line in one file makes it 1, an unreadable second file 2, and a bad
  // line in a third leaves it 2.
  int status = 0;
  records::Output out(WriteOut);
  const std::function<bool()> more = [&out] { return !out.Failed(); };
  // Reads a file through; false when it could not be (said, and the status set).
  auto read = [&](Source& source, bool again, bool report,
                  std::function<void(const records::Record&)> take) {
    // Output that failed is passed over without a word here; the end of main reports it, once for
    // all files.
    if (source.failed || out.Failed()) return false;
    Reading reading(source, report, std::move(take));
    records::RecordReader reader(reading);
    int error = source.input.Read(reader, again, more);
    // Comes before the error is looked at, as a file may have bad lines and then fail; the failure
    // below overrides the 1 with 2.
    if (reading.reported && status == 0) status = 1;
    if (error == 0) return true;
    if (source.input.Shrunk()) {
      Complain(source.label.shown + ": cut short since it was first read");
    } else {
      Complain(source.label.shown + (source.input.CopyFailed() ? ": its temporary copy: " : ": ") +
               std::strerror(error));
    }
    source.failed = true;
    status = kFailure;
    return false;
  };

  std::vector<Source> sources;
  // Room for all of them at once, so that no Source is moved after it is built.
  sources.reserve(files.size());
  for (const std::string& name : files) sources.emplace_back(name);
  switch (format) {
    case Format::Csv:
      // One header for all the files, added before any is read, so it is there even when no file
      // gives a record.
      records::AppendCsvHeader(out.text());
      for (Source& source : sources) {
        read(source, false, true, [&](const records::Record& record) {
          records::AppendCsvRow(out.text(), source.label, record, cells);
          // Called once the row is complete, which is what keeps the pieces to whole rows.
          out.RowDone();
        });
      }
      break;
    case Format::Json:
      for (Source& source : sources) {
        read(source, false, true, [&](const records::Record& record) {
          records::AppendJsonLine(out.text(), source.label, record);
          out.RowDone();
        });
      }
      break;
    case Format::Table: {
      // Every row's width first, then the members' rows, then the sites'.
      records::AllowOpenFiles(sources.size());
      records::Table tables[2] = {records::Table(records::Record::Type::Member),
                                  records::Table(records::Record::Type::Distro)};
      for (Source& source : sources) {
        read(source, true, true, [&](const records::Record& record) {
          // A file with three members and no distros ends with {3, 0}: it is read again for the
          // first table and skipped for the second.
          ++source.rows[Index(record.type)];
          tables[Index(record.type)].Measure(source.label, record);
        });
      }
      for (const records::Table& table : tables) {
        if (table.Empty()) continue;
        // A blank line parts the tables only when both have rows. The addresses are compared, so
        // the loop must take each table by reference.
        if (&table != &tables[0] && !tables[0].Empty()) out.text() += '\n';
        table.AppendHeading(out.text());
        for (Source& source : sources) {
          // A file that failed while being measured may have a count here, but read() refuses it,
          // so none of its rows are printed.
          if (source.rows[Index(table.type())] == 0) continue;
          // Not reported this time: the measuring pass has already told the problems and set the
          // status.
          read(source, true, false, [&](const records::Record& record) {
            table.AppendRow(out.text(), source.label, record);
            out.RowDone();
          });
        }
      }
      break;
    }
  }
  // Cleared so that a value found below comes from the flushing and not from an earlier call.
  errno = 0;
  // Bytes may still wait in the C library's buffer after Flush, so a full disk can show first in
  // fflush.
  if (!out.Flush() || std::fflush(stdout) != 0) {
    // The error kept by out is preferred, then errno, then EIO when neither gives a reason.
    Complain(std::string("standard output: ") + std::strerror(out.Failed() ? out.error()
                                                              : errno != 0 ? errno
                                                                           : EIO));
    // Replaces whatever status the files gave, since the rows did not all arrive.
    return kFailure;
  }
  return status;
}
