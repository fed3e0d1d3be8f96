// quendal-records as a command: its output formats, exit codes and reports;
// its CSV as a spreadsheet reads it; the man pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using e2e::Quoted;
using e2e::Read;
using e2e::Shell;

const std::string kFile =
    "Nomad wants to apply as:\r\n!Artist!\r\nAnd he/she/it wants to paint in:\r\n(ansi)\r\n"
    "he/she/it is reachable on:board \"Night\", Owl\r\n"
    "Caf\x82 wants to apply as:\r\n"
    "he/she/it wants to apply as HQ\r\nBoardname: 0301\r\nLine x (analog): +49 30 1\r\n"
    "Line x (isdn): \r\nTelNet/WWW/FTP login Available\r\nIP/HTTP: telnet://owl.example\r\n";

// RFC 4180 fields of each record.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false, wasQuoted = false;
  for (size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (quoted) {
      if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
        field += '"';
        ++at;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = wasQuoted = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
    } else {
      field += c;
    }
  }
  (void)wasQuoted;
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

class RecordsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quendal-rec-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    std::ofstream(directory_ / "QUENDAL.TXT", std::ios::binary) << kFile;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // Runs the command in the directory; its standard output, with the exit
  // code and standard error beside.
  std::string Run(const std::string& arguments, int& status, std::string& errors) {
    std::string output = Shell("cd " + Quoted(directory_.string()) + " && " +
                                   Quoted(QUENDAL_RECORDS_BINARY) + " " + arguments + " 2> err",
                               &status);
    errors = Read(directory_ / "err");
    return output;
  }

  std::filesystem::path directory_;
};

TEST_F(RecordsCommand, WritesCsvWithEveryFieldAsWritten) {
  int status = -1;
  std::string errors;
  auto rows = ParseCsv(Run("--csv QUENDAL.TXT", status, errors));
  EXPECT_EQ(status, 0) << errors;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"file", "line", "type", "complete", "handle", "role",
                                               "speciality", "contact", "kind", "board", "analog",
                                               "isdn", "login", "address"}));
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{"QUENDAL.TXT", "1", "member", "yes", "Nomad", "artist",
                                      "(ansi)", "board \"Night\", Owl", "", "", "", "", "", ""}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"QUENDAL.TXT", "6", "member", "no", "Café", "", "",
                                               "", "", "", "", "", "", ""}));
  EXPECT_EQ(rows[3],
            (std::vector<std::string>{"QUENDAL.TXT", "7", "distro", "yes", "", "", "", "", "HQ",
                                      "0301", "+49 30 1", "", "yes", "telnet://owl.example"}));
}

TEST_F(RecordsCommand, WritesJsonLinesAndAnAlignedTable) {
  int status = -1;
  std::string errors;
  std::string json = Run("--json QUENDAL.TXT", status, errors);
  EXPECT_EQ(status, 0);
  EXPECT_NE(json.find("{\"file\":\"QUENDAL.TXT\",\"line\":6,\"type\":\"member\",\"complete\":false,"
                      "\"handle\":\"Café\",\"role\":null,\"speciality\":null,\"contact\":null}\n"),
            std::string::npos);
  EXPECT_NE(json.find("\"contact\":\"board \\\"Night\\\", Owl\"}"), std::string::npos);
  std::string table = Run("QUENDAL.TXT", status, errors);
  EXPECT_NE(
      table.find("QUENDAL.TXT  1     Nomad   artist  (ansi)      board \"Night\", Owl  yes\n"),
      std::string::npos)
      << table;
  EXPECT_NE(table.find("Distribution sites\n"), std::string::npos);
}

TEST_F(RecordsCommand, ReportsLinesItCannotPlaceAndFilesItCannotRead) {
  std::ofstream(directory_ / "odd.txt", std::ios::binary) << "hello\r\n" << kFile;
  int status = -1;
  std::string errors;
  auto rows = ParseCsv(Run("--csv odd.txt", status, errors));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(errors, "quendal-records: odd.txt:1: not part of any record: hello\n");
  EXPECT_EQ(rows.size(), 4u);  // reading went on
  Run("QUENDAL.TXT missing.txt", status, errors);
  EXPECT_EQ(status, 2);
  EXPECT_NE(errors.find("missing.txt: No such file or directory"), std::string::npos);
  Run("--bogus QUENDAL.TXT", status, errors);
  EXPECT_EQ(status, 2);
}

TEST_F(RecordsCommand, ItsCsvOpensAsTheSameTableInASpreadsheet) {
  if (Shell("command -v soffice").empty()) {
    GTEST_SKIP() << "LibreOffice (libreoffice-calc-nogui) is not installed";
  }
  int status = -1;
  std::string errors;
  std::string csv = Run("--csv QUENDAL.TXT", status, errors);
  std::ofstream(directory_ / "records.csv", std::ios::binary) << csv;
  // Every column imported as text, as the README says to: "0301" stays "0301".
  std::string columns;
  for (int column = 1; column <= 14; ++column) columns += std::to_string(column) + "/2/";
  columns.pop_back();
  std::string office = "cd " + Quoted(directory_.string()) +
                       " && HOME=" + Quoted(directory_.string()) + " soffice --headless";
  Shell(office + " --infilter=" + Quoted("CSV:44,34,76,1," + columns) +
        " --convert-to ods records.csv > /dev/null 2>&1");
  ASSERT_TRUE(std::filesystem::exists(directory_ / "records.ods"));
  Shell(office + " --convert-to " + Quoted("csv:Text - txt - csv (StarCalc):44,34,76,1") +
        " --outdir back records.ods > /dev/null 2>&1");
  EXPECT_EQ(ParseCsv(Read(directory_ / "back" / "records.csv")), ParseCsv(csv));
}

TEST(ManPages, RenderWithoutWarnings) {
  for (const char* page : {"quendal.1", "quendal-records.1", "quendal-door.1"}) {
    std::string path = std::string(QUENDAL_SOURCE_DIR) + "/man/" + page;
    std::string warnings =
        Shell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + Quoted(path) + " 2>&1 >/dev/null");
    EXPECT_EQ(warnings, "") << page;
    std::string text = Shell("LC_ALL=C.UTF-8 MANWIDTH=80 man -l " + Quoted(path) + " 2>/dev/null");
    EXPECT_NE(text.find("EXIT STATUS"), std::string::npos) << page;
  }
}

}  // namespace
