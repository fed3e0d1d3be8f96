// The stored pictures, the cursor shape, the shimmer and the option chooser.
#include "screen/screen_helpers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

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
using testing_support::TextAt;

constexpr Option kThree[] = {{1, "one"}, {2, "two"}, {3, "three"}};
constexpr Option kRolesLike[] = {{6, "a"}, {12, "b"}, {18, "c"}, {24, "d"}};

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

PcKey Char(char c) {
  return PcKey{static_cast<uint8_t>(c), 0};
}

class Chooser : public ::testing::TestWithParam<ChooserCase> {};

TEST_P(Chooser, EndsOnTheExpectedValue) {
  const ChooserCase& test = GetParam();
  TestDevice device;
  for (PcKey key : test.keys) device.Press(key);
  ChooseResult result{};
  platform::RunProcess(device, [&] {
    SetUpConsole();
    if (test.horizontal) {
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
    glows.emplace_back(frame.time, AttributeAt(frame.screen.data(), column, row) & 0x0F);
  }
  return glows;
}

TEST(ShimmerItem, GlowsDarkLightWhiteLightDark60MsEachUntilAKeyWaits) {
  TestDevice device;
  device.RecordFrames(true);
  device.After(700).Type("k");
  bool keyStillWaiting = false;
  platform::RunProcess(device, [&] {
    SetUpConsole();
    ShimmerItem("text", 10, 5);
    keyStillWaiting = KeyReady();
    EXPECT_EQ(AttributeAt(platform::TextMemory, 10, 5), 0x00);  // left in foreground 0
  });
  std::vector<std::pair<long, int>> expected = {{0, 8},   {60, 7},  {120, 15}, {180, 7},
                                                {240, 8}, {300, 8}, {360, 7},  {420, 15},
                                                {480, 7}, {540, 8}, {600, 8},  {660, 7}};
  EXPECT_EQ(Glows(device, 10, 5), expected);
  EXPECT_TRUE(keyStillWaiting);
  EXPECT_EQ(device.Now(), 720);
}

TEST(ShimmerItem, AKeyAlreadyWaitingLetsOneColourShow) {
  TestDevice device;
  device.RecordFrames(true);
  device.Type("k");
  platform::RunProcess(device, [&] {
    SetUpConsole();
    ShimmerItem("text", 10, 5);
  });
  EXPECT_EQ(Glows(device, 10, 5), (std::vector<std::pair<long, int>>{{0, 8}}));
  EXPECT_EQ(device.Now(), 60);
}

TEST(ChooseOption, AnArrowShowsOneDarkGlowBeforeMovingAndADigitMovesAtOnce) {
  TestDevice device;
  device.RecordFrames(true);
  device.After(1000).Press(kDown).After(1000).Type("8").After(1000).Press(kEnter);
  platform::RunProcess(device, [&] {
    SetUpConsole();
    Selection = 1;
    ChooseOption(kThree, ChooserKeys::Vertical, 27, 14, 1, 1, 3, false);
  });
  // The frames just after each key: which row glows, in which colour.
  auto glowAt = [&](long time) {
    const auto& frame = testing_support::FrameAt(device, time);
    for (int row = 15; row <= 17; ++row) {
      int color = AttributeAt(frame.screen.data(), 27, row) & 0x0F;
      if (color != 0) return std::make_pair(row, color);
    }
    return std::make_pair(0, 0);
  };
  // The arrow's 0 is read at 1020 (the glow of 960 ends there), then one glow
  // of the old option in dark grey, and only then does the selection move.
  EXPECT_EQ(glowAt(1020), std::make_pair(15, 8));
  EXPECT_EQ(glowAt(1080), std::make_pair(16, 8));
  // The digit is read at 2040 and moves at once.
  EXPECT_EQ(glowAt(2040), std::make_pair(15, 8));
  EXPECT_EQ(testing_support::FrameAt(device, 2039).time, 1980);
}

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
  platform::RunProcess(
      device,
      [&] {
        EXPECT_EQ(HasEgaOrBetter(), test.egaOrBetter);
        EXPECT_EQ(AdapterKind(), test.kind);
        HideCursor();
        EXPECT_TRUE(platform::CursorHidden());
        RestoreCursor();
        EXPECT_FALSE(platform::CursorHidden());
        EXPECT_EQ(platform::Video.cursorStart, test.cursorStart);
        EXPECT_EQ(platform::Video.cursorEnd, test.cursorEnd);
      },
      test.adapter);
}

INSTANTIATE_TEST_SUITE_P(
    ScreenHelpers, Adapters,
    ::testing::Values(AdapterCase{"Monochrome", {false, false, 0, 3}, false, 0, 12, 13},
                      AdapterCase{"ColourGraphics", {false, false, 0, 2}, false, 1, 6, 7},
                      AdapterCase{"ColourGraphics40Columns", {false, false, 0, 1}, false, 1, 6, 7},
                      AdapterCase{"EgaMonochromeDisplay", {true, true, 14, 3}, true, 2, 12, 13},
                      AdapterCase{"VgaColourDisplay", {true, false, 16, 2}, true, 3, 14, 15}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pictures, MenuPictureHasItsLogoBoxAndLegend) {
  const uint8_t* menu = MenuPicture.data();
  const std::set<uint8_t> logoCharacters = {0xDB, 0xB2, 0xB1, 0xB0, ' '};
  const std::set<uint8_t> logoAttributes = {0x3B, 0x38, 0x03, 0x0B};
  int logoCells = 0;
  for (int row = 1; row <= 18; ++row) {
    for (int column = 1; column <= 80; ++column) {
      uint8_t character = menu[((row - 1) * 80 + column - 1) * 2];
      uint8_t attribute = AttributeAt(menu, column, row);
      if (row <= 8 && column <= 60 && character != ' ') {
        EXPECT_TRUE(logoCharacters.count(character)) << column << "," << row;
        EXPECT_TRUE(logoAttributes.count(attribute)) << column << "," << row;
        ++logoCells;
      } else if (row < 14 && character == ' ') {
        EXPECT_EQ(attribute, 0x07) << column << "," << row;
      }
    }
  }
  EXPECT_GT(logoCells, 100);
  EXPECT_EQ(TextAt(menu, 26, 14, 18), "\xDA" + std::string(16, '\xC4') + "\xBF");
  EXPECT_EQ(TextAt(menu, 26, 18, 18), "\xC0" + std::string(16, '\xC4') + "\xD9");
  EXPECT_EQ(TextAt(menu, 11, 15, 12), "[\x1E]/[\x1F] move");
  EXPECT_EQ(TextAt(menu, 19, 16, 6), "cursor");
  const struct {
    int column, row;
    uint8_t attribute;
  } cells[] = {{26, 14, 0x08}, {30, 14, 0x02}, {37, 14, 0x07}, {43, 14, 0x07}, {12, 15, 0x08},
               {13, 15, 0x07}, {20, 15, 0x02}, {22, 15, 0x08}, {20, 16, 0x02}, {26, 17, 0x08},
               {42, 17, 0x08}, {41, 17, 0x07}, {43, 17, 0x07}, {28, 18, 0x02}, {43, 18, 0x02}};
  for (const auto& cell : cells) {
    EXPECT_EQ(AttributeAt(menu, cell.column, cell.row), cell.attribute)
        << cell.column << "," << cell.row;
  }
  EXPECT_EQ(TextAt(menu, 27, 15, 16), std::string(16, ' '));  // where the options show
}

TEST(Pictures, HeaderPictureKeepsToItsRowsColumnsCharactersAndAttributes) {
  const uint8_t* header = HeaderPicture.data();
  const std::set<uint8_t> characters = {0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0xB2, 0xB1, 0xB0, ' '};
  const std::set<uint8_t> attributes = {0x01, 0x19, 0x09};
  for (int row = 1; row <= 10; ++row) {
    for (int column = 1; column <= 80; ++column) {
      uint8_t character = header[((row - 1) * 80 + column - 1) * 2];
      uint8_t attribute = AttributeAt(header, column, row);
      bool logo = (row <= 9 && column <= 76) || (row == 10 && column == 70);
      if (logo && character != ' ') {
        EXPECT_TRUE(characters.count(character)) << column << "," << row;
        EXPECT_TRUE(attributes.count(attribute)) << column << "," << row;
      } else if (!logo) {
        EXPECT_EQ(character, ' ') << column << "," << row;
        EXPECT_EQ(attribute, 0x07) << column << "," << row;
      }
    }
  }
}

TEST(BlitPicture, OverwritesWholeRowsAndLeavesCursorAndAttributeAlone) {
  TestDevice device;
  platform::RunProcess(device, [] {
    SetUpConsole();
    SetForeground(12);
    ClearScreen();
    PlaceCursor(5, 20);
    ShowHeaderPicture();
    EXPECT_EQ(AttributeAt(platform::TextMemory, 1, 10), 0x07);
    EXPECT_EQ(AttributeAt(platform::TextMemory, 1, 11), 0x0C);
    EXPECT_EQ(platform::Video.cursorColumn, 4);
    PutText("x");
    EXPECT_EQ(AttributeAt(platform::TextMemory, 5, 20), 0x0C);
  });
}

}  // namespace
