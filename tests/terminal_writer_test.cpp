// What the writer sends a terminal: only what changed, in few bytes, and
// never more than the terminal can take.
#include "devices/terminal/terminal_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "screen/console.h"
#include "support.h"
#include "text_screen.h"

namespace {

using platform::ColorDepth;
using platform::TerminalStrings;
using platform::TerminalWriter;

// ANSI sequences written so that a test can read them.
TerminalStrings Readable() {
  // No two of these strings are alike and none holds a blank, so an expected frame shows exactly
  // which string was sent and a count of blanks counts cells only.
  TerminalStrings strings;
  // The writer passes rows and columns from 0 and terminals count from 1: moveTo(1, 2) reads
  // <2;3>.
  strings.moveTo = [](int row, int column) {
    return std::string("<")
        .append(std::to_string(row + 1))
        .append(";")
        .append(std::to_string(column + 1))
        .append(">");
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

// A text screen of 80 by 25 cells, two bytes a cell: the character, then its attribute. It starts
// as light grey blanks on black, which look the same as a screen cleared in black.
struct Screen {
  uint8_t memory[platform::kTextMemorySize];
  Screen() {
    for (int cell = 0; cell < 2000; ++cell) memory[cell * 2] = ' ', memory[cell * 2 + 1] = 0x07;
  }
  // Column and row count from 1. The text has to fit in the 2000 cells; past column 80 it runs on
  // into the next row.
  void Put(int column, int row, const std::string& text, uint8_t attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
      // For column 3 of row 2 this gives cell 80 + 2 = 82, whose bytes are 164 and 165.
      int cell = (row - 1) * 80 + column - 1 + static_cast<int>(i);
      memory[cell * 2] = static_cast<uint8_t>(text[i]);
      memory[cell * 2 + 1] = attribute;
    }
  }
};

// The writer remembers what the terminal shows, so the order of the frames matters: the first one
// clears, and later ones send the difference from the frame before.
TEST(TerminalWriter, FirstClearsInBlackThenSendsOnlyTheVisibleCells) {
  TerminalWriter writer(Readable(), ColorDepth::Sixteen);
  Screen screen;
  screen.Put(3, 2, "Hi", 0x0F);
  screen.Put(10, 2, "hidden", 0x00);  // black on black
  // The arguments after the memory are the cursor's column and row from 0, whether it is hidden,
  // the terminal's columns and rows, and whether to draw everything again. The black background
  // set for the clear is still in use at the text, so it is not sent twice.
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
  // The two blanks on either side change their attribute as well, but a blank looks the same in
  // any foreground. The output therefore starts at the m, in column 27 + 2 = 29.
  screen.Put(27, 15, "  member apply  ", 0x07);
  // The blank between the words is written over rather than jumped.
  EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false), "<15;29>{f7}member apply");
  // Left in foreground 0: it is wiped with blanks in the black it already has.
  screen.Put(27, 15, "  member apply  ", 0x00);
  EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false),
            "<15;29>" + std::string(12, ' '));
}

TEST(TerminalWriter, BlanksNeedNoForegroundButEveryCellItsBackground) {
  TerminalWriter writer(Readable(), ColorDepth::Sixteen);
  Screen screen;
  // Attribute 0x3B is foreground 11 on background 3, which ANSI numbers 14 and 6. The clear leaves
  // the cursor in the first cell, so no move is expected.
  screen.Put(1, 1, "\xDB \xDB", 0x3B);  // full blocks and a blank on cyan
  EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false),
            "{hide}{0}{b0}{clear}{f14}{b6}\xE2\x96\x88 \xE2\x96\x88");
}

// Row moves whose lengths make each way of moving the cheapest somewhere.
TerminalStrings WithRowMoves() {
  // Moves are compared by their length in bytes. From column 11 to 16, [+5] takes 4 bytes, while
  // [c16] and five blanks take 5 and <5;16> takes 6. Changing the length of a string here can
  // change which move the tests expect.
  TerminalStrings strings = Readable();
  strings.moveToColumn = [](int column) { return "[c" + std::to_string(column + 1) + "]"; };
  strings.moveRight = [](int count) { return "[+" + std::to_string(count) + "]"; };
  strings.moveLeft = [](int count) { return "[-" + std::to_string(count) + "]"; };
  strings.right = "[R]";
  strings.left = "\b";
  strings.carriageReturn = "\r";
  return strings;
}

