// Reading collected files back into records.
#include "catalogue/records.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "records/record_reader.h"

namespace {

using records::ReadRecords;
using records::Record;

// A record as a test writes it: type, first line, complete, then the fields
// in catalogue order ("-" where absent).
std::string Describe(const Record& record) {
  std::string text = std::string(record.type == Record::Type::Member ? "member" : "distro") + "@" +
                     std::to_string(record.line) + (record.complete ? "" : " incomplete");
  // The bar goes before the field whether or not it is there, which keeps an empty field apart
  // from an absent one: in "HQ||||no|-" the board and both lines are present but empty, while the
  // address is absent.
  auto add = [&](const std::optional<std::string>& field) {
    text += '|';
    text += field.value_or("-");
  };
  if (record.type == Record::Type::Member) {
    add(record.handle), add(record.role), add(record.speciality), add(record.contact);
  } else {
    add(record.kind), add(record.board), add(record.analog), add(record.isdn), add(record.login);
    add(record.address);
  }
  return text;
}

// One file's bytes and what reading them must give: the records as Describe writes them, in file
// order, and the lines, counted from 1, that are reported as problems.
struct FileCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> records;
  std::vector<int> problemLines;
};

// GoogleTest prints a parameter through this operator, so a failure names its case instead of
// dumping the structure.
std::ostream& operator<<(std::ostream& out, const FileCase& test) {
  return out << test.name;
}

class RecordFiles : public ::testing::TestWithParam<FileCase> {};

// Compares whole lists, so a missing, extra or misplaced record fails as surely as a wrong field.
// Of the problems only the line numbers are compared here; the wording is left to the tests that
// need it.
void ExpectRead(const records::Reading& reading, const FileCase& expected) {
  std::vector<std::string> described;
  for (const Record& record : reading.records) described.push_back(Describe(record));
  EXPECT_EQ(described, expected.records);
  std::vector<int> problems;
  for (const auto& problem : reading.problems) problems.push_back(problem.line);
  EXPECT_EQ(problems, expected.problemLines);
}

TEST_P(RecordFiles, ReadAsTheirRecords) {
  ExpectRead(ReadRecords(GetParam().bytes), GetParam());
}

// However a file comes in (a line end, the end-of-file mark or a record split
// between two reads), the reader hands on the same records and problems.
TEST_P(RecordFiles, ReadTheSameInPiecesOfAnySize) {
  // Gathers what the reader hands on into the same Reading that ReadRecords returns, so that
  // ExpectRead can judge both ways of reading.
  struct Collector : records::RecordSink {
    void Take(const Record& record) override { reading.records.push_back(record); }
    void Report(const records::Problem& problem) override { reading.problems.push_back(problem); }
    records::Reading reading;
  };
  const std::string& bytes = GetParam().bytes;
  std::vector<std::string> whole;
  // The cases hold no problem texts, so those from reading the file in one go serve as the measure
  // for the pieces.
  for (const auto& problem : ReadRecords(bytes).problems) whole.push_back(problem.text);
  // Pieces of 1 part every CR from its LF; the other sizes move the cuts to different places in
  // the lines.
  for (size_t piece : {1, 2, 3, 7, 64}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    Collector collector;
    records::RecordReader reader(collector);
    // The last piece may be shorter, as substr stops at the end of the bytes. An empty file makes
    // no Read call at all, only End.
    for (size_t at = 0; at < bytes.size(); at += piece) reader.Read(bytes.substr(at, piece));
    // Only End tells the reader that no more bytes follow. Until then a last line without CR LF,
    // such as "he/she/it is reach", looks like one still coming in.
    reader.End();
    ExpectRead(collector.reading, GetParam());
    std::vector<std::string> texts;
    for (const auto& problem : collector.reading.problems) texts.push_back(problem.text);
    EXPECT_EQ(texts, whole);
  }
}

