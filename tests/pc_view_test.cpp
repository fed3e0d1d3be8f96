// What every device shows of the PC's screen: blank cells, the rows a
// 24-row screen shows, the closing screen's lines and the colour order.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "pc/view.h"
#include "text_screen.h"

namespace {

using platform::kScreenColumns;

using Screen = testing_support::TextScreen;

TEST(PcView, WhichCellsShowNothing) {
  const struct {
    uint8_t character, attribute;
    bool backgroundOnly, blank;
  } cases[] = {
      {' ', 0x07, true, true},
      {0x00, 0x07, true, true},
      {0xFF, 0x07, true, true},
      {' ', 0x8F, true, true},  // blinking or bright, a space is still a space
      {'A', 0x07, false, false},
      {0xDB, 0x01, false, false},
      {'A', 0x00, true, true},    // black on black: the shimmer's dark step
      {'A', 0x88, false, false},  // dark grey on black is seen
      {'A', 0x44, true, false},   // red on red: a red cell
      {' ', 0x10, true, false},   // a blue blank
      {'A', 0x8C, false, false},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(platform::ShowsBackgroundOnly(test.character, test.attribute), test.backgroundOnly)
        << std::hex << int{test.character} << " in " << int{test.attribute};
    EXPECT_EQ(platform::IsBlankCell(test.character, test.attribute), test.blank)
        << std::hex << int{test.character} << " in " << int{test.attribute};
  }
}

// A row's text as a screen reader gets it: the chooser's other options
// (black on black) and a cell in its background's colour are not there; a
// coloured blank is a space; blanks at the end are left out.
TEST(PcView, VisibleRowTextLeavesOutWhatShowsNothing) {
  Screen screen;
  screen.Put(2, 3, "member", 0x07).Put(9, 3, "distro", 0x00).Put(16, 3, "exit", 0x0F);
  screen.Put(21, 3, "red", 0x44).Put(25, 3, " ", 0x10).Put(26, 3, "\xDB", 0x01);
  screen.Put(28, 3, "  x  ", 0x00);
  EXPECT_EQ(platform::VisibleRowText(screen.data(), 3), "  member        exit      \xDB");
  EXPECT_EQ(platform::VisibleRowText(screen.data(), 4), "");
  screen.Put(0, 24, std::string(80, 'z'), 0x17);
  EXPECT_EQ(platform::VisibleRowText(screen.data(), 24), std::string(80, 'z'));
}

TEST(PcView, PcColoursInAnsiOrder) {
  // black, blue, green, cyan, red, magenta, brown, light grey, then the light ones.
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int color = 0; color < 16; ++color) EXPECT_EQ(platform::AnsiColorOf(color), ansi[color]);
}

// Frames in order on one 24-row screen, each a change to the text memory and
// the cursor's row, with the PC row the screen's first shows then.
TEST(PcView, TwentyFourRowsFollowTheCursorAndNewTextOnRow25) {
  struct Step {
    const char* what;
    int row;  // where text goes, at column 1 (-1: nowhere)
    const char* text;
    uint8_t attribute;
    int cursorRow;
    int first;
  };
  const Step steps[] = {
      {"a form at the top", 0, "Handle:", 0x07, 5, 0},
      {"the cursor on row 25", -1, "", 0x07, 24, 1},
      {"back up, nothing new: stays", -1, "", 0x07, 10, 1},
      {"new text in the middle: stays", 12, "coder", 0x07, 10, 1},
      {"the cursor on row 1", -1, "", 0x07, 0, 0},
      {"new text on row 25 with the cursor elsewhere", 24, "last line", 0x07, 10, 1},
      {"row 25 unchanged: stays", -1, "", 0x07, 10, 1},
      {"row 25 cleared: stays", 24, "         ", 0x07, 10, 1},
      {"new text on row 1", 0, "Handle: Nomad", 0x07, 10, 0},
      {"blanks in another foreground on row 25 are nothing to see", 24, "   ", 0x0F, 10, 0},
      {"text in its background's colour neither", 24, "abc", 0x00, 10, 0},
      {"a blue background is", 24, "   ", 0x17, 10, 1},
  };
  platform::ShortScreenView view;
  Screen screen;
  for (const Step& step : steps) {
    if (step.row >= 0) screen.Put(0, step.row, step.text, step.attribute);
    EXPECT_EQ(view.FirstShownRow(screen.data(), step.cursorRow, 24), step.first) << step.what;
  }
  // All 25 rows fit: always from row 1.
  platform::ShortScreenView tall;
  EXPECT_EQ(tall.FirstShownRow(screen.data(), 24, 25), 0);
  EXPECT_EQ(tall.FirstShownRow(screen.data(), 24, 50), 0);
}

TEST(PcView, TheClosingScreenIsLeftUpToItsLastLine) {
  // The closing screen after the shimmer: the screen cleared in foreground 0.
  Screen closing;
  for (int row = 0; row < 25; ++row) closing.Put(0, row, std::string(80, ' '), 0x00);
  closing.Put(0, 0, "Please send", 0x07).Put(5, 2, "mail", 0x0F).Put(5, 3, "fido   ", 0x0F);
  EXPECT_EQ(platform::TranscriptRowLengths(closing.data(), 0, 4), (std::vector<int>{11, 0, 9, 9}));
  // 0xFF and NUL are blanks too, and so is text in black on black, blinking or not.
  closing.Put(9, 3, "\xff", 0x07).Put(10, 3, std::string_view("\0", 1), 0x0F).Put(11, 3, "x", 0x80);
  EXPECT_EQ(platform::TranscriptRowLengths(closing.data(), 0, 4), (std::vector<int>{11, 0, 9, 9}));
  // The cursor in the middle of a row keeps that row; a coloured blank counts.
  Screen cursor;
  cursor.Put(10, 5, " ", 0x10);
  EXPECT_EQ(platform::TranscriptRowLengths(cursor.data(), 3, 2),
            (std::vector<int>{0, 0, 0, 0, 0, 11}));
  EXPECT_EQ(platform::TranscriptRowLengths(cursor.data(), 3, 7),
            (std::vector<int>{0, 0, 0, 0, 0, 11, 0, 0}));
  EXPECT_EQ(platform::TranscriptRowLengths(Screen().data(), 0, 0).size(), 0u);
  EXPECT_TRUE(platform::RowShowsSomething(cursor.data(), 5));
  EXPECT_FALSE(platform::RowShowsSomething(cursor.data(), 4));
}

}  // namespace