// The first frame puts the cursor in place and the second changes one cell of the same row, so
// what stands between {hide} and the colour is the move alone.
TEST(TerminalWriter, MovesTheCheapestWayTheTerminalOffers) {
  struct Case {
    const char* what;
    int column;  // 1-based, on row 5; the cursor stands at column 11
    bool text;   // columns 11-19 hold grey text rather than blanks
    const char* move;
  } cases[] = {
      {"already there", 11, false, ""},
      {"over one blank", 12, false, " "},
      {"over two blanks", 13, false, "  "},
      {"one right over text in another colour", 12, true, "[R]"},
      {"right by a count", 16, false, "[+5]"},
      {"one left", 10, false, "\b"},
      {"two left, one byte each", 9, false, "\b\b"},
      {"to the first column", 1, false, "\r"},
      {"to a column", 70, false, "[c70]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new writer for each case, since one that has drawn before would remember the previous
    // case's screen, cursor and colour.
    TerminalWriter writer(WithRowMoves(), ColorDepth::Sixteen);
    Screen screen;
    screen.Put(10, 5, "x", 0x0F);
    // Grey text cannot be written over while yellow is in use without a change of colour, so the 3
    // bytes of [R] win over repeating the character.
    if (c.text) screen.Put(11, 5, "ggggggggg", 0x07);
    screen.Put(1, 6, "z", 0x0E);  // leaves yellow the colour in use
    // The cursor is shown here, at column 10 and row 4 from 0, which brings it back from row 6 to
    // column 11 of row 5. Hiding it in the next frame is what puts {hide} first there.
    writer.Frame(screen.memory, 10, 4, false, 80, 25, false);
    screen.Put(c.column, 5, "y", 0x0F);
    EXPECT_EQ(writer.Frame(screen.memory, 10, 4, true, 80, 25, false),
              "{hide}" + std::string(c.move) + "{f15}y");
  }
  // Another row, or a cursor left waiting to wrap, takes the full move.
  TerminalWriter writer(WithRowMoves(), ColorDepth::Sixteen);
  Screen screen;
  // Writing column 80 leaves the cursor waiting to wrap, where terminals differ on what a relative
  // move does. So y goes by the full move, although one \b would be shorter.
  screen.Put(80, 5, "x", 0x0F);
  writer.Frame(screen.memory, 0, 0, true, 80, 25, false);
  screen.Put(79, 5, "y", 0x0F);
  screen.Put(3, 7, "z", 0x0F);
  EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false), "<5;79>y<7;3>z");
}

TEST(TerminalWriter, MovesBetweenRowsTheCheapestWayTheTerminalOffers) {
  struct Case {
    const char* what;
    int column, row;  // 1-based; the cursor stands at column 11 of row 5
    const char* move;
  } cases[] = {
      {"down one, same column", 11, 6, "[d1]"},
      {"up one, one string", 11, 4, "[u1]"},
      {"to a row, same column", 11, 2, "[rw2]"},
      {"to the next row's start", 1, 6, "[nl]"},
      {"home", 1, 1, "[H]"},
      {"elsewhere", 40, 12, "<12;40>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lengths again decide: [d1] beats [down1], [u1] beats [up by 1], and from row 5 to row 2
    // [rw2] takes 5 bytes against 6 for <2;11>. A change of both row and column takes one full
    // move, as [rw12][c40] would be 11 bytes against 7.
    TerminalStrings strings = WithRowMoves();
    strings.moveToRow = [](int row) { return "[rw" + std::to_string(row + 1) + "]"; };
    strings.moveDown = [](int count) { return "[d" + std::to_string(count) + "]"; };
    strings.moveUp = [](int count) { return "[up by " + std::to_string(count) + "]"; };
    strings.down = "[down1]";
    strings.up = "[u1]";
    strings.home = "[H]";
    strings.newLine = "[nl]";
    TerminalWriter writer(strings, ColorDepth::Sixteen);
    Screen screen;
    // White stays the colour in use after this, so y needs no colour and the expected frame holds
    // just the move.
    screen.Put(10, 5, "x", 0x0F);
    writer.Frame(screen.memory, 10, 4, false, 80, 25, false);
    screen.Put(c.column, c.row, "y", 0x0F);
    EXPECT_EQ(writer.Frame(screen.memory, 10, 4, true, 80, 25, false),
              "{hide}" + std::string(c.move) + "y");
  }
}

// The strings as xterm-256color has them: each an SGR sequence of its own.
TerminalStrings Sgr() {
  TerminalStrings strings = Readable();
  strings.foreground = [](int color) { return "\x1b[38;5;" + std::to_string(color) + "m"; };
  strings.background = [](int color) { return "\x1b[48;5;" + std::to_string(color) + "m"; };
  // Only the second part of the reset is an SGR sequence. When combined, its parameters grow from
  // none to 0;1;38;5;3 and so on, while the character set selection before it stays as it is.
  strings.reset = "\x1b(B\x1b[m";
  strings.bold = "\x1b[1m";
  strings.blink = "\x1b[5m";
  strings.clear = "{clear}";
  return strings;
}

// With eight colours a bright foreground is sent as bold. The reset before the bold also drops the
// colours, so both have to follow it, even one that had not changed. With the palette nothing
// needs a reset, and the two colours share one sequence.
TEST(TerminalWriter, OneSgrSequenceForAChangeOfStyleWhereTheTerminalTakesIt) {
  struct Case {
    const char* what;
    bool combined;
    ColorDepth depth;
    uint8_t attribute;
    const char* sent;  // after the first frame's clear
  } cases[] = {
      {"the colours together", true, ColorDepth::Palette256, 0x3E, "\x1b[38;5;227;48;5;37mab"},
      {"bold after the reset, the colours with it", true, ColorDepth::Eight, 0x1E,
       "\x1b(B\x1b[0;1;38;5;3;48;5;4mab"},
      {"blink too", true, ColorDepth::Eight, 0x9E, "\x1b(B\x1b[0;1;5;38;5;3;48;5;4mab"},
      {"each string whole where the terminal's are not SGR", false, ColorDepth::Eight, 0x1E,
       "\x1b(B\x1b[m\x1b[1m\x1b[38;5;3m\x1b[48;5;4mab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalStrings strings = Sgr();
    strings.combinedSgr = c.combined;
    TerminalWriter writer(strings, c.depth);
    Screen screen;
    screen.Put(1, 1, "ab", c.attribute);
    // The first frame clears in black, and that reset and background are joined or kept apart by
    // the same rule as the text's style.
    const std::string opening =
        c.combined ? "{hide}\x1b(B\x1b[0;48;5;" : "{hide}\x1b(B\x1b[m\x1b[48;5;";
    // Black is entry 16 in the palette, because the writer keeps to the fixed entries from 16 up,
    // and plain 0 with eight colours.
    const std::string black = c.depth == ColorDepth::Palette256 ? "16" : "0";
    EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false),
              opening + black + "m{clear}" + c.sent);
  }
}

