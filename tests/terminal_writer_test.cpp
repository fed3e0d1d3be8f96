// What the writer sends a terminal: only what changed, in few bytes, and
// never more than the terminal can take.
#include "platform/terminal_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using platform::ColorDepth;
using platform::TerminalStrings;
using platform::TerminalWriter;

// ANSI sequences written so that a test can read them.
TerminalStrings Readable() {
  TerminalStrings strings;
  strings.moveTo = [](int row, int column) {
    return "<" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + ">";
  };
  strings.foreground = [](int color) { return "{f" + std::to_string(color) + "}"; };
  strings.background = [](int color) { return "{b" + std::to_string(color) + "}"; };
  strings.reset = "{0}";
  strings.bold = "{bold}";
  strings.reverse = "{rev}";
  strings.clear = "{clear}";
  strings.hideCursor = "{hide}";
  strings.showCursor = "{show}";
  return strings;
}

struct Screen {
  uint8_t memory[platform::kTextMemorySize];
  Screen() {
    for (int cell = 0; cell < 2000; ++cell) memory[cell * 2] = ' ', memory[cell * 2 + 1] = 0x07;
  }
  void Put(int column, int row, const std::string& text, uint8_t attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
      int cell = (row - 1) * 80 + column - 1 + static_cast<int>(i);
      memory[cell * 2] = static_cast<uint8_t>(text[i]);
      memory[cell * 2 + 1] = attribute;
    }
  }
};

TEST(TerminalWriter, FirstClearsInBlackThenSendsOnlyTheVisibleCells) {
  TerminalWriter writer(Readable(), ColorDepth::Sixteen);
  Screen screen;
  screen.Put(3, 2, "Hi", 0x0F);
  screen.Put(10, 2, "hidden", 0x00);  // black on black
  EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false),
            "{hide}{0}{b0}{clear}<2;3>{f15}Hi");
  // Nothing changed, nothing sent; the same text in another colour, the colour alone.
  EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false), "");
  screen.Put(3, 2, "Hi", 0x08);
  EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false), "<2;3>{f8}Hi");
}

TEST(TerminalWriter, AShimmerFrameIsOneMoveOneColourAndTheVisibleText) {
  TerminalWriter writer(Readable(), ColorDepth::Sixteen);
  Screen screen;
  screen.Put(27, 15, "  member apply  ", 0x08);
  writer.Frame(screen.memory, 0, 0, true, 80, 25, false);
  screen.Put(27, 15, "  member apply  ", 0x07);
  // The blank between the words is written over rather than jumped.
  EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false), "<15;29>{f7}member apply");
  // Left in foreground 0: it is wiped with blanks in the black it already has.
  screen.Put(27, 15, "  member apply  ", 0x00);
  EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false),
            "<15;29>" + std::string(12, ' '));
}

TEST(TerminalWriter, BlanksNeedNoForegroundButFullBlocksKeepTheirBackground) {
  TerminalWriter writer(Readable(), ColorDepth::Sixteen);
  Screen screen;
  screen.Put(1, 1, "\xDB \xDB", 0x3B);  // full blocks and a blank on cyan
  EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false),
            "{hide}{0}{b0}{clear}{f14}{b6}\xE2\x96\x88 \xE2\x96\x88");
}

TEST(TerminalWriter, ClipsToASmallTerminalAndRedrawsAllWhenItGrows) {
  TerminalWriter writer(Readable(), ColorDepth::Sixteen);
  Screen screen;
  screen.Put(1, 1, "left", 0x07);
  screen.Put(78, 1, "end", 0x07);
  screen.Put(1, 25, "bottom", 0x07);
  EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 60, 20, false), "{hide}{0}{b0}{clear}{f7}left");
  std::string grown = writer.Frame(screen.memory, 0, 0, true, 80, 25, false);
  EXPECT_NE(grown.find("{clear}"), std::string::npos);
  EXPECT_NE(grown.find("<1;78>end"), std::string::npos);
  EXPECT_NE(grown.find("<25;1>bottom"), std::string::npos);
}

TEST(TerminalWriter, LeavesTheBottomRightCellAloneWhereWritingItWouldScroll) {
  TerminalStrings strings = Readable();
  strings.delayedWrap = false;
  TerminalWriter writer(strings, ColorDepth::Sixteen);
  Screen screen;
  screen.Put(79, 25, "ab", 0x07);
  EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false),
            "{hide}{0}{b0}{clear}<25;79>{f7}a");
}

TEST(TerminalWriter, WithoutBackgroundEraseBlanksArePaintedOneByOne) {
  TerminalStrings strings = Readable();
  strings.backgroundErase = false;
  TerminalWriter writer(strings, ColorDepth::Sixteen);
  Screen screen;
  std::string frame = writer.Frame(screen.memory, 0, 0, true, 80, 25, false);
  EXPECT_EQ(std::count(frame.begin(), frame.end(), ' '), 2000);
}

TEST(TerminalWriter, ShowsTheCursorWhereTheProgramLeftIt) {
  TerminalWriter writer(Readable(), ColorDepth::Monochrome);
  Screen screen;
  screen.Put(1, 1, "x", 0x70);  // black on light grey: reverse
  EXPECT_EQ(writer.Frame(screen.memory, 4, 2, false, 80, 25, false),
            "{0}{clear}{0}{rev}x<3;5>{show}");
  EXPECT_EQ(writer.Frame(screen.memory, 4, 2, true, 80, 25, false), "{hide}");
}

TEST(TerminalWriter, TranscriptKeepsTheRowsDownToTheCursorInTheirColours) {
  TerminalWriter writer(Readable(), ColorDepth::Sixteen);
  Screen screen;
  screen.Put(1, 1, "Send it.", 0x07);
  screen.Put(6, 3, "a@b", 0x0F);
  screen.Put(70, 20, "x", 0x00);  // hidden: nothing to see there
  EXPECT_EQ(writer.Transcript(screen.memory, 0, 4),
            "{0}{f7}{b0}Send it.{0}\r\n{0}\r\n{0}{b0}     {f15}a@b{0}\r\n{0}\r\n");
  // A row with something to see below the cursor is kept too.
  screen.Put(1, 10, "^C", 0x1F);
  std::string longer = writer.Transcript(screen.memory, 0, 4);
  EXPECT_EQ(std::count(longer.begin(), longer.end(), '\n'), 10);
}

}  // namespace
