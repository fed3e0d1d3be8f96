// The drop files boards write (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF): the fields
// the door takes from each as the boards really write them, and a clear reason
// for every file it cannot use.
#include "devices/door/door_dropfile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "devices/posix/printable.h"

namespace {

using platform::ChooseDropFile;
using platform::DoorLine;
using platform::DropFile;
using platform::DropFileKind;
using platform::ParseDropFile;
using namespace std::string_literals;

// Lines joined with end, with some of them replaced.
std::string Join(std::vector<std::string> lines, const std::map<int, std::string>& replaced,
                 const char* end = "\r\n") {
  // The keys are line numbers counted from 1, as the drop files and the door's error messages
  // count them, so a key of 0 would index outside the vector. Because lines is taken by value,
  // editing it leaves the caller's list alone.
  for (const auto& [line, text] : replaced) {
    // A key past the end grows the file, and the lines in between stay empty. Door32 has 11 lines,
    // so {12, "extra"} makes a twelfth.
    if (line > static_cast<int>(lines.size())) lines.resize(static_cast<size_t>(line));
    lines[static_cast<size_t>(line - 1)] = text;
  }
  std::string text;
  // The last line gets its line end too, so the text always closes with one. Cases that need a
  // file without it cut off two characters, which fits the default "\r\n" only.
  for (const std::string& line : lines) text += line + end;
  return text;
}

// DOOR32.SYS as Mystic writes it for a telnet caller on node 3.
std::string Door32(const std::map<int, std::string>& replaced = {}, const char* end = "\r\n") {
  // The lines that the cases below replace are 1 (connection type), 2 (handle), 3 (rate), 7
  // (alias), 9 (minutes left), 10 (emulation) and 11 (node).
  return Join(
      {"2", "7", "38400", "Mystic 1.12 A48", "12", "Jane Doe", "Nomad", "20", "45", "1", "3"},
      replaced, end);
}

// DOOR.SYS in its 52-line form, for node 2, as the GAP standard lays it out.
std::string DoorSys(const std::map<int, std::string>& replaced = {}, size_t lines = 52) {
  // These are the first 36 lines. The ones the tests rely on are 1 (port), 2 (the caller's rate),
  // 4 (node), 10 (the caller's name), 19 (minutes), 20 (graphics mode), 21 (page length) and 36
  // (alias), so inserting or removing an entry shifts every later case.
  std::vector<std::string> all = {
      "COM1:",     "38400",     "8",      "2",       "38400",   "Y", "N",    "Y",
      "Y",         "Jane Doe",  "Berlin", "030 123", "030 456", "",  "20",   "12",
      "12/24/26",  "2700",      "45",     "GR",      "24",      "N", "ABC",  "A",
      "01/01/99",  "12",        "Z",      "0",       "0",       "0", "9999", "01/01/70",
      "C:\\BBS\\", "C:\\GEN\\", "Sysop",  "Nomad"};
  all.resize(52, "0");
  all.resize(lines);
  return Join(all, replaced);
}

// DORINFO1.DEF as RemoteAccess and QuickBBS write it: names in capitals.
std::string DorInfo(const std::map<int, std::string>& replaced = {}) {
  return Join({"NIGHT OWL BBS", "JOHN", "SYSOP", "COM1", "38400 BAUD,N,8,1", " 0", "JANE", "DOE",
               "BERLIN", "1", "20", "45"},
              replaced);
}

// What a usable file should yield, in the order the tables list it. The line's rate is not among
// these fields, as it has a table of its own further down.
struct Expected {
  DoorLine line;
  int handle;
  std::string alias;
  int minutes;
  std::optional<int> node;
  bool ansi;
  // A row that leaves this out still checks something: it expects the parser to report no page
  // length.
  std::optional<int> pageLength = std::nullopt;
};

// Parses one text and compares each expected field. The trace puts the name and the whole file
// into any failure message, since many rows share these same checks.
void ExpectFields(const std::string& name, const std::string& text, const Expected& expected) {
  SCOPED_TRACE(name + ":\n" + text);
  std::string error;
  auto drop = ParseDropFile(name, text, error);
  // A fatal check, because the lines below dereference the result. It returns from this helper
  // only, so the calling loop goes on to its next case.
  ASSERT_TRUE(drop) << error;
  EXPECT_EQ(drop->line, expected.line);
  // On standard input and output the handle is not compared, and the 0 in those rows only fills
  // the place.
  if (expected.line != DoorLine::Standard) {
    EXPECT_EQ(drop->handle, expected.handle);
  }
  EXPECT_EQ(drop->alias, expected.alias);
  EXPECT_EQ(drop->minutesLeft, expected.minutes);
  EXPECT_EQ(drop->node, expected.node);
  EXPECT_EQ(drop->ansi, expected.ansi);
  EXPECT_EQ(drop->pageLength, expected.pageLength);
}

TEST(DoorDropFile, Door32AsBoardsWriteIt) {
  const auto telnet = DoorLine::Telnet, standard = DoorLine::Standard;
  struct Case {
    const char* board;
    std::string text;
    Expected expected;
  };
  const Case cases[] = {
      {"Mystic, telnet socket 7", Door32(), {telnet, 7, "Nomad", 45, 3, true}},
      {"LF line ends", Door32({}, "\n"), {telnet, 7, "Nomad", 45, 3, true}},
      {"serial line", Door32({{1, "1"}, {2, "4"}}), {DoorLine::Serial, 4, "Nomad", 45, 3, true}},
      // A door on standard input and output: Synchronet's 0 / -1, others' 2 / -1.
      {"Synchronet, standard I/O",
       Door32({{1, "0"}, {2, "-1"}}),
       {standard, 0, "Nomad", 45, 3, true}},
      {"2 and -1", Door32({{2, "-1"}}), {standard, 0, "Nomad", 45, 3, true}},
      {"local, handle 0", Door32({{1, "0"}, {2, "0"}}), {standard, 0, "Nomad", 45, 3, true}},
      {"ASCII", Door32({{10, "0"}}), {telnet, 7, "Nomad", 45, 3, false}},
      {"Avatar", Door32({{10, "2"}}), {telnet, 7, "Nomad", 45, 3, true}},
      {"RIP", Door32({{10, "3"}}), {telnet, 7, "Nomad", 45, 3, true}},
      {"MaxGfx", Door32({{10, "4"}}), {telnet, 7, "Nomad", 45, 3, true}},
      // "No limit" as boards write it, capped at a day; never 0 or negative.
      {"32767 minutes", Door32({{9, "32767"}}), {telnet, 7, "Nomad", 1440, 3, true}},
      {"2^31 - 1 minutes", Door32({{9, "2147483647"}}), {telnet, 7, "Nomad", 1440, 3, true}},
      {"more than 2^31", Door32({{9, "99999999999"}}), {telnet, 7, "Nomad", 1440, 3, true}},
      {"extra lines, blanks, end-of-file mark",
       Door32({{7, "Nomad  "}, {9, " 5 "}, {12, "extra"}}) + "\x1a",
       {telnet, 7, "Nomad", 5, 3, true}},
      {"no last line break",
       Door32().substr(0, Door32().size() - 2),
       {telnet, 7, "Nomad", 45, 3, true}},
      {"code page 437 alias", Door32({{7, "\x82mile Z"}}), {telnet, 7, "\x82mile Z", 45, 3, true}},
  };
  // The board's label becomes part of the name the parser gets, as in "DOOR32.SYS (ASCII)", so
  // that a failure tells the rows apart. The exact name is covered by the tables for the rate and
  // for malformed files.
  for (const Case& test : cases)
    ExpectFields("DOOR32.SYS"s + " (" + test.board + ")", test.text, test.expected);
  // Named in lower case, or not by its form at all.
  ExpectFields("door32.sys", Door32(), {telnet, 7, "Nomad", 45, 3, true});
  ExpectFields("/sbbs/node3/drop", Door32(), {telnet, 7, "Nomad", 45, 3, true});
}

TEST(DoorDropFile, DoorSysAndDorInfoRunOnStandardInputAndOutput) {
  // Every row expects this line, even where the file names COM1 or COM2: the port is checked for
  // its form but gives the door no handle to open.
  const auto standard = DoorLine::Standard;
  struct Case {
    const char* name;
    std::string text;
    Expected expected;
  };
  const Case cases[] = {
      {"DOOR.SYS", DoorSys(), {standard, 0, "Nomad", 45, 2, true, 24}},
      {"door.sys", DoorSys({{1, "COM0:"}}), {standard, 0, "Nomad", 45, 2, true, 24}},
      // The original 31 lines have no alias: the caller's name stands for it.
      {"DOOR.SYS", DoorSys({}, 31), {standard, 0, "Jane Doe", 45, 2, true, 24}},
      {"DOOR.SYS", DoorSys({{36, ""}}), {standard, 0, "Jane Doe", 45, 2, true, 24}},
      {"DOOR.SYS", DoorSys({}, 20), {standard, 0, "Jane Doe", 45, 2, true}},
      {"DOOR.SYS", DoorSys({{20, "NG"}}), {standard, 0, "Nomad", 45, 2, false, 24}},
      {"DOOR.SYS", DoorSys({{20, "7E"}}), {standard, 0, "Nomad", 45, 2, false, 24}},
      {"DOOR.SYS", DoorSys({{19, "32767"}, {21, "0"}}), {standard, 0, "Nomad", 1440, 2, true}},
      {"DOOR.SYS", DoorSys({{1, "COM2"}, {21, "x"}}) + "\x1a", {standard, 0, "Nomad", 45, 2, true}},
      {"DORINFO1.DEF", DorInfo(), {standard, 0, "JANE DOE", 45, 1, true}},
      // The end-of-file mark right after the last line's text.
      {"DORINFO1.DEF",
       DorInfo().substr(0, DorInfo().size() - 2) + "\x1a",
       {standard, 0, "JANE DOE", 45, 1, true}},
      {"dorinfo4.def", DorInfo({{4, "COM0"}, {10, "2"}}), {standard, 0, "JANE DOE", 45, 4, true}},
      {"DORINFO1.DEF", DorInfo({{10, "0"}}), {standard, 0, "JANE DOE", 45, 1, false}},
      {"DORINFO1.DEF",
       DorInfo({{8, ""}, {12, "2147483647"}}),
       {standard, 0, "JANE", 1440, 1, true}},
      // Node 10 and above: a hex digit, a letter or 0 by board; no node then.
      {"DORINFOA.DEF", DorInfo(), {standard, 0, "JANE DOE", 45, std::nullopt, true}},
      {"DORINFO0.DEF", DorInfo(), {standard, 0, "JANE DOE", 45, std::nullopt, true}},
      // Another name: a DOOR.SYS by its first line.
      {"node2.dat", DoorSys(), {standard, 0, "Nomad", 45, 2, true, 24}},
  };
  for (const Case& test : cases) ExpectFields(test.name, test.text, test.expected);
}

// The line's rate, which paces the screen: a modem's from any form, never
// the rate a serial port is locked at, nor the 38,400 boards write for telnet.
TEST(DoorDropFile, EachFormGivesTheLinesRate) {
  // Typed as an optional so that it can stand in the table beside plain numbers.
  const std::optional<int> none;
  struct Case {
    const char* name;
    std::string text;
    std::optional<int> bitsPerSecond;
  };
  const Case cases[] = {
      {"DOOR32.SYS", Door32({{3, "2400"}}), 2400},
      {"DOOR32.SYS", Door32({{3, "33600"}}), 33600},
      {"DOOR32.SYS", Door32({{3, "38399"}}), 38399},
      {"DOOR32.SYS", Door32(), none},  // 38400: telnet
      {"DOOR32.SYS", Door32({{3, "115200"}}), none},
      {"DOOR32.SYS", Door32({{3, "0"}}), none},
      {"DOOR32.SYS", Door32({{3, "fast"}}), none},
      // Line 2 the caller's rate; line 5 the port's locked rate.
      {"DOOR.SYS", DoorSys({{2, "2400"}}), 2400},
      {"DOOR.SYS", DoorSys({{2, "14400"}, {5, "2400"}}), 14400},
      {"DOOR.SYS", DoorSys({{2, "38400"}, {5, "2400"}}), none},
      {"DOOR.SYS", DoorSys({{1, "COM0:"}, {2, "0"}}), none},
      {"DOOR.SYS", DoorSys({{2, "9600"}}, 20), 9600},
      {"DORINFO1.DEF", DorInfo({{5, "2400 BAUD,N,8,1"}}), 2400},
      {"DORINFO1.DEF", DorInfo({{5, "  9600 baud,N,8,1"}}), 9600},
      {"DORINFO1.DEF", DorInfo({{5, "14400BAUD,N,8,1"}}), 14400},
      {"DORINFO1.DEF", DorInfo({{5, "2400"}}), 2400},
      {"DORINFO1.DEF", DorInfo(), none},  // 38400 BAUD
      {"DORINFO1.DEF", DorInfo({{4, "COM0"}, {5, "0 BAUD,N,8,1"}}), none},
      {"DORINFO1.DEF", DorInfo({{5, "BAUD,N,8,1"}}), none},
  };
  for (const Case& test : cases) {
    std::string error;
    auto drop = ParseDropFile(test.name, test.text, error);
    // An unusable rate must not cost the caller the whole file, so every row has to parse. Unlike
    // the check in ExpectFields, a failure here ends the test and skips the remaining rows.
    ASSERT_TRUE(drop) << test.name << ": " << error;
    EXPECT_EQ(drop->bitsPerSecond, test.bitsPerSecond) << test.name << "\n" << test.text;
  }
}

// A refusal has to name the line, quote what it holds and say what belongs there, so that a sysop
// can correct the board's setup from the message alone.
TEST(DoorDropFile, MalformedFilesAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"DOOR32.SYS", "", "it is empty; a DOOR32.SYS has 11 lines"},
      {"DOOR32.SYS", "2\r\n7\r\n38400\r\n", "it ends after line 3; a DOOR32.SYS has 11 lines"},
      {"DOOR32.SYS", Door32({{1, "3"}}),
       "line 1 (\"3\") must be the connection type: 0 local, 1 serial or 2 telnet"},
      {"DOOR32.SYS", Door32({{1, "telnet"}}), "line 1 (\"telnet\") must be the connection type"},
      {"DOOR32.SYS", Door32({{2, "-2"}}), "line 2 (\"-2\") must be the connection's handle"},
      {"DOOR32.SYS", Door32({{2, "99999999999"}}),
       "line 2 (\"99999999999\") must be the connection's handle"},
      {"DOOR32.SYS", Door32({{7, "No\x1bmad"}}), "line 7 (the alias) holds a control character"},
      {"DOOR32.SYS", Door32({{7, std::string(127, 'a')}}),
       "line 7 (the alias) is longer than the 126 characters"},
      {"DOOR32.SYS", Door32({{9, "lots"}}), "line 9 (\"lots\") must be the minutes left"},
      {"DOOR32.SYS", Door32({{9, "-1"}}), "line 9 (\"-1\") must be the minutes left"},
      {"DOOR32.SYS", Door32({{10, "ANSI"}}), "line 10 (\"ANSI\") must be the emulation"},
      {"DOOR32.SYS", Door32({{11, ""}}), "line 11 (\"\") must be the node number"},
      // A field's control bytes are shown escaped, never sent to the sysop's console.
      {"DOOR32.SYS", Door32({{1, "\x1b[2J\x9b"}}), "line 1 (\"\\x1b[2J\\x9b\") must be"},
      // A file saved as UTF-16: what is no UTF-8 is escaped too.
      {"DOOR32.SYS",
       "\xff\xfe"
       "2\0\r\0\n"s +
           std::string(11, '\n'),
       "line 1 (\"\\xff\\xfe2\\x00\\x0d\\x00\") must be the connection type"},
      {"DOOR32.SYS",
       "\x7f"
       "ELF\x02\x01\x01\0\0\0\0\n\n\n\n\n\n\n\n\n\n\n"s,
       "line 1 (\"\\x7fELF\\x02\\x01\\x01\\x00"},
      {"DOOR.SYS", DoorSys({}, 12),
       "it ends after line 12; the door reads the first 20 lines of a DOOR.SYS"},
      {"DOOR.SYS", DoorSys({{1, "38400"}}), "line 1 (\"38400\") must be the COM port"},
      {"DOOR.SYS", DoorSys({{1, "COM123:"}}), "line 1 (\"COM123:\") must be the COM port"},
      {"DOOR.SYS", DoorSys({{4, "two"}}), "line 4 (\"two\") must be the node number"},
      {"DOOR.SYS", DoorSys({{19, ""}}), "line 19 (\"\") must be the minutes left"},
      {"DOOR.SYS", DoorSys({{20, "ANSI"}}),
       "line 20 (\"ANSI\") must be the graphics mode: GR (ANSI), NG (ASCII) or 7E (7-bit)"},
      {"DOOR.SYS", DoorSys({{36, "No\tmad"}}), "line 36 (the alias) holds a control character"},
      {"DOOR.SYS", DoorSys({{10, "Jane\x07"}}, 31),
       "line 10 (the caller's name) holds a control character"},
      {"DORINFO1.DEF", DorInfo().substr(0, 40), "a DORINFO1.DEF has 12 lines"},
      {"DORINFO1.DEF", DorInfo({{4, "38400"}}), "line 4 (\"38400\") must be the COM port"},
      {"DORINFO1.DEF", DorInfo({{12, "many"}}), "line 12 (\"many\") must be the minutes left"},
      // A DOOR.SYS under a DORINFO's name is no DORINFO.
      {"DORINFO1.DEF", DoorSys(), "line 4 (\"2\") must be the COM port"},
  };
  for (const Case& test : cases) {
    // Declared anew for each row, so a reason left by the row before cannot satisfy this one.
    std::string error;
    EXPECT_FALSE(ParseDropFile(test.name, test.text, error)) << test.name << "\n" << test.text;
    // The reason may stand anywhere in the message, which lets a row give just the part that
    // matters to it.
    EXPECT_NE(error.find(test.reason), std::string::npos) << error;
  }
}