// The shorter form wins. Twenty x cost 10 bytes as x[19 more], but four would cost 9 that way
// against 4 written out. Erasing leaves the cursor where it was, so text after the blanks needs a
// jump: [X12][c13] is 10 bytes, no better than repeating the blank and better than writing twelve.
TEST(TerminalWriter, RepeatsAndErasesRunsWhereTheTerminalCanAndThatIsShorter) {
  struct Case {
    const char* what;
    bool repeat, erase;
    std::string before, after;  // row 3 from column 1, grey on blue; then
    const char* sent;           // what changes it
  } cases[] = {
      {"a run of one character", true, true, "", std::string(20, 'x'), "x[19 more]"},
      {"too short to be worth it", true, true, "", "xxxx", "xxxx"},
      {"a glyph of more than a byte is never repeated", true, true, "", std::string(4, '\xC4'),
       "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"},
      {"blanks erased where nothing follows on the row", true, true, std::string(30, 'x'),
       std::string(30, ' '), "[X30]"},
      {"blanks repeated where something follows", true, true, std::string(12, 'x') + "ab",
       std::string(12, ' ') + "cd", " [11 more]cd"},
      {"blanks erased and jumped where there is no REP", false, true, std::string(12, 'x') + "ab",
       std::string(12, ' ') + "cd", "[X12][c13]cd"},
      {"a terminal with neither", false, false, std::string(12, 'x'), std::string(12, ' '),
       "            "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalStrings strings = WithRowMoves();
    // The count is of further copies, after the one already written: a run of 20 asks for 19.
    if (c.repeat) strings.repeat = [](int count) { return "[" + std::to_string(count) + " more]"; };
    if (c.erase) strings.erase = [](int count) { return "[X" + std::to_string(count) + "]"; };
    TerminalWriter writer(strings, ColorDepth::Sixteen);
    Screen screen;
    // Leaves grey on blue in use, so the second frame of a case needs no colour strings, even
    // where row 3 was blank at first.
    screen.Put(1, 1, "z", 0x17);
    screen.Put(1, 3, c.before, 0x17);
    writer.Frame(screen.memory, 0, 0, true, 80, 25, false);
    screen.Put(1, 3, std::string(c.before.size(), ' '), 0x07);
    screen.Put(1, 3, c.after, 0x17);
    // The cursor stands after the last cell drawn: in row 1, or after the
    // old text of row 3.
    EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false),
              (c.before.empty() ? "<3;1>" : "\r") + std::string(c.sent));
  }
}

