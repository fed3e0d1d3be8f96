// What the door sends a caller's ANSI-BBS client for the PC's screen: the
// code page's bytes, the PC's colours as ANSI with bold, only what changed.
#include "devices/door/door_ansi.h"

#include <gtest/gtest.h>

#include <string>

#include "text_screen.h"

namespace {

using platform::AnsiBbsWriter;

constexpr char kFirst[] = "\x1b[?25l\x1b[0m\x1b[2J";  // hidden cursor, cleared in black

struct Screen {
  uint8_t memory[platform::kTextMemorySize];
  Screen() {
    for (int cell = 0; cell < 2000; ++cell) memory[cell * 2] = ' ', memory[cell * 2 + 1] = 0x07;
  }
  Screen& Put(int column, int row, const std::string& text, uint8_t attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
      int cell = (row - 1) * 80 + column - 1 + static_cast<int>(i);
      memory[cell * 2] = static_cast<uint8_t>(text[i]);
      memory[cell * 2 + 1] = attribute;
    }
    return *this;
  }
};

std::string Hidden(AnsiBbsWriter& writer, const Screen& screen) {
  return writer.Frame(screen.memory, 0, 0, true);
}

TEST(DoorAnsi, PcColoursAsAnsiWithBoldForTheBrightOnes) {
  struct Case {
    uint8_t attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, ""},               // light grey on black: the state after the clear
      {0x01, "\x1b[34m"},       // blue: the PC counts blue-green-red, ANSI red-green-blue
      {0x04, "\x1b[31m"},       // red
      {0x06, "\x1b[33m"},       // brown
      {0x03, "\x1b[36m"},       // cyan
      {0x08, "\x1b[1;30m"},     // dark grey is bold black
      {0x0E, "\x1b[1;33m"},     // yellow
      {0x0F, "\x1b[1m"},        // white
      {0x3B, "\x1b[1;36;46m"},  // light cyan on cyan
      {0x19, "\x1b[1;34;44m"},  // light blue on blue
      {0x70, "\x1b[30;47m"},    // black on light grey
      {0x8C, "\x1b[1;5;31m"},   // blinking light red
  };
  for (const Case& test : cases) {
    AnsiBbsWriter writer;
    Screen screen;
    screen.Put(1, 1, "X", test.attribute);
    EXPECT_EQ(Hidden(writer, screen), std::string(kFirst) + "\x1b[H" + test.sgr + "X")
        << std::hex << int(test.attribute);
  }
}

TEST(DoorAnsi, CodePageBytesGoAsTheyAreButThoseAClientWouldObey) {
  AnsiBbsWriter writer;
  Screen screen;
  screen.Put(1, 1, "\xdb\xb0\xc4\x1e\x1f\x82\x1b\x0d\x07", 0x07);
  // After a control byte's picture the cursor is placed again: not every client shows one.
  EXPECT_EQ(Hidden(writer, screen), std::string(kFirst) +
                                        "\x1b[H\xdb\xb0\xc4\x1e\x1b[1;5H\x1f\x1b[1;6H\x82\x11"
                                        "\x1b[1;8H\x0e\x1b[1;9H\xf9");
}

TEST(DoorAnsi, OnlyChangedCellsAreSent) {
  AnsiBbsWriter writer;
  Screen screen;
  screen.Put(10, 5, "menu", 0x07);
  Hidden(writer, screen);
  EXPECT_EQ(Hidden(writer, screen), "");
  screen.Put(12, 5, "X", 0x07);
  EXPECT_EQ(Hidden(writer, screen), "\x1b[5;12HX");
  // The same letters in another colour, then in black on black: invisible,
  // so blanks are what the client must show.
  screen.Put(10, 5, "meXu", 0x0F);
  EXPECT_EQ(Hidden(writer, screen), "\x1b[5;10H\x1b[1mmeXu");
  screen.Put(10, 5, "meXu", 0x00);
  EXPECT_EQ(Hidden(writer, screen), "\x1b[5;10H    ");
  // Text drawn in black over blanks changes nothing the caller sees.
  screen.Put(10, 5, "meXu", 0x00);
  screen.Put(30, 9, "hidden", 0x00);
  EXPECT_EQ(Hidden(writer, screen), "");
}

TEST(DoorAnsi, MovesTakeTheShortestForm) {
  AnsiBbsWriter writer;
  Screen screen;
  Hidden(writer, screen);
  // A short gap of blanks is written over, a longer one jumped, the next row reached by CR LF.
  screen.Put(1, 3, "a", 0x07).Put(4, 3, "b", 0x07).Put(20, 3, "c", 0x07).Put(1, 4, "d", 0x07);
  EXPECT_EQ(Hidden(writer, screen), "\x1b[3Ha  b\x1b[15Cc\r\nd");
}

TEST(DoorAnsi, AFrameThatChangesMostOfTheScreenIsDrawnAfresh) {
  AnsiBbsWriter writer;
  Screen full;
  for (int row = 1; row <= 25; ++row) full.Put(1, row, std::string(80, '\xdb'), 0x03);
  Hidden(writer, full);
  Screen closing;
  closing.Put(1, 1, "Please send", 0x07);
  EXPECT_EQ(Hidden(writer, closing), "\x1b[0m\x1b[2J\x1b[HPlease send");
}

TEST(DoorAnsi, TheBottomRightCellIsNeverWritten) {
  AnsiBbsWriter writer;
  writer.SetRows(25);
  Screen screen;
  screen.Put(79, 25, "ab", 0x07);
  EXPECT_EQ(Hidden(writer, screen), std::string(kFirst) + "\x1b[25;79Ha");
}

