// The console services: text output with wrapping and scrolling, the current
// attribute, the line editor and Ctrl-Break.
#include "screen/console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support.h"

namespace {

using platform::kBackspace;
using platform::kDown;
using platform::kEnter;
using platform::kEsc;
using platform::TestDevice;
using testing_support::AttributeAt;
using testing_support::RowText;
using testing_support::RunToTheEnd;
using testing_support::TextAt;

// Runs small console programs on a scripted TestDevice and checks what they leave in text memory,
// in the cursor state and in the lines they return. Keys and breaks are queued on the device
// before the run starts, and the program then consumes them through the console calls. Inside a
// run SetUpConsole comes before the other console calls, because it picks up the state found on
// the screen. Runs meant to finish go through RunToTheEnd; those ended by Ctrl-Break use
// RunProcess, whose result holds the exit code. Screen positions count from 1, but Video's cursor
// fields count from 0.
const uint8_t* Memory() {
  return platform::TextMemory;
}

TEST(PutText, WrapsAfterTheLastColumnAndScrollsBelowTheLastRow) {
  TestDevice device;
  RunToTheEnd(device, [] {
    SetUpConsole();
    PlaceCursor(1, 1);
    PutText("top row");
    PlaceCursor(79, 24);
    SetForeground(14);
    PutText("abcd");  // 'ab' ends row 24, 'cd' starts row 25
    EXPECT_EQ(TextAt(Memory(), 79, 24, 2), "ab");
    EXPECT_EQ(TextAt(Memory(), 1, 25, 2), "cd");
    PlaceCursor(80, 25);
    // Filling column 80 of row 25 wraps at once, without waiting for another character. Row 1 with
    // "top row" is lost, and "ab", "cd" and "!" each move up one row.
    PutText("!");  // the last cell: the screen scrolls up one row
    EXPECT_EQ(TextAt(Memory(), 1, 1, 7), "       ");
    EXPECT_EQ(TextAt(Memory(), 79, 23, 2), "ab");
    EXPECT_EQ(TextAt(Memory(), 1, 24, 2), "cd");
    EXPECT_EQ(TextAt(Memory(), 80, 24, 1), "!");
    EXPECT_EQ(RowText(Memory(), 25), std::string(80, ' '));
    EXPECT_EQ(AttributeAt(Memory(), 1, 25), 0x0E);  // the new row is in the current attribute
    PutLine("x");  // at the cursor, row 25, then the line break scrolls once more
    EXPECT_EQ(TextAt(Memory(), 1, 24, 1), "x");
  });
}

TEST(Console, KeepsTheStartingBackgroundAndIgnoresPlacesOffTheScreen) {
  TestDevice device;
  RunToTheEnd(device, [] {
    // This has to be set before SetUpConsole, which takes the background from the cell under the
    // cursor. Of 0x9F, 0x80 is blink, 0x10 the blue background and 0x0F the white foreground; with
    // foreground 7 the result is 0x10 + 7 = 0x17.
    platform::AttributeAt(0, 0) = 0x9F;  // blinking white on blue under the cursor
    SetUpConsole();
    SetForeground(7);
    ClearScreen();
    EXPECT_EQ(AttributeAt(Memory(), 40, 13), 0x17);  // blink cleared, blue kept
    // The one valid place. The next three calls break the column limit, the row limit and both,
    // and must leave the cursor here; clamping them would put "here" somewhere else.
    PlaceCursor(10, 5);
    PlaceCursor(81, 5);
    PlaceCursor(10, 0);
    PlaceCursor(0, 26);
    PutText("here");
    EXPECT_EQ(TextAt(Memory(), 10, 5, 4), "here");
  });
}

struct EditCase {
  const char* name;
  std::vector<std::string> before;  // the lines typed and entered first
  // A string holding a zero needs an explicit length, since conversion from a bare literal stops
  // at the first zero.
  std::string keys;  // PC characters; "\0X" stands for an extended key with scan code X
  std::string expected;
};

// GoogleTest uses this to print the parameter, so a failure shows the case's name instead of the
// struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const EditCase& test) {
  return out << test.name;
}

class EditLineKeys : public ::testing::TestWithParam<EditCase> {};