// Asks the terminal's strings for the same move or colour once only.
TEST(TerminalWriter, ExpandsEachStringOnce) {
  int expansions = 0;
  TerminalStrings strings = Readable();
  // Wraps a string function so that each call adds to the count. The original is held by value,
  // because the member it came from is then replaced by the wrapper.
  auto counted = [&expansions](std::function<std::string(int)> make) {
    return [&expansions, make](int value) {
      ++expansions;
      return make(value);
    };
  };
  strings.foreground = counted(strings.foreground);
  // A copy of the original: calling strings.moveTo from inside its own replacement would never
  // end.
  auto moveTo = strings.moveTo;
  strings.moveTo = [&expansions, moveTo](int row, int column) {
    ++expansions;
    return moveTo(row, column);
  };
  TerminalWriter writer(strings, ColorDepth::Sixteen);
  Screen screen;
  writer.Frame(screen.memory, 0, 0, true, 80, 25, false);
  // Eight steps in three colours. An expansion for each frame would push the count far over the 5
  // expected; results kept from earlier frames hold it there.
  const uint8_t shimmer[] = {8, 7, 15, 7, 8, 8, 7, 15};
  for (uint8_t color : shimmer) {
    screen.Put(29, 15, "member apply", color);
    writer.Frame(screen.memory, 0, 0, true, 80, 25, false);
  }
  // The moves to the two words (the blank between is written over), three colours.
  EXPECT_EQ(expansions, 5);
}

TEST(TerminalWriter, LooksOnlyAtTheColumnsMarkedChanged) {
  TerminalWriter writer(Readable(), ColorDepth::Sixteen);
  Screen screen;
  writer.Frame(screen.memory, 0, 0, true, 80, 25, false);
  platform::ChangedColumns changed[platform::kScreenRows];
  // Rows and columns count from 0 here, so this marks row 2 from column 5, where ab is put. The c
  // in column 9 lies beyond the marks.
  changed[1] = {4, 6};
  screen.Put(5, 2, "ab", 0x07);
  screen.Put(9, 2, "c", 0x07);  // outside the marks: taken as unchanged
  EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false, changed), "<2;5>{f7}ab");
  // A frame that draws everything looks everywhere.
  EXPECT_NE(writer.Frame(screen.memory, 0, 0, true, 80, 25, true, changed).find("ab  c"),
            std::string::npos);
}

// The menu's glow draws the current option again in another colour, the
// same letters: the text memory's marks are all the terminal device gives
// the writer, and the terminal shows those letters already.
TEST(TerminalWriter, AColourOnlyChangeIsSent) {
  TerminalWriter writer(Readable(), ColorDepth::Sixteen);
  // The text memory and its marks are shared by the whole program, so the test first puts them in
  // a known state.
  platform::ResetVideo();
  testing_support::WriteText(28, 14, "member apply", 0x08);
  auto frame = [&writer] {
    const std::string sent =
        writer.Frame(platform::TextMemory, 0, 0, true, 80, 25, false, platform::TextChanges);
    // The marks are dropped after the frame has used them. Dropped earlier, the change would never
    // be sent; kept, they would still name cells that are already up to date.
    platform::ForgetChanges();
    return sent;
  };
  EXPECT_EQ(frame(), "{hide}{0}{b0}{clear}<15;29>{f8}member apply");
  // Changes the attributes of the 12 cells and leaves their characters alone, so the frame depends
  // on a write of an attribute by itself being marked.
  testing_support::Recolour(28, 14, 12, 0x0F);
  EXPECT_EQ(frame(), "<15;29>{f15}member apply");
  EXPECT_EQ(frame(), "");
}

// Two writers beside the scripted device: one given the text memory's
// marks, one comparing every cell. Any write the marks miss shows as a
// frame that differs.
class MarksCheckingDevice : public platform::TestDevice {
 public:
  // Both writers must see the same frames from the start, since each compares with what it sent
  // before. The marks are forgotten once both are done, and then gather the writes up to the next
  // call.
  void Present() override {
    TestDevice::Present();
    const std::string& marked =
        byMarks_.Frame(platform::TextMemory, 0, 0, true, 80, 25, false, platform::TextChanges);
    EXPECT_EQ(marked, byScan_.Frame(platform::TextMemory, 0, 0, true, 80, 25, false))
        << "frame " << presented_;
    platform::ForgetChanges();
    ++presented_;
  }
  int presented_ = 0;