const std::string kMember =
    "Nomad wants to apply as:\r\n!Artist!\r\nAnd he/she/it wants to paint in:\r\n(ansi)\r\n"
    "he/she/it is reachable on:board Night Owl\r\n";
// The first 53 bytes are exactly two lines with their CR LF (35 + 2 and 14 + 2), which the
// Ctrl-Break case cuts off as a record left after its board name. Changing either line moves that
// cut.
const std::string kDistro =
    "he/she/it wants to apply as Distro.\r\nBoardname: Owl\r\nLine x (analog): 1\r\n"
    "Line x (isdn): 2\r\nTelNet/WWW/FTP login Available\r\nIP/HTTP: telnet.owl.example\r\n";
// The board and both lines are left empty, yet the record counts as complete; with no login there
// is no address line either.
const std::string kHq =
    "he/she/it wants to apply as HQ\r\nBoardname: \r\nLine x (analog): \r\nLine x (isdn): \r\n"
    "Sorry, no TelNet/WWW/FTP\r\n";

// The ending " wants to apply as:" has 19 characters, so a handle of kLongest - 19 letters gives a
// line of just the longest length, and one of kLongest - 18 a line one byte too long.
constexpr size_t kLongest = records::RecordReader::kLongestLine;

INSTANTIATE_TEST_SUITE_P(
    Records, RecordFiles,
    ::testing::Values(
        FileCase{"Empty", "", {}, {}},
        FileCase{"OneOfEach",
                 kMember + kDistro + kHq,
                 {"member@1|Nomad|artist|(ansi)|board Night Owl",
                  "distro@6|distro|Owl|1|2|yes|telnet.owl.example", "distro@12|HQ||||no|-"},
                 {}},
        FileCase{
            "MemberLeftAtTheRoleChooserThenTheNextRun",
            "Nomad wants to apply as:\r\n" + kMember,
            {"member@1 incomplete|Nomad|-|-|-", "member@2|Nomad|artist|(ansi)|board Night Owl"},
            {}},
        FileCase{"CutByCtrlBreakAtEachPlace",
                 "A wants to apply as:\r\n!Coder!\r\n" + kDistro.substr(0, 53) +
                     "B wants to apply as:\r\n!Writer!\r\nAnd he/she/it wants to write :\r\n"
                     "(funny texts)\r\n",
                 {"member@1 incomplete|A|coder|-|-", "distro@3 incomplete|distro|Owl|-|-|-|-",
                  "member@5 incomplete|B|writer|(funny texts)|-"},
                 {}},
        FileCase{"HandleHoldingTheSuffixItself",
                 "X wants to apply as: Y wants to apply as:\r\n!Sounder!\r\n"
                 "And he/she/it wants to make :\r\n(other)\r\nhe/she/it is reachable on:\r\n",
                 {"member@1|X wants to apply as: Y|sounder|(other)|"},
                 {}},
        FileCase{"HighBytesKeptAsTheyAre",
                 "Caf\x82 \xdb wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to code in:\r\n"
                 "(vb)\r\nhe/she/it is reachable on:\xe1\xff\r\n",
                 {"member@1|Caf\x82 \xdb|coder|(vb)|\xe1\xff"},
                 {}},
        FileCase{"EndOfFileMarkEndsTheReading",
                 kHq + "\x1aNomad wants to apply as:\r\n",
                 {"distro@1|HQ||||no|-"},
                 {}},
        FileCase{
            "EndOfFileMarkInsideALine",
            kMember + "he/she/it wants to apply as HQ\r\nBoardname: O\x1awl\r\n",
            {"member@1|Nomad|artist|(ansi)|board Night Owl", "distro@6 incomplete|HQ|-|-|-|-|-"},
            {7}},
        FileCase{"LoneCrAndLfStayInsideALine",
                 "N\r\na\rb wants to apply as:\r\nx\ny wants to apply as:\r\n!Coder!\n\r\n",
                 {"member@2 incomplete|a\rb|-|-|-", "member@3 incomplete|x\ny|-|-|-"},
                 {1, 4}},
        FileCase{"StrayLinesAreReportedAndReadingGoesOn",
                 "hello\r\n" + kHq + "!Coder!\r\n(ansi)\r\n",
                 {"distro@2|HQ||||no|-"},
                 {1, 7, 8}},
        FileCase{"ASpecialityOfAnotherRoleEndsTheRecord",
                 "N wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to code in:\r\n(ansi)\r\n",
                 {"member@1 incomplete|N|coder|-|-"},
                 {4}},
        FileCase{"ALineOfTheLongestLengthIsRead",
                 std::string(kLongest - 19, 'h') + " wants to apply as:\r\n" + kHq,
                 {"member@1 incomplete|" + std::string(kLongest - 19, 'h') + "|-|-|-",
                  "distro@2|HQ||||no|-"},
                 {}},
        FileCase{"ALongerLineEndsTheRecordAndIsReported",
                 "N wants to apply as:\r\n" + std::string(kLongest - 18, 'h') +
                     " wants to apply as:\r\n" + std::string(100000, '\r') + "\r\n" + kHq,
                 {"member@1 incomplete|N|-|-|-", "distro@4|HQ||||no|-"},
                 {2, 3}},
        FileCase{"LinesEndingInLfAloneAreOneLine",
                 "N wants to apply as:\n!Coder!\nAnd he/she/it wants to code in:\n(vb)\n",
                 {},
                 {1}},
        FileCase{
            "ALastLineWithoutItsLineEndWasCutShort",
            "N wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to code in:\r\n(pascal)\r\n"
            "he/she/it is reach",
            {"member@1 incomplete|N|coder|(pascal)|-"},
            {5}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever its length, of a line without CR LF (a large file whose lines end
// in LF alone) only its start is kept, and the report says why.
TEST(Records, KeepsOnlyTheStartOfALongLine) {
  std::string block = kMember + kHq;
  // Searches again from the start after each replacement and ends because each one removes a CR
  // LF.
  for (size_t at; (at = block.find("\r\n")) != std::string::npos;) block.replace(at, 2, "\n");
  std::string file;
  while (file.size() < (1u << 20)) file += block;
  // The same long line is tried once running to the end of the file and once closed by CR LF with
  // a good record behind it.
  for (const std::string& ending : {std::string(), std::string("\r\n") + kHq}) {
    records::Reading reading = ReadRecords(file + ending);
    // Stops the test here on any other count, since the lines below index the first problem.
    ASSERT_EQ(reading.problems.size(), 1u);
    EXPECT_EQ(reading.problems[0].line, 1);
    EXPECT_EQ(reading.problems[0].text, file.substr(0, kLongest));
    EXPECT_EQ(reading.problems[0].why, "a line longer than 4096 bytes" +
                                           std::string(ending.empty() ? " (no CR LF)" : "") +
                                           "; LF alone does not end a line");
    EXPECT_EQ(reading.records.size(), ending.empty() ? 0u : 1u);
  }
}

// Goes through the program's own table, so a role or speciality added there is tested without a
// change here.
TEST(Records, EveryRoleAndSpecialityReadsBack) {
  for (const records::Role& role : records::kRoles) {
    for (std::string_view speciality : role.specialities) {
      // Builds a complete member of five lines with the handle "h" and the contact "c"; only the
      // three middle lines come from the table.
      std::string file = "h wants to apply as:\r\n" + std::string(role.heading) + "\r\n" +
                         std::string(role.question) + "\r\n" + std::string(speciality) +
                         "\r\nhe/she/it is reachable on:c\r\n";
      records::Reading reading = ReadRecords(file);
      ASSERT_EQ(reading.records.size(), 1u);
      EXPECT_EQ(Describe(reading.records[0]),
                "member@1|h|" + std::string(role.name) + "|" + std::string(speciality) + "|c");
      EXPECT_TRUE(reading.problems.empty());
    }
  }
}

}  // namespace
