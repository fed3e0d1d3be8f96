// The stored pictures, the cursor shape, the shimmer and the option chooser.
#include "screen/screen_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "screen/console.h"
#include "support.h"

namespace {

using platform::kDown;
using platform::kEnter;
using platform::kEsc;
using platform::kLeft;
using platform::kRight;
using platform::kUp;
using platform::PcKey;
using platform::TestDevice;
using testing_support::AttributeAt;
using testing_support::RunToTheEnd;
using testing_support::TextAt;

// The vertical chooser shows value v on row 14 + v, so these three stand on rows 15 to 17, which
// the glow tests below scan.
constexpr Option kThree[] = {{1, "one"}, {2, "two"}, {3, "three"}};
// Values six apart, as the horizontal calls below expect with their step of 6 and range of 6 to
// 24.
constexpr Option kRolesLike[] = {{6, "a"}, {12, "b"}, {18, "c"}, {24, "d"}};

// Each key list ends with the key that ends the chooser, Enter or an allowed Esc, so that
// ChooseOption returns.
struct ChooserCase {
  const char* name;
  std::vector<PcKey> keys;
  bool horizontal;
  bool escapeAllowed;
  int expectedSelection;
  ChooseResult expectedResult;
};

std::ostream& operator<<(std::ostream& out, const ChooserCase& test) {
  return out << test.name;
}

// A key that gives a character, with 0 as its second part. An arrow key reaches a PC program as a
// 0 followed by the byte of H, P, K or M, which is why the cases try these letters as arrows too.
PcKey Char(char c) {
  return PcKey{static_cast<uint8_t>(c), 0};
}

class Chooser : public ::testing::TestWithParam<ChooserCase> {};

TEST_P(Chooser, EndsOnTheExpectedValue) {
  const ChooserCase& test = GetParam();
  TestDevice device;
  // All keys are pressed before the run begins, so they wait in order and the chooser takes them
  // one after another.
  for (PcKey key : test.keys) device.Press(key);
  ChooseResult result{};
  RunToTheEnd(device, [&] {
    SetUpConsole();
    if (test.horizontal) {
      // Selection carries the start value in and the choice out, so it has to be set before the
      // call; Enter alone leaves it as it was.
      Selection = 6;
      result =
          ChooseOption(kRolesLike, ChooserKeys::Horizontal, 0, 14, 6, 6, 24, test.escapeAllowed);
    } else {
      Selection = 1;
      result = ChooseOption(kThree, ChooserKeys::Vertical, 27, 14, 1, 1, 3, test.escapeAllowed);
    }
  });
  EXPECT_EQ(Selection, test.expectedSelection);
  EXPECT_EQ(result, test.expectedResult);
}

// Moves stop at the ends of the range. Four times down from 1 gives 2, 3, 3, 3; the keys 6, M, 4,
// K, K from 6 give 12, 18, 12, 6, 6. Where Esc is not allowed it changes nothing: down, Esc, down
// from 1 still reaches 3.
INSTANTIATE_TEST_SUITE_P(
    ScreenHelpers, Chooser,
    ::testing::Values(
        ChooserCase{"EnterTakesTheStart", {kEnter}, false, true, 1, ChooseResult::Chosen},
        ChooserCase{
            "BackAtTheFirstDoesNothing", {kUp, kUp, kEnter}, false, true, 1, ChooseResult::Chosen},
        ChooserCase{"ForwardNeverWraps",
                    {kDown, kDown, kDown, kDown, kEnter},
                    false,
                    true,
                    3,
                    ChooseResult::Chosen},
        ChooserCase{"KeypadDigitsMove",
                    {Char('2'), Char('2'), Char('8'), kEnter},
                    false,
                    true,
                    2,
                    ChooseResult::Chosen},
        ChooserCase{"CapitalLettersActAsArrows",
                    {Char('P'), Char('P'), Char('H'), kEnter},
                    false,
                    true,
                    2,
                    ChooseResult::Chosen},
        ChooserCase{"SmallLettersDoNothing",
                    {Char('p'), Char('h'), Char('x'), kEnter},
                    false,
                    true,
                    1,
                    ChooseResult::Chosen},
        ChooserCase{"EscEndsWhereAllowed", {kDown, kEsc}, false, true, 2, ChooseResult::Escaped},
        ChooserCase{"EscIsIgnoredElsewhere",
                    {kDown, kEsc, kDown, kEnter},
                    false,
                    false,
                    3,
                    ChooseResult::Chosen},
        ChooserCase{"HorizontalKeysDoNothingVertically",
                    {kRight, Char('6'), kEnter},
                    false,
                    true,
                    1,
                    ChooseResult::Chosen},
        ChooserCase{"HorizontalStepsBySix",
                    {kRight, kRight, kRight, kRight, kEnter},
                    true,
                    true,
                    24,
                    ChooseResult::Chosen},
        ChooserCase{"HorizontalDigitsAndLetters",
                    {Char('6'), Char('M'), Char('4'), Char('K'), Char('K'), kEnter},
                    true,
                    true,
                    6,
                    ChooseResult::Chosen},
        ChooserCase{"VerticalKeysDoNothingHorizontally",
                    {kDown, Char('2'), kEnter},
                    true,
                    true,
                    6,
                    ChooseResult::Chosen}),
    [](const auto& info) { return std::string(info.param.name); });

// The foreground the option's first cell has in each presented frame, with
// its time.
std::vector<std::pair<long, int>> Glows(const TestDevice& device, int column, int row) {
  std::vector<std::pair<long, int>> glows;
  for (const auto& frame : device.Frames()) {
    // The low four bits of an attribute are the foreground; the background is dropped.
    glows.emplace_back(frame.time, AttributeAt(frame.screen.data(), column, row) & 0x0F);
  }
  return glows;
}

TEST(ShimmerItem, GlowsDarkLightWhiteLightDark60MsEachUntilAKeyWaits) {
  TestDevice device;
  device.RecordFrames(true);
  // The key comes in the middle of the twelfth step, 660 to 720, so the shimmer should end at 720
  // and not at 700.
  device.After(700).Type("k");
  bool keyStillWaiting = false;
  RunToTheEnd(device, [&] {
    SetUpConsole();
    ShimmerItem("text", 10, 5);
    // Asked straight after the shimmer, to show that it only looks for a key and leaves it for the
    // caller to read.
    keyStillWaiting = KeyReady();
    EXPECT_EQ(AttributeAt(platform::TextMemory, 10, 5), 0x00);  // left in foreground 0
  });
  // The colours repeat every five steps, and since a round both ends and begins with 8, that
  // colour stands for two steps running, at 240 and 300 and again at 540 and 600.
  std::vector<std::pair<long, int>> expected = {{0, 8},   {60, 7},  {120, 15}, {180, 7},
                                                {240, 8}, {300, 8}, {360, 7},  {420, 15},
                                                {480, 7}, {540, 8}, {600, 8},  {660, 7}};
  EXPECT_EQ(Glows(device, 10, 5), expected);
  EXPECT_TRUE(keyStillWaiting);
  EXPECT_EQ(device.Now(), 720);
}

// The key is looked for at the end of a step, not before the first, so even a key typed beforehand
// lets the dark grey stand for its 60 ms.
TEST(ShimmerItem, AKeyAlreadyWaitingLetsOneColourShow) {
  TestDevice device;
  device.RecordFrames(true);
  device.Type("k");
  RunToTheEnd(device, [&] {
    SetUpConsole();
    ShimmerItem("text", 10, 5);
  });
  EXPECT_EQ(Glows(device, 10, 5), (std::vector<std::pair<long, int>>{{0, 8}}));
  EXPECT_EQ(device.Now(), 60);
}

// The waits add up, so the keys come at 1000, 2000 and 3000. An undisturbed shimmer would be at
// step 17 at 1020 and show its third colour, white; dark grey there shows that it has begun anew
// on the old option.
TEST(ChooseOption, AnArrowShowsOneDarkGlowBeforeMovingAndADigitMovesAtOnce) {
  TestDevice device;
  device.RecordFrames(true);
  device.After(1000).Press(kDown).After(1000).Type("8").After(1000).Press(kEnter);
  RunToTheEnd(device, [&] {
    SetUpConsole();
    Selection = 1;
    ChooseOption(kThree, ChooserKeys::Vertical, 27, 14, 1, 1, 3, false);
  });
  // The frames just after each key: which row glows, in which colour.
  auto glowAt = [&](long time) {
    const auto& frame = testing_support::FrameAt(device, time);
    for (int row = 15; row <= 17; ++row) {
      int color = AttributeAt(frame.screen.data(), 27, row) & 0x0F;
      // Options that do not glow have foreground 0, so the first row with another foreground is
      // the selected one.
      if (color != 0) return std::make_pair(row, color);
    }
    // No row glows: a pair that matches none of the expected ones.
    return std::make_pair(0, 0);
  };
  // The arrow's 0 is read at 1020 (the glow of 960 ends there), then one glow
  // of the old option in dark grey, and only then does the selection move.
  EXPECT_EQ(glowAt(1020), std::make_pair(15, 8));
  EXPECT_EQ(glowAt(1080), std::make_pair(16, 8));
  // The digit is read at 2040 and moves at once.
  EXPECT_EQ(glowAt(2040), std::make_pair(15, 8));
  // The frame before the digit's move is the ordinary step of 1980, so no extra glow came in
  // between, as it does for an arrow.
  EXPECT_EQ(testing_support::FrameAt(device, 2039).time, 1980);
}

// The shimmer's fifth step (240-300 ms) shows the dark grey the next round
// starts with, so the device sleeps through from 240 to 360 without waking
// at 300. Still, what comes by 300 is acted on at 300 and what comes after
// it at 360, as if the device had woken.
struct SkippedBoundaryCase {
  const char* name;
  long at;   // when the key or the Ctrl-Break comes
  bool brk;  // Ctrl-Break, else the digit that moves down
  // The end of the step in which the key or the Ctrl-Break came, a multiple of 60.
  long actedAt;
};

std::ostream& operator<<(std::ostream& out, const SkippedBoundaryCase& test) {
  return out << test.name;
}

class SkippedBoundary : public testing::TestWithParam<SkippedBoundaryCase> {};

TEST_P(SkippedBoundary, WhatComesIsActedOnAtTheStepEndItCameIn) {
  const SkippedBoundaryCase& test = GetParam();
  TestDevice device;
  device.RecordFrames(true);
  device.After(test.at);
  if (test.brk) {
    device.Break();
  } else {
    // Enter comes 500 ms after the digit, late enough for the move to be seen in the frames, and
    // ends the chooser.
    device.Type("2").After(500).Press(kEnter);
  }
  // Starts as the result that a chooser without Esc should not give, so that Chosen below can only
  // come from the call.
  ChooseResult result = ChooseResult::Escaped;
  // RunProcess returns how the run stopped, which the test needs because a Ctrl-Break ends the run
  // inside ChooseOption and leaves result untouched.
  const auto ended = platform::RunProcess(device, [&] {
    SetUpConsole();
    Selection = 1;
    result = ChooseOption(kThree, ChooserKeys::Vertical, 27, 14, 1, 1, 3, false);
  });
  if (test.brk) {
    EXPECT_EQ(ended.kind, platform::StopKind::Break);
    EXPECT_EQ(device.Now(), test.actedAt);
    // The last frame is the one drawn just before the step it was acted on
    // at the end of.
    EXPECT_EQ(device.Frames().back().time, test.actedAt - 60);
    return;
  }
  EXPECT_EQ(ended.kind, platform::StopKind::Normal);
  EXPECT_EQ(result, ChooseResult::Chosen);
  auto rowAt = [&](long time) {
    const auto& frame = testing_support::FrameAt(device, time);
    for (int row = 15; row <= 17; ++row) {
      if ((AttributeAt(frame.screen.data(), 27, row) & 0x0F) != 0) return row;
    }
    return 0;
  };
  // The two times are 1 ms apart, which pins the move to the step's end: neither earlier nor a
  // step later.
  EXPECT_EQ(rowAt(test.actedAt - 1), 15);
  EXPECT_EQ(rowAt(test.actedAt), 16);
}

// 241 and 299 lie in the fifth step and count at 300; 301 lies in the sixth and counts at 360. The
// device sleeps through 300 in each case unless something comes, so the step has to be worked out
// from the time of arrival.
INSTANTIATE_TEST_SUITE_P(
    ShimmerItem, SkippedBoundary,
    testing::Values(SkippedBoundaryCase{"DigitEarlyInTheFirstStep", 241, false, 300},
                    SkippedBoundaryCase{"DigitJustBeforeTheBoundary", 299, false, 300},
                    SkippedBoundaryCase{"DigitJustAfterTheBoundary", 301, false, 360},
                    SkippedBoundaryCase{"BreakJustBeforeTheBoundary", 299, true, 300},
                    SkippedBoundaryCase{"BreakJustAfterTheBoundary", 301, true, 360}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShimmerItem, TheRepeatedDarkGreyWakesNoOne) {
  TestDevice device;
  device.RecordFrames(true);
  // The key comes exactly at the end of the fifteenth step, 15 * 60 = 900, and still counts for
  // that step.
  device.After(900).Type("k");
  RunToTheEnd(device, [&] {
    SetUpConsole();
    ShimmerItem("text", 10, 5);
  });
  // Fifteen steps, the frames as ever, but no wake-up at 300 and 600.
  std::vector<std::pair<long, int>> expected;
  for (long step = 0; step < 15; ++step) expected.emplace_back(step * 60, ShimmerColors[step % 5]);
  EXPECT_EQ(Glows(device, 10, 5), expected);
  EXPECT_EQ(device.Now(), 900);
  // Fifteen step ends less the two slept through, at 300 and 600, leave 13.
  EXPECT_EQ(device.Wakeups(), 13);
}

// An adapter and what the program must make of it: whether it counts as EGA or better, its kind
// from 0 to 3, and the first and last line of the cursor.
struct AdapterCase {
  const char* name;
  platform::Adapter adapter;
  bool egaOrBetter;
  int kind;
  int cursorStart, cursorEnd;
};

std::ostream& operator<<(std::ostream& out, const AdapterCase& test) {
  return out << test.name;
}

class Adapters : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(Adapters, AreClassifiedAndGetAnUnderlineThatSuitsThem) {
  const AdapterCase& test = GetParam();
  TestDevice device;
  RunToTheEnd(
      device,
      [&] {
        EXPECT_EQ(HasEgaOrBetter(), test.egaOrBetter);
        EXPECT_EQ(AdapterKind(), test.kind);
        // The cursor is hidden first and seen to be hidden, so that the checks after RestoreCursor
        // show a change and not the state the run began with.
        HideCursor();
        EXPECT_TRUE(platform::CursorHidden());
        RestoreCursor();
        EXPECT_FALSE(platform::CursorHidden());
        EXPECT_EQ(platform::Video.cursorStart, test.cursorStart);
        EXPECT_EQ(platform::Video.cursorEnd, test.cursorEnd);
      },
      test.adapter);
}

// Where the adapter's third number is not 0, the underline takes the last two lines of that
// height: 14 gives 12 and 13, 16 gives 14 and 15. Where it is 0, the pair is 12 and 13 or 6 and 7.
INSTANTIATE_TEST_SUITE_P(
    ScreenHelpers, Adapters,
    ::testing::Values(AdapterCase{"Monochrome", {false, false, 0, 3}, false, 0, 12, 13},
                      AdapterCase{"ColourGraphics", {false, false, 0, 2}, false, 1, 6, 7},
                      AdapterCase{"ColourGraphics40Columns", {false, false, 0, 1}, false, 1, 6, 7},
                      AdapterCase{"EgaMonochromeDisplay", {true, true, 14, 3}, true, 2, 12, 13},
                      AdapterCase{"VgaColourDisplay", {true, false, 16, 2}, true, 3, 14, 15}),
    [](const auto& info) { return std::string(info.param.name); });

// What a picture's cell may hold: characters, the attributes a character
// other than a space may have, and those a space may have.
struct Allowed {
  // Spaces have a set of their own because a space shows only its background, so other attributes
  // may suit it than suit a visible character.
  std::set<uint8_t> characters, attributes, spaceAttributes;
};

// The attribute goes into both sets, so the rule holds alike whether the character is a space or
// not.
Allowed Exactly(uint8_t character, uint8_t attribute) {
  return {{character}, {attribute}, {attribute}};
}

// A logo's gaps are spaces on black, so that they look like the screen around.
Allowed Logo(std::set<uint8_t> characters, std::set<uint8_t> attributes) {
  std::set<uint8_t> onBlack;
  for (uint8_t attribute : attributes) {
    // Bits 4 to 6 are the background colour, and 0 there is black. Of 0x3B, 0x38, 0x03 and 0x0B
    // only the last two pass, so a gap may not have the logo's coloured background.
    if ((attribute & 0x70) == 0) onBlack.insert(attribute);
  }
  characters.insert(' ');
  return {characters, attributes, onBlack};
}

// Checks every cell of the picture against the rule for its place and gives
// how many of them are not spaces.
int ExpectEveryCell(ScreenPicture picture, const std::function<Allowed(int, int)>& rule) {
  int marks = 0;
  // A row takes 160 bytes, 80 cells of a character and an attribute each. Rows and columns count
  // from 1, as in the rules.
  for (int row = 1; row <= static_cast<int>(picture.size()) / 160; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // Through uint8_t, because a plain char may be negative from 128 on and would then not match
      // the code page values in the sets.
      uint8_t character = static_cast<uint8_t>(TextAt(picture.data(), column, row, 1)[0]);
      uint8_t attribute = AttributeAt(picture.data(), column, row);
      Allowed allowed = rule(column, row);
      EXPECT_TRUE(allowed.characters.count(character))
          << "character " << int{character} << " at " << column << "," << row;
      const auto& attributes = character == ' ' ? allowed.spaceAttributes : allowed.attributes;
      EXPECT_TRUE(attributes.count(attribute))
          << "attribute " << int{attribute} << " at " << column << "," << row;
      // Adds 1 for each cell that is not a space.
      marks += character != ' ';
    }
  }
  return marks;
}

// The menu box and its key legend, row by row: columns, character, attribute.
const std::map<int, std::string> kMenuBox = {
    {14,
     "26 ┌ 08; 27-29 ─ 08; 30 ─ 02; 31-32 ─ 08; 33 ─ 02; 34 ─ 08; 35-36 ─ 02; 37 ─ 07; "
     "38 ─ 02; 39-42 ─ 07; 43 ┐ 07"},
    {15,
     "11 [ 07; 12 ▲ 08; 13 ] 07; 14 / 08; 15 [ 07; 16 ▼ 08; 17 ] 07; 19 m 07; 20 o 02; "
     "21 v 08; 22 e 08; 26 │ 08; 43 │ 07"},
    {16, "19 c 07; 20 u 02; 21 r 08; 22 s 08; 23 o 08; 24 r 08; 26 │ 08; 43 │ 07"},
    {17, "26 │ 08; 43 │ 07"},
    {18,
     "26 └ 08; 27 ─ 08; 28 ─ 02; 29-30 ─ 08; 31-32 ─ 02; 33 ─ 08; 34-37 ─ 02; 38 ─ 07; "
     "39 ─ 02; 40-42 ─ 07; 43 ┘ 02"},
};

// The box's cells keyed by column and row, the glyphs turned into code page 437.
std::map<std::pair<int, int>, std::pair<uint8_t, uint8_t>> MenuBoxCells() {
  std::map<std::pair<int, int>, std::pair<uint8_t, uint8_t>> cells;
  for (const auto& [row, text] : kMenuBox) {
    std::istringstream entries(text);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
      std::istringstream fields(entry);
      std::string columns, glyph;
      // Read in base 16, as std::hex stands before it; the columns are read as text and so stay
      // decimal.
      int attribute = 0;
      fields >> columns >> glyph >> std::hex >> attribute;
      int character = 0;
      // Looks for the code whose glyph has the same UTF-8 bytes as the one in the table. If none
      // has, character ends at 256 and the check below names the glyph.
      while (character < 256) {
        std::string utf8;
        platform::AppendUtf8(utf8, platform::GlyphOf(static_cast<uint8_t>(character)));
        if (utf8 == glyph) break;
        ++character;
      }
      EXPECT_LT(character, 256) << glyph;
      int first = std::stoi(columns);
      // "27-29" gives 27 and 29, as stoi stops at the hyphen; a lone "30" is both first and last.
      int last = columns.find('-') == std::string::npos
                     ? first
                     : std::stoi(columns.substr(columns.find('-') + 1));
      for (int column = first; column <= last; ++column) {
        cells[{column, row}] = {static_cast<uint8_t>(character), static_cast<uint8_t>(attribute)};
      }
    }
  }
  // A space with an attribute of its own cannot be written in the table, where spaces separate the
  // fields, so it is added by hand.
  cells[{42, 17}] = {' ', 0x08};
  return cells;
}