// The line, and its echo at row 10 (the long ones wrap to row 11).
TEST_P(EditLineKeys, GiveTheLineAndEchoIt) {
  const EditCase& test = GetParam();
  TestDevice device;
  for (const std::string& line : test.before) device.Type(line).Press(kEnter);
  device.Type(test.keys).Press(kEnter);
  std::string line;
  RunToTheEnd(device, [&] {
    SetUpConsole();
    // Consumes the earlier lines, so that the last of them is the template when the tested call
    // starts. One call too few and the tested EditLine would return an earlier line.
    for (size_t i = 0; i < test.before.size(); ++i) EditLine();
    // Wipes the echoes of the earlier lines, which could otherwise lie in the two rows compared
    // below.
    ClearScreen();
    PlaceCursor(1, 10);
    line = EditLine();
  });
  EXPECT_EQ(line, test.expected);
  std::string echo = RowText(Memory(), 10) + RowText(Memory(), 11);
  // Two rows hold 160 cells and a line at most 126 characters, so the padding length can't go
  // below zero. The blanks matter too: for "Nomad" the other 155 cells must be empty, which shows
  // that erased characters and ignored keys leave nothing behind.
  EXPECT_EQ(echo, test.expected + std::string(160 - test.expected.size(), ' '));
}

const std::vector<std::string> kTemplate = {"template"};
// Parentheses are needed here: with braces this would be a string of two characters.
const std::string k126(126, 'a');