TEST(DoorDropFile, TheFileANodeDirectoryHolds) {
  struct Case {
    std::vector<std::string> names;
    const char* chosen;  // or the error
  };
  // Names match in any case and come back spelled as the directory has them. DOOR32.SYS goes
  // before DOOR.SYS, and that before DORINFO. Two files of the preferred form are an error and not
  // a guess, including two names that differ only in case, which a case-sensitive file system
  // allows. DORINFO takes exactly one character before the dot, so DORINFO.DEF and DORINFO12.DEF
  // count as no drop file.
  const Case cases[] = {
      {{"DOOR32.SYS"}, "DOOR32.SYS"},
      {{"door32.sys", "node.cfg"}, "door32.sys"},
      // A board that writes several forms: the one that names the socket.
      {{"DORINFO1.DEF", "DOOR.SYS", "DOOR32.SYS"}, "DOOR32.SYS"},
      {{"dorinfo1.def", "door.sys"}, "door.sys"},
      {{"DORINFO1.DEF", "CHAIN.TXT"}, "DORINFO1.DEF"},
      {{"dorinfob.def"}, "dorinfob.def"},
      {{"DORINFO1.DEF", "DORINFO2.DEF"},
       "it holds 2 files named DORINFO?.DEF (DORINFO1.DEF, DORINFO2.DEF): name the one to read"},
      {{"door32.sys", "DOOR32.SYS"}, "it holds 2 files named DOOR32.SYS"},
      {{"DORINFO.DEF", "DORINFO12.DEF", "CHAIN.TXT"},
       "it holds no DOOR32.SYS, DOOR.SYS or DORINFO?.DEF"},
      {{}, "it holds no DOOR32.SYS"},
  };
  for (const Case& test : cases) {
    std::string error;
    auto chosen = ChooseDropFile(test.names, error);
    // Choice and error share one string, so a row that expects a name fails with the error shown,
    // and the other way round.
    const std::string found = chosen ? *chosen : error;
    // Only the start is compared, so a row may give the opening words of a longer error.
    EXPECT_EQ(found.find(test.chosen), 0u) << found;
  }
}