TEST(Pictures, EveryCellOfTheMenuPictureKeepsToItsArea) {
  const auto box = MenuBoxCells();
  const Allowed logo = Logo({0xDB, 0xB2, 0xB1, 0xB0}, {0x3B, 0x38, 0x03, 0x0B});
  // The logo's area is asked first, then the box; the two share no row. Any other cell must be a
  // plain space in 0x07, so a stray mark outside both fails.
  int marks = ExpectEveryCell(MenuPicture, [&](int column, int row) {
    if (row <= 8 && column <= 60) return logo;
    if (auto cell = box.find({column, row}); cell != box.end()) {
      return Exactly(cell->second.first, cell->second.second);
    }
    return Exactly(' ', 0x07);
  });
  // Spaces are allowed anywhere in the logo, so a blank logo would pass the rule. The box and its
  // legend make up 59 marks, so more than 200 needs at least 142 from the logo.
  EXPECT_GT(marks, 200);
}

TEST(Pictures, EveryCellOfTheHeaderPictureKeepsToItsArea) {
  const Allowed logo = Logo({0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0xB2, 0xB1, 0xB0}, {0x01, 0x19, 0x09});
  int marks = ExpectEveryCell(HeaderPicture, [&](int column, int row) {
    // The logo reaches into row 10 with a single cell, at column 70; the rest of that row must be
    // blank.
    bool inLogo = (row <= 9 && column <= 76) || (row == 10 && column == 70);
    return inLogo ? logo : Exactly(' ', 0x07);
  });
  // Only the logo may hold marks here, so the count shows that it is really drawn.
  EXPECT_GT(marks, 400);
}

TEST(BlitPicture, OverwritesWholeRowsAndLeavesCursorAndAttributeAlone) {
  TestDevice device;
  RunToTheEnd(device, [] {
    SetUpConsole();
    // Set before the screen is cleared, so that the cleared cells have foreground 12 and differ
    // from the 0x07 of the picture's blank cells.
    SetForeground(12);
    ClearScreen();
    PlaceCursor(5, 20);
    ShowHeaderPicture();
    // Row 10 now has the picture's attribute and row 11 still that of the clearing, so the picture
    // covers ten rows and nothing below.
    EXPECT_EQ(AttributeAt(platform::TextMemory, 1, 10), 0x07);
    EXPECT_EQ(AttributeAt(platform::TextMemory, 1, 11), 0x0C);
    // The stored column counts from 0, so column 5 is 4.
    EXPECT_EQ(platform::Video.cursorColumn, 4);
    // Written without placing the cursor or setting a colour again, so it relies on both having
    // outlasted the picture.
    PutText("x");
    EXPECT_EQ(AttributeAt(platform::TextMemory, 5, 20), 0x0C);
  });
}

}  // namespace
