// The program's frame: start, the main menu and the closing screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "forms/main.h"
#include "pc/text_memory.h"
#include "screen/screen_helpers.h"
#include "support.h"

namespace {

using platform::kDown;
using platform::kEnter;
using platform::kEsc;
using platform::kUp;
using platform::TestDevice;
using testing_support::AttributeAt;
using testing_support::ExpectFinishedRun;
using testing_support::FrameAt;
using testing_support::ReadFile;
using testing_support::RowText;
using testing_support::RunQuendal;
using testing_support::ScratchDirectory;
using testing_support::TextAt;
using testing_support::VisibleRow;

// Call this after the run has ended, since it reads the device's final screen. The screen helpers
// count rows and columns from 1, the cursor fields from 0: cursorRow 4 is the helpers' row 5, the
// first empty row below the text.
void ExpectClosingScreen(const TestDevice& device) {
  const uint8_t* screen = device.FinalScreen().screen.data();
  EXPECT_EQ(VisibleRow(screen, 1),
            "Please send QUENDAL.TXT to the group at one of the addresses below.");
  // The mask keeps the foreground colour, so background and blink bits don't matter here.
  EXPECT_EQ(AttributeAt(screen, 1, 1) & 0x0F, 7);
  EXPECT_EQ(VisibleRow(screen, 2), "");
  EXPECT_EQ(RowText(screen, 3).substr(0, 5 + ContactLines[0].size() - 5),
            std::string(ContactLines[0]));
  EXPECT_EQ(RowText(screen, 4).substr(0, ContactLines[1].size()), std::string(ContactLines[1]));
  // The first contact line starts with five blanks, so its text begins at column 6, where the next
  // check reads the whole attribute: bright white on black.
  EXPECT_EQ(TextAt(screen, 1, 3, 5), "     ");
  EXPECT_EQ(AttributeAt(screen, 6, 3), 0x0F);
  EXPECT_EQ(AttributeAt(screen, 6, 4), 0x0F);
  for (int row = 5; row <= 25; ++row) EXPECT_EQ(VisibleRow(screen, row), "") << row;
  EXPECT_EQ(device.FinalScreen().cursorRow, 4);
  EXPECT_EQ(device.FinalScreen().cursorColumn, 0);
  EXPECT_FALSE(device.FinalScreen().cursorHidden);
  EXPECT_EQ(platform::Video.cursorStart, 14);  // a VGA's 16-line font: underline on 14-15
  EXPECT_EQ(platform::Video.cursorEnd, 15);
}

TEST(MainMenu, EscAndExitBothGiveTheClosingScreenAndAddNothing) {
  for (bool viaExit : {false, true}) {
    ScratchDirectory scratch;
    // The stored text already ends in a line break, and it must come back byte for byte after
    // either way out.
    testing_support::WriteFile("QUENDAL.TXT", "stored\r\n");
    TestDevice device;
    if (viaExit) {
      // Two Downs already reach the exit option, so the third must stay on it. If the choice
      // wrapped round to the first option, Enter would start an application instead.
      device.After(200).Press(kDown).Press(kDown).Press(kDown).After(200).Press(kEnter);
    } else {
      device.After(200).Press(kEsc);
    }
    ExpectFinishedRun(RunQuendal(device), device);
    ExpectClosingScreen(device);
    EXPECT_EQ(ReadFile("QUENDAL.TXT"), "stored\r\n");
  }
}

// The pauses add up: Down comes at 1000 ms, both Ups at 2000 and Esc at 3000. The frames looked up
// at 150, 1500 and 2500 ms therefore lie between the keys, and a changed pause means changed
// lookup times.
TEST(MainMenu, ShowsThePictureWithOnlyTheCurrentOptionVisibleAndTheCursorHidden) {
  ScratchDirectory scratch;
  TestDevice device;
  device.RecordFrames(true);
  device.After(1000).Press(kDown).After(1000).Press(kUp).Press(kUp).After(1000).Press(kEsc);
  ExpectFinishedRun(RunQuendal(device), device);
  // The file is there even though the run answered nothing.
  EXPECT_TRUE(std::filesystem::exists("QUENDAL.TXT"));

  // At 120 ms the first option is at its brightest.
  const auto& first = FrameAt(device, 150);
  EXPECT_TRUE(first.cursorHidden);
  EXPECT_EQ(TextAt(first.screen.data(), 26, 15, 18), "\xB3  member apply  \xB3");
  EXPECT_EQ(AttributeAt(first.screen.data(), 27, 15), 0x0F);
  // The second option's text must not show here: an option that isn't current has foreground 0, as
  // the last check of this test confirms.
  EXPECT_EQ(VisibleRow(first.screen.data(), 16),
            "                  cursor \xB3                \xB3");
  EXPECT_EQ(VisibleRow(first.screen.data(), 17), std::string(25, ' ') + "\xB3                \xB3");
  for (int row = 1; row <= 18; ++row) {
    if (row == 15) continue;
    // MenuPicture holds two bytes a cell, the character first: row 2, column 3 is at (80 + 2) * 2
    // = 164. ASSERT stops at the first wrong cell, where EXPECT could report over a thousand.
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(TextAt(first.screen.data(), column, row, 1)[0],
                static_cast<char>(MenuPicture[((row - 1) * 80 + column - 1) * 2]));
    }
  }