 private:
  TerminalWriter byMarks_{Readable(), ColorDepth::Sixteen};
  TerminalWriter byScan_{Readable(), ColorDepth::Sixteen};
};

TEST(TerminalWriter, TheTextMemoryMarksEveryWriteOfTheProgram) {
  {
    SCOPED_TRACE("a member application, with edits");
    testing_support::ScratchDirectory scratch;
    MarksCheckingDevice device;
    device.After(100).Press(platform::kEnter).After(100).Type("nick\bname").Press(platform::kEnter);
    device.After(100).Press(platform::kRight).After(100).Press(platform::kEnter);
    device.After(100).Press(platform::kDown).After(100).Press(platform::kEnter);
    // The literal is split after \x1b because f is a hex digit and would be taken into the escape.
    device.After(100)
        .Type(
            "a@b\x1b"
            "fido 2:240/1")
        .Press(platform::kEnter)
        .After(500);
    testing_support::RunQuendal(device);
    // These two checks keep the comparison from passing on a run that stopped early or hardly drew
    // anything.
    EXPECT_TRUE(device.ScriptFinished());
    EXPECT_GT(device.presented_, 5);
  }
  {
    SCOPED_TRACE("text that scrolls the screen");
    MarksCheckingDevice device;
    platform::RunProcess(device, [&device] {
      SetUpConsole();
      ClearScreen();
      // The first line goes in row 24, so the line feed after the second scrolls the screen once
      // and the one after the third scrolls it again. That takes the first line from row 24 to row
      // 22.
      PlaceCursor(1, 24);
      PutLine("bottom");
      PutLine("more");
      device.Present();
      PutLine("scrolled");
      device.Present();
      EXPECT_EQ(testing_support::TextAt(platform::TextMemory, 1, 22, 6), "bottom");
    });
    EXPECT_EQ(device.presented_, 2);
  }
}

TEST(TerminalWriter, ClipsToASmallTerminalAndRedrawsAllWhenItGrows) {
  TerminalWriter writer(Readable(), ColorDepth::Sixteen);
  Screen screen;
  screen.Put(1, 1, "left", 0x07);
  screen.Put(78, 1, "end", 0x07);
  screen.Put(1, 25, "bottom", 0x07);
  // Column 78 and row 25 lie outside 60 by 20, so those texts are left out. They must not be
  // remembered as shown, or they would be missing once the terminal grows.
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
  // The b falls in column 80 of row 25, the last cell, and is missing from the expected frame.
  screen.Put(79, 25, "ab", 0x07);
  EXPECT_EQ(writer.Frame(screen.memory, 0, 0, true, 80, 25, false),
            "{hide}{0}{b0}{clear}<25;79>{f7}a");
}

TEST(TerminalWriter, WithoutBackgroundEraseBlanksArePaintedOneByOne) {
  TerminalStrings strings = Readable();
  // Without background erase a clear may leave the terminal's own background, so the blanks are
  // written out: 80 times 25 is 2000.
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
  // Without colours the attribute comes down to reverse. The cursor is moved and shown after the
  // drawing, at column 4 and row 2 from 0, which is <3;5>.
  EXPECT_EQ(writer.Frame(screen.memory, 4, 2, false, 80, 25, false),
            "{0}{clear}{0}{rev}x<3;5>{show}");
  EXPECT_EQ(writer.Frame(screen.memory, 4, 2, true, 80, 25, false), "{hide}");
}

TEST(TerminalWriter, TranscriptKeepsTheRowsDownToTheCursorInTheirColours) {
  TerminalWriter writer(Readable(), ColorDepth::Sixteen);
  // A transcript is plain lines without cursor moves: blanks before the text are written out,
  // blanks after it are dropped, and a row with nothing to see is a reset and a line end.
  Screen screen;
  screen.Put(1, 1, "Send it.", 0x07);
  screen.Put(6, 3, "a@b", 0x0F);
  screen.Put(70, 20, "x", 0x00);  // hidden: nothing to see there
  EXPECT_EQ(writer.Transcript(screen.memory, 0, 4),
            "{0}{f7}{b0}Send it.{0}\r\n{0}\r\n{0}{b0}     {f15}a@b{0}\r\n{0}\r\n");
  // A row with something to see below the cursor is kept too.
  screen.Put(1, 10, "^C", 0x1F);
  // The text in row 10 makes the transcript reach that far, with the empty rows between as lines
  // of their own: ten line ends.
  std::string longer = writer.Transcript(screen.memory, 0, 4);
  EXPECT_EQ(std::count(longer.begin(), longer.end(), '\n'), 10);
}

}  // namespace