TEST(DoorAnsi, TwentyFourRowsShowTheLowerOnesWhileRowTwentyFiveIsInUse) {
  AnsiBbsWriter writer;
  writer.SetRows(24);
  Screen screen;
  screen.Put(1, 1, "top", 0x07);
  EXPECT_EQ(Hidden(writer, screen), std::string(kFirst) + "\x1b[Htop");
  // Text on row 25: the client shows rows 2-25, drawn afresh.
  screen.Put(1, 25, "low", 0x07);
  EXPECT_EQ(Hidden(writer, screen), "\x1b[0m\x1b[2J\x1b[24Hlow");
  // Row 25 blank again and the cursor above it: rows 1-24 once more.
  screen.Put(1, 25, "   ", 0x07);
  EXPECT_EQ(Hidden(writer, screen), "\x1b[0m\x1b[2J\x1b[Htop");
  // The cursor on row 25 alone is enough.
  EXPECT_EQ(writer.Frame(screen.memory, 4, 24, false), "\x1b[0m\x1b[2J\x1b[24;5H\x1b[?25h");
}

// The text memory's record of what changed: the only cells looked at, by
// PC row, also where the client shows rows 2-25.
TEST(DoorAnsi, OnlyTheCellsTheTextMemoryMarksChangedAreLookedAt) {
  AnsiBbsWriter writer;
  writer.SetRows(24);
  Screen screen;
  screen.Put(1, 25, "low", 0x07);
  writer.Frame(screen.memory, 0, 24, true);
  platform::ChangedColumns changes[platform::kScreenRows];
  screen.Put(40, 25, "x", 0x07);  // marked
  changes[24] = {39, 40};
  screen.Put(1, 3, "y", 0x07);  // not marked: the record says nothing changed there
  EXPECT_EQ(writer.Frame(screen.memory, 0, 24, true, false, changes),
            "\x1b[36Cx");  // from after "low"
  // Without a record every cell is looked at.
  EXPECT_EQ(writer.Frame(screen.memory, 0, 24, true), "\x1b[2Hy");
}

// The menu's glow draws the current option again in another colour, the
// same letters: the text memory's marks are all the door gives the writer,
// and the caller's screen shows those letters already.
TEST(DoorAnsi, AColourOnlyChangeIsSent) {
  AnsiBbsWriter writer;
  platform::ResetVideo();
  testing_support::WriteText(28, 14, "member apply", 0x08);
  auto frame = [&writer] {
    const std::string sent =
        writer.Frame(platform::TextMemory, 0, 0, true, false, platform::TextChanges);
    platform::ForgetChanges();
    return sent;
  };
  EXPECT_EQ(frame(), std::string(kFirst) + "\x1b[15;29H\x1b[1;30mmember apply");
  testing_support::Recolour(28, 14, 12, 0x0F);
  // Dark grey is bold black: white keeps the bold and changes the colour alone.
  EXPECT_EQ(frame(), "\x1b[15;29H\x1b[37mmember apply");
  EXPECT_EQ(frame(), "");
}

TEST(DoorAnsi, AWindowResizedBetweenFramesIsDrawnAfreshAtMostOnce) {
  AnsiBbsWriter writer;
  writer.SetRows(25);
  Screen screen;
  screen.Put(1, 1, "top", 0x07);
  Hidden(writer, screen);
  // Back and forth between two frames: nothing to send.
  for (int toggle = 0; toggle < 40; ++toggle) writer.SetRows(24 + toggle % 2);
  EXPECT_EQ(Hidden(writer, screen), "");
  // A change that holds: one clear and the screen.
  for (int toggle = 0; toggle < 41; ++toggle) writer.SetRows(24 + toggle % 2);
  EXPECT_EQ(Hidden(writer, screen), "\x1b[0m\x1b[2J\x1b[Htop");
  EXPECT_EQ(Hidden(writer, screen), "");
}

TEST(DoorAnsi, TheCursorIsPlacedAndShownLast) {
  AnsiBbsWriter writer;
  writer.SetRows(25);
  Screen screen;
  screen.Put(2, 12, "Handle: ", 0x07);
  EXPECT_EQ(writer.Frame(screen.memory, 9, 11, false), "\x1b[0m\x1b[2J\x1b[12;2HHandle: \x1b[?25h");
  screen.Put(10, 12, "N", 0x07);
  EXPECT_EQ(writer.Frame(screen.memory, 10, 11, false), "N");
  EXPECT_EQ(writer.Frame(screen.memory, 10, 11, true), "\x1b[?25l");
}

// The board, or the caller's telnet saying the connection closed, writes on
// a line of its own after the door's last notice; after a screen the client
// is left where the screen put it.
TEST(DoorAnsi, TheConnectionIsGivenBackOnALineOfItsOwnAfterANotice) {
  AnsiBbsWriter writer;
  writer.SetRows(25);
  Screen screen;
  writer.Frame(screen.memory, 0, 0, true);
  EXPECT_EQ(writer.Restore(), "\x1b[0m\x1b[?25h");
  EXPECT_EQ(writer.Notice("Time is up."), "\x1b[0m\x1b[25H\x1b[KTime is up.\x1b[?25h");
  EXPECT_EQ(writer.Restore(), "\r\n\x1b[0m\x1b[?25h");
  writer.Notice("Time is up.");
  writer.Frame(screen.memory, 0, 0, true);
  EXPECT_EQ(writer.Restore(), "\x1b[0m\x1b[?25h");
}

}  // namespace
