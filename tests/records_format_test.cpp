// How quendal-records prints records: CSV quoting, JSON escaping, file names
// and the tables' column widths; a file read twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "records/record_files.h"
#include "records/record_format.h"

namespace {

using records::Record;

struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

std::ostream& operator<<(std::ostream& out, const TextCase& test) {
  return out << test.name;
}

std::string CaseName(const ::testing::TestParamInfo<TextCase>& info) {
  return info.param.name;
}

Record Member(std::string handle, std::string contact) {
  Record record;
  record.line = 1;
  record.complete = true;
  record.handle = std::move(handle);
  record.role = "artist";
  record.speciality = "(ansi)";
  record.contact = std::move(contact);
  return record;
}

// A member's contact (code page 437, as the file holds it) and the row's
// CSV fields from that column on.
class CsvContacts : public ::testing::TestWithParam<TextCase> {};

TEST_P(CsvContacts, AreQuotedOnlyWhereTheyMustBe) {
  std::string row;
  records::AppendCsvRow(row, records::FileName("Q.TXT"), Member("Nomad", GetParam().in),
                        records::CsvCells::Exact);
  EXPECT_EQ(row, "Q.TXT,1,member,yes,Nomad,artist,(ansi)," + GetParam().out + ",,,,,,\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Records, CsvContacts,
    ::testing::Values(TextCase{"Plain", "board Night Owl", "board Night Owl"},
                      TextCase{"Empty", "", ""},
                      TextCase{"AQuoteWithoutAComma", "board \"Owl\"", "\"board \"\"Owl\"\"\""},
                      TextCase{"AComma", "Owl, Berlin", "\"Owl, Berlin\""},
                      TextCase{"QuotesAndAComma", "\"a\",\"b\"", "\"\"\"a\"\",\"\"b\"\"\""},
                      // A lone CR or LF inside a line is a picture on the PC, and
                      // so in the CSV: no line end, no quotes.
                      TextCase{"ControlBytesAsTheirPictures", "a\rb\nc\x01", "a♪b◙c☺"},
                      TextCase{"HighBytesAsUtf8", "Caf\x82 \xdb\xe1", "Café █ß"}),
    CaseName);

// File names reach CSV as they are (control bytes shown as ?); any UTF-8 text
// is quoted the same way.
class CsvFields : public ::testing::TestWithParam<TextCase> {};

TEST_P(CsvFields, AreQuotedOnlyWhereTheyMustBe) {
  std::string field;
  records::AppendCsvField(field, GetParam().in, records::CsvCells::Exact);
  EXPECT_EQ(field, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Records, CsvFields,
                         ::testing::Values(TextCase{"Plain", "QUENDAL.TXT", "QUENDAL.TXT"},
                                           TextCase{"Empty", "", ""},
                                           TextCase{"AQuoteWithoutAComma", "a\"b", "\"a\"\"b\""},
                                           TextCase{"AComma", "a,b", "\"a,b\""},
                                           TextCase{"CrLfInside", "a\r\nb", "\"a\r\nb\""},
                                           TextCase{"ALoneLf", "a\nb", "\"a\nb\""},
                                           TextCase{"ALoneCr", "a\rb", "\"a\rb\""},
                                           TextCase{"NonAscii", "Café", "Café"}),
                         CaseName);

TEST(Records, CsvNamesAFileWithAQuoteOrACommaInQuotes) {
  std::string row;
  records::AppendCsvRow(row, records::FileName("my \"x\".txt"), Member("N", "c"),
                        records::CsvCells::SpreadsheetSafe);
  EXPECT_EQ(row.substr(0, 16), "\"my \"\"x\"\".txt\",1");
  row.clear();
  records::AppendCsvRow(row, records::FileName("a,b\r\n.txt"), Member("N", "c"),
                        records::CsvCells::SpreadsheetSafe);
  EXPECT_EQ(row.substr(0, 13), "\"a,b??.txt\",1");
}

// A file's name can begin a formula too; a tab or a CR in it shows as '?'.
TEST(Records, CsvNamesAFileAsASpreadsheetShowsItAsText) {
  for (const auto& [name, safe, exact] :
       {std::tuple{"=cmd|x.TXT", "'=cmd|x.TXT", "=cmd|x.TXT"},
        std::tuple{"-,.TXT", "\"'-,.TXT\"", "\"-,.TXT\""}, std::tuple{"\t=1", "?=1", "?=1"}}) {
    std::string rows;
    records::AppendCsvRow(rows, records::FileName(name), Member("N", "c"),
                          records::CsvCells::SpreadsheetSafe);
    records::AppendCsvRow(rows, records::FileName(name), Member("N", "c"),
                          records::CsvCells::Exact);
    const std::string rest = ",1,member,yes,N,artist,(ansi),c,,,,,,\r\n";
    EXPECT_EQ(rows, safe + rest + exact + rest) << name;
  }
}

// A cell a spreadsheet would run as a formula, in every column a record
// fills and in the file's: spreadsheet-safe, an apostrophe comes first
// (inside the quotes of a quoted field); exact, the text as written. Only
// the first character counts.
struct FormulaCase {
  const char* name;
  std::string text;  // code page 437
  std::string safe;
  std::string exact;
};

std::ostream& operator<<(std::ostream& out, const FormulaCase& test) {
  return out << test.name;
}

class CsvFormulas : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(CsvFormulas, AreShownAsTextForASpreadsheetAndAsWrittenOtherwise) {
  const FormulaCase& test = GetParam();
  Record member = Member(test.text, test.text);
  member.role = member.speciality = test.text;
  Record distro;
  distro.type = Record::Type::Distro;
  distro.line = 7;
  distro.kind = distro.board = distro.analog = distro.isdn = distro.login = distro.address =
      test.text;
  const records::FileName file("Q.TXT");
  for (const auto& [cells, want] : {std::pair{records::CsvCells::SpreadsheetSafe, test.safe},
                                    std::pair{records::CsvCells::Exact, test.exact}}) {
    std::string rows;
    records::AppendCsvRow(rows, file, member, cells);
    records::AppendCsvRow(rows, file, distro, cells);
    const std::string w = want;
    EXPECT_EQ(rows, "Q.TXT,1,member,yes," + w + "," + w + "," + w + "," + w +
                        ",,,,,,\r\nQ.TXT,7,distro,no,,,,," + w + "," + w + "," + w + "," + w + "," +
                        w + "," + w + "\r\n")
        << (cells == records::CsvCells::Exact ? "exact" : "spreadsheet-safe");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, CsvFormulas,
    ::testing::Values(
        FormulaCase{"Equals", "=1+1", "'=1+1", "=1+1"},
        FormulaCase{"Plus", "+44 20 7946 0000", "'+44 20 7946 0000", "+44 20 7946 0000"},
        FormulaCase{"Minus", "-=Nomad=-", "'-=Nomad=-", "-=Nomad=-"},
        FormulaCase{"At", "@SUM(1+1)", "'@SUM(1+1)", "@SUM(1+1)"},
        FormulaCase{"QuotedAfterTheQuote", "=HYPERLINK(\"http://x.example/\"&A1;\"Nomad\")",
                    "\"'=HYPERLINK(\"\"http://x.example/\"\"&A1;\"\"Nomad\"\")\"",
                    "\"=HYPERLINK(\"\"http://x.example/\"\"&A1;\"\"Nomad\"\")\""},
        FormulaCase{"WithACommaQuoted", "=1,2", "\"'=1,2\"", "\"=1,2\""},
        FormulaCase{"NotFirst", "Nomad=1+1", "Nomad=1+1", "Nomad=1+1"},
        FormulaCase{"AfterASpace", " =1", " =1", " =1"},
        FormulaCase{"AnApostropheAlready", "'=1", "'=1", "'=1"},
        // A tab or a CR in a record is its picture, and begins no formula.
        FormulaCase{"TabAsItsPicture", "\t=1", "○=1", "○=1"}),
    [](const auto& info) { return std::string(info.param.name); });

// JSON strings of any text (a file name): what must be escaped, and bytes
// that are not UTF-8.
class JsonStrings : public ::testing::TestWithParam<TextCase> {};

TEST_P(JsonStrings, AreEscapedAndValidUtf8) {
  std::string text;
  records::AppendJsonString(text, GetParam().in);
  EXPECT_EQ(text, "\"" + GetParam().out + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Records, JsonStrings,
    ::testing::Values(TextCase{"Plain", "QUENDAL.TXT", "QUENDAL.TXT"}, TextCase{"Empty", "", ""},
                      TextCase{"Quotes", "a\"b\"", "a\\\"b\\\""},
                      TextCase{"Backslash", "a\\b\\", "a\\\\b\\\\"},
                      TextCase{"ControlCharacters", std::string("\x01\t\n\r\x1f\x00z", 7),
                               "\\u0001\\u0009\\u000a\\u000d\\u001f\\u0000z"},
                      TextCase{"DeleteNeedsNoEscape", "a\x7f", "a\x7f"},
                      TextCase{"NonAsciiAsItIs", "Café ─ 𝄞", "Café ─ 𝄞"},
                      TextCase{"NotUtf8", "Caf\xe9.TXT", "Caf\xef\xbf\xbd.TXT"},
                      TextCase{"ACutSequence", "a\xe2\x94", "a\xef\xbf\xbd\xef\xbf\xbd"},
                      TextCase{"OverlongAndSurrogate", "\xc0\xaf\xed\xa0\x80",
                               "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}),
    CaseName);

TEST(Records, JsonLinesEscapeFieldsAndGiveOnlyTheirTypesFields) {
  Record member = Member("\"Q\" \\ Caf\x82", "a\x01\x1f");
  member.complete = false;
  member.contact.reset();
  std::string lines;
  records::AppendJsonLine(lines, records::FileName("Q.TXT"), member);
  Record distro;
  distro.type = Record::Type::Distro;
  distro.line = 12;
  distro.complete = true;
  distro.kind = "HQ", distro.board = "", distro.analog = "1", distro.isdn = "2";
  distro.login = "no";
  records::AppendJsonLine(lines, records::FileName("Q\t.TXT"), distro);
  EXPECT_EQ(lines,
            "{\"file\":\"Q.TXT\",\"line\":1,\"type\":\"member\",\"complete\":false,"
            "\"handle\":\"\\\"Q\\\" \\\\ Café\",\"role\":\"artist\",\"speciality\":\"(ansi)\","
            "\"contact\":null}\n"
            "{\"file\":\"Q\\u0009.TXT\",\"line\":12,\"type\":\"distro\",\"complete\":true,"
            "\"kind\":\"HQ\",\"board\":\"\",\"analog\":\"1\",\"isdn\":\"2\",\"login\":\"no\","
            "\"address\":null}\n");
}

TEST(Records, FileNamesAreShownWithoutControlBytesAndAsUtf8) {
  records::FileName name(std::string("a\x1b[2J\x7f\xe9\x00\xc3\xa9", 10));
  EXPECT_EQ(name.shown, "a?[2J?\xef\xbf\xbd?é");
  EXPECT_EQ(name.width, 9u);
}

// Every column as wide as its widest cell, a character counted once however
// many UTF-8 bytes it takes; two spaces between columns, none after the last.
TEST(Records, TablesAlignEveryColumnToItsWidestCell) {
  Record a = Member("Caf\x82\x82\x82\x82", "board Night Owl");
  Record b = Member("N", "");
  b.line = 12345;
  b.complete = false;
  b.role.reset(), b.speciality.reset(), b.contact.reset();
  Record distro;
  distro.type = Record::Type::Distro;
  records::FileName one("\xe9.TXT"), two("QUENDAL.TXT");
  records::Table table(Record::Type::Member);
  EXPECT_TRUE(table.Empty());
  for (const Record* record : {&a, &distro, &b}) table.Measure(one, *record);
  table.Measure(two, a);
  ASSERT_FALSE(table.Empty());
  std::string text;
  table.AppendHeading(text);
  table.AppendRow(text, one, a);
  table.AppendRow(text, one, distro);
  table.AppendRow(text, one, b);
  table.AppendRow(text, two, a);
  EXPECT_EQ(text,
            "Members\n"
            "file         line   handle   role    speciality  contact          complete\n"
            "\xef\xbf\xbd.TXT        1      Caféééé  artist  (ansi)      board Night Owl  yes\n"
            "\xef\xbf\xbd.TXT        12345  N                                             no\n"
            "QUENDAL.TXT  1      Caféééé  artist  (ansi)      board Night Owl  yes\n");
}

TEST(Records, ARowWiderThanMeasuredStillHasItsSpaces) {
  records::FileName name("Q");
  records::Table table(Record::Type::Member);
  std::string text;
  table.AppendRow(text, name, Member("a long handle", "c"));
  // Measured over no row: as wide as the column names.
  EXPECT_EQ(text, "Q     1     a long handle  artist  (ansi)      c        yes\n");
}

// The tables read a file twice: the second reading must give the rows the
// first one measured, also when a run has appended to the file in between.
TEST(Records, ASecondReadingGivesTheFirstReadingsBytes) {
  struct Lines : records::RecordSink {
    void Take(const Record& record) override { lines.push_back(record.line); }
    void Report(const records::Problem& problem) override { lines.push_back(-problem.line); }
    std::vector<std::int64_t> lines;
  };
  auto path = std::filesystem::temp_directory_path() /
              ("quendal-records-twice-" + std::to_string(std::random_device{}()));
  const std::string member = "N wants to apply as:\r\n!Coder!\r\n";
  std::ofstream(path, std::ios::binary) << member << "stray\r\n" << member << "N wants";
  const std::function<bool()> more = [] { return true; };
  Lines first, second;
  {
    // Kept open till it is gone, which Windows asks before the file is removed.
    records::InputFile file(path.string());
    records::RecordReader firstReader(first), secondReader(second);
    EXPECT_EQ(file.Read(firstReader, true, more), 0);
    std::ofstream(path, std::ios::binary | std::ios::app) << " to apply as:\r\n" << member;
    EXPECT_EQ(file.Read(secondReader, true, more), 0);
  }
  std::filesystem::remove(path);
  EXPECT_EQ(first.lines, (std::vector<std::int64_t>{1, -3, 4, -6}));
  EXPECT_EQ(second.lines, first.lines);
}

}  // namespace