  // After Down the second option glows and the first is gone from sight.
  const auto& second = FrameAt(device, 1500);
  EXPECT_EQ(VisibleRow(second.screen.data(), 15).substr(25), "\xB3                \xB3");
  EXPECT_EQ(TextAt(second.screen.data(), 27, 16, 16), "  distro apply  ");
  // Column 29 is the 'd' of "distro", after two blanks. The glow changes the colour with time, so
  // the check asks just for a foreground other than 0.
  EXPECT_NE(AttributeAt(second.screen.data(), 29, 16) & 0x0F, 0);
  // Up twice from the second goes back to the first, and no further.
  const auto& back = FrameAt(device, 2500);
  EXPECT_NE(AttributeAt(back.screen.data(), 29, 15) & 0x0F, 0);
  EXPECT_EQ(AttributeAt(back.screen.data(), 29, 16) & 0x0F, 0);
}

// The break skips the closing screen, which would have shown the cursor again, and ends the run
// with exit code 255.
TEST(MainMenu, ARunEndedByCtrlBreakAtTheMenuLeavesTheCursorHidden) {
  ScratchDirectory scratch;
  TestDevice device;
  device.After(500).Break();
  platform::ProcessResult result = RunQuendal(device);
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_TRUE(device.FinalScreen().cursorHidden);
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), "");
}

TEST(Start, AFailingOpenComesBeforeTheScreenIsTouched) {
  ScratchDirectory scratch;
  // A directory under the file's name makes the open fail, whatever rights the user running the
  // test has.
  std::filesystem::create_directory("QUENDAL.TXT");
  TestDevice device;
  device.RecordFrames(true);
  // Should the open succeed after all, this key ends the run at the menu rather than leaving it
  // without input.
  device.Press(kEsc);
  platform::ProcessResult result = RunQuendal(device);
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.report, "Runtime error 005 at OpenApplicationFile.\r\n");
  // This proves something because recording was turned on before the run.
  EXPECT_TRUE(device.Frames().empty());
  EXPECT_FALSE(device.FinalScreen().cursorHidden);
  EXPECT_EQ(VisibleRow(device.FinalScreen().screen.data(), 15), "");
}

// How a run ends decides what the device is asked at its end: the last
// picture stays in view after every end but a run-time error, whose report
// is what the user must see.
TEST(RunEnd, EveryEndButARunTimeErrorLeavesTheLastPictureInView) {
  // The lambdas capture nothing, so they convert to the plain function pointer in stop.
  const struct {
    const char* end;
    void (*stop)();
    bool showFinalScreen;
  } cases[] = {
      {"Halt", [] { platform::Halt(0); }, true},
      {"Ctrl-Break", [] { platform::StopOnBreak(); }, true},
      {"a signal", [] { platform::StopOnSignal(15); }, true},
      {"a run-time error", [] { platform::RunError(101, "CloseApplicationFile"); }, false},
  };
  for (const auto& test : cases) {
    TestDevice device;
    platform::RunProcess(device, [&] {
      platform::CharacterAt(0, 0) = 'x';
      test.stop();
    });
    // Comparing whole vectors checks the count as well: the device must be closed exactly once,
    // with this value. The braces make a vector of one element, not one of that size.
    EXPECT_EQ(device.Closes(), std::vector<bool>{test.showFinalScreen}) << test.end;
  }
}

// The run-time error case again, this time through the whole program instead of a direct call to
// RunError.
TEST(RunEnd, AFailingOpenAtStartAsksForTheScreenAsItWasFound) {
  ScratchDirectory scratch;
  std::filesystem::create_directory("QUENDAL.TXT");
  TestDevice device;
  device.Press(kEsc);
  EXPECT_EQ(RunQuendal(device).exitCode, 5);
  EXPECT_EQ(device.Closes(), std::vector<bool>{false});
}

// Esc at the menu is a normal end, so the one close must ask for the final picture to stay.
TEST(RunEnd, TheClosingScreenIsLeftInView) {
  ScratchDirectory scratch;
  TestDevice device;
  device.After(500).Press(kEsc);
  ExpectFinishedRun(RunQuendal(device), device);
  EXPECT_EQ(device.Closes(), std::vector<bool>{true});
}

}  // namespace