// Ctrl-D and Ctrl-F read the template at the current line length, and typing overwrites it there.
// "XY" turns "template" into "XYmplate", so after one backspace Ctrl-F adds "Ymplate" to "X". At
// the limit, 130 'a's keep 126, a backspace leaves 125, 'b' fits and 'c' is dropped.
INSTANTIATE_TEST_SUITE_P(
    Console, EditLineKeys,
    ::testing::Values(
        EditCase{"Plain", kTemplate, "Nomad", "Nomad"},
        EditCase{"BackspaceRemovesOne", kTemplate, "Nomadx\b", "Nomad"},
        EditCase{"CtrlSRemovesOne", kTemplate, "Nomadx\x13", "Nomad"},
        EditCase{"BackspaceOnEmptyDoesNothing", kTemplate, "\b\bab", "ab"},
        EditCase{"EscRemovesAll", kTemplate, "wrong\x1bright", "right"},
        EditCase{"CtrlARemovesAll", kTemplate, "wrong\x01right", "right"},
        EditCase{"ExtendedKeysAreIgnoredWhole", kTemplate, std::string("a\0Hb\0Pc", 7), "abc"},
        EditCase{"OtherControlsAreIgnored", kTemplate, "a\x02\x03\x07\x09\x0b\x11\x16z", "az"},
        EditCase{"HighCharactersAreKept", kTemplate, "caf\x82 \xdb\xff", "caf\x82 \xdb\xff"},
        // The template: the line before, as this one overwrites it.
        EditCase{"CtrlDBringsTheTemplatesNextOne", kTemplate, "\x04\x04", "te"},
        EditCase{"CtrlDAfterTypingTakesFromTheSamePlace", kTemplate, "XY\x04", "XYm"},
        EditCase{"CtrlFBringsTheRest", kTemplate, "TE\x06", "TEmplate"},
        EditCase{"ErasedCharactersStayInTheTemplate", kTemplate, "XY\b\b\x04", "X"},
        EditCase{"CtrlFAfterBackspace", kTemplate, "XY\b\x06", "XYmplate"},
        EditCase{"CtrlFAfterEsc", kTemplate, "XY\x1b\x06", "XYmplate"},
        EditCase{"CtrlDAfterCtrlA", kTemplate, "Q\x01\x04", "Q"},
        EditCase{"PastTheTemplatesEndNothingMoreComes", kTemplate, "templates\x04\x06",
                 "templates"},
        EditCase{"NoLineBeforeNoTemplate",
                 {},
                 "\x04\x06"
                 "ab",
                 "ab"},
        EditCase{"TypingPastTheTemplateLengthensIt", kTemplate, "templateXYZ\b\b\b\x06",
                 "templateXYZ"},
        EditCase{"ALongerAnswerIsTheNextTemplate",
                 {"template", "templates and more"},
                 "\x06",
                 "templates and more"},
        EditCase{"AShorterAnswerIsTheNextTemplate", {"template", "tem"}, "\x06", "tem"},
        EditCase{
            "AtMost126CharactersAreHeld", {}, std::string(130, 'a') + "\bbc", k126.substr(1) + "b"},
        EditCase{"CtrlFFillsUpTo126", {k126}, "b\x06", std::string("b").append(125, 'a')},
        EditCase{"CtrlDAt126DoesNothing", {k126}, "\x06\x04\x04", k126},
        EditCase{"TypedPast126IsNotKept",
                 {k126},
                 std::string(130, 'c') + "\b\b\x06",
                 std::string(126, 'c')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditLine, StartsFromTheTemplateSetBeforeTheRun) {
  // Its destructor runs however the test body is left, so the template set here does not carry
  // over into tests run later in the same process.
  struct Reset {
    ~Reset() { SetLineTemplate(""); }
  } reset;
  SetLineTemplate("Nomad");
  std::vector<std::string> lines;
  // The first run enters "Nomad" and then "Xomad", the X having replaced the first letter. The
  // second run gives "Nomad" again: lines entered during a run do not change the template that the
  // next run starts from.
  for (const char* keys : {"\x06\rX\x06\r", "\x06\r"}) {  // two runs
    TestDevice device;
    device.Type(keys);
    RunToTheEnd(device, [&] {
      SetUpConsole();
      while (!device.ScriptFinished()) lines.push_back(EditLine());
    });
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Nomad", "Xomad", "Nomad"}));

  SetLineTemplate(std::string(130, 'n'));  // more than a line holds
  TestDevice device;
  device.Type("\x06\r");
  std::string line;
  RunToTheEnd(device, [&] {
    SetUpConsole();
    line = EditLine();
  });
  EXPECT_EQ(line, std::string(126, 'n'));
}

TEST(EditLine, EchoesAtTheCursorAndErasesAcrossAWrappedRow) {
  TestDevice device;
  // From column 78, "abc" fills row 3 and 'd' lands in column 1 of row 4. The three backspaces
  // remove 'd', 'c' and 'b', so the first has to step back over the wrap, and Z then goes to
  // column 79.
  device.Type("abcd").Press(kBackspace).Press(kBackspace).Press(kBackspace).After(10);
  device.Type("Z").After(10).Press(kEnter);
  RunToTheEnd(device, [&] {
    SetUpConsole();
    SetForeground(8);
    PlaceCursor(78, 3);
    EditLine();
    EXPECT_EQ(platform::Video.cursorRow, 3);  // Enter: column 1 of the next row
    EXPECT_EQ(platform::Video.cursorColumn, 0);
  });
  const uint8_t* screen = platform::TextMemory;
  EXPECT_EQ(TextAt(screen, 78, 3, 3), "aZ ");
  EXPECT_EQ(TextAt(screen, 1, 4, 1), " ");  // 'd' wrapped there and was erased
  EXPECT_EQ(AttributeAt(screen, 79, 3), 0x08);
}

TEST(CtrlBreak, WritesCaretCDropsTypedKeysAndEndsWith255) {
  TestDevice device;
  device.Type("ab").Break().Type("typed ahead");
  std::string line = "untouched";
  // RunProcess is used because the body does not reach its end: the break stops the program inside
  // EditLine, so the assignment never happens and line keeps its first value.
  platform::ProcessResult result = platform::RunProcess(device, [&] {
    SetUpConsole();
    PlaceCursor(5, 2);
    line = EditLine();
  });
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.kind, platform::StopKind::Break);
  EXPECT_EQ(line, "untouched");
  // "^C" stands where the echo of "ab" would have begun, so the keys typed before the break were
  // dropped as well as those after it.
  EXPECT_EQ(TextAt(platform::TextMemory, 5, 2, 2), "^C");
  EXPECT_EQ(platform::Video.cursorRow, 2);
  EXPECT_EQ(platform::Video.cursorColumn, 0);
  EXPECT_TRUE(device.ScriptFinished());
}

TEST(CtrlBreak, IsActedOnAtTheEndOfTheNextText) {
  TestDevice device;
  device.After(100).Break();
  int texts = 0;
  platform::ProcessResult result = platform::RunProcess(device, [&] {
    SetUpConsole();
    // Nothing in the loop ends it; the break does. It arrives at 100 ms, during the second pause,
    // and waits for the PutText at 120 ms. That call writes its "x" and then "^C" without
    // returning, so three are on the screen but two are counted.
    for (;;) {
      PutText("x");
      ++texts;
      PauseMs(60);
    }
  });
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(texts, 2);  // at 0 and 60 ms; the text at 120 ms is the one that stops
  EXPECT_EQ(TextAt(platform::TextMemory, 1, 1, 5), "xxx^C");
}

TEST(GetKey, GivesExtendedKeysAsZeroThenTheScanCode) {
  TestDevice device;
  device.Press(kDown).Type("P").Press(kEsc);
  std::string keys;
  RunToTheEnd(device, [&] {
    SetUpConsole();
    // Three key presses take four calls, because Down gives a zero and then its scan code, which
    // is the same value as the letter 'P' typed next.
    for (int i = 0; i < 4; ++i) keys.push_back(static_cast<char>(GetKey()));
  });
  EXPECT_EQ(keys, std::string("\0PP\x1b", 4));
}

}  // namespace