// The text is a std::string because one case has a zero byte in it. Each escaped byte becomes \x
// and two hex digits, and the backslash itself is escaped as \x5c, so text that already contains
// "\x1b" cannot be mistaken for an escaped control byte. A C1 control is escaped even when it is
// valid UTF-8, as \xc2\x9b is. In a broken sequence only its own bytes are escaped, and the blank
// or dot after it stays as it is.
TEST(DoorDropFile, PrintableEscapesWhatATerminalWouldActOnAndWhatIsNoUtf8) {
  const struct {
    const char* what;
    std::string text;
    const char* shown;
  } cases[] = {
      {"a UTF-8 path stays readable", "/srv/böard/nöde 2/DOOR.SYS", "/srv/böard/nöde 2/DOOR.SYS"},
      {"a UTF-16 byte-order mark",
       "\xff\xfe"
       "2\0"s,
       "\\xff\\xfe2\\x00"},
      {"code page 437's letters, which are no UTF-8", "Nomad \xe1\xa4 \x82mile",
       "Nomad \\xe1\\xa4 \\x82mile"},
      {"controls, C0 and C1, raw and as UTF-8, and the backslash",
       "\x1b]0;owned\x07\r\n\x7f\x9b\xc2\x9b\\",
       "\\x1b]0;owned\\x07\\x0d\\x0a\\x7f\\x9b\\xc2\\x9b\\x5c"},
      {"an overlong slash and a cut-off character", "\xc0\xaf.\xe2\x96", "\\xc0\\xaf.\\xe2\\x96"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(platform::Printable(test.text), test.shown) << test.what;
  }
}

}  // namespace
