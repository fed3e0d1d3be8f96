// The Windows console device's decisions and its control events, through
// the seams that need no console (wine gives a program without a terminal none).
#include <gtest/gtest.h>

#include <thread>

#include "platform/windows_console_device.h"
#include "platform/windows_control.h"

namespace {

namespace control = platform::console_control;
using platform::StopRequest;

TEST(WindowsConsole, CursorShapesBecomeSharesOfTheCell) {
  struct Case {
    int start, end, height, percent;
  } cases[] = {
      {14, 15, 16, 13},  // the closing screen's underline on a 16-line font
      {6, 7, 8, 25},     // on a colour graphics adapter
      {12, 13, 14, 15},  // monochrome
      {0, 15, 16, 100},  // a block
      {7, 3, 8, 100},    // start below end wraps into a full cell, as on the PC
  };
  for (const Case& test : cases) {
    EXPECT_EQ(platform::CursorPercent(test.start, test.end, test.height), test.percent)
        << test.start << "-" << test.end << " of " << test.height;
  }
}

TEST(WindowsConsole, AWindowOf24RowsShowsRow25OnlyWhileItIsInUse) {
  EXPECT_EQ(platform::FirstShownRow(25, 24, true), 0);
  EXPECT_EQ(platform::FirstShownRow(40, 24, false), 0);
  EXPECT_EQ(platform::FirstShownRow(24, 10, false), 0);
  EXPECT_EQ(platform::FirstShownRow(24, 24, false), 1);  // the cursor on row 25
  EXPECT_EQ(platform::FirstShownRow(24, 3, true), 1);    // new text on row 25
}

TEST(WindowsConsole, CtrlCAndCtrlBreakBothAskForABreak) {
  for (unsigned long event : {control::kCtrlC, control::kCtrlBreak}) {
    control::Install();
    EXPECT_EQ(control::Pending(), StopRequest::None);
    EXPECT_TRUE(control::HandleEvent(event, 0));
    EXPECT_EQ(control::Pending(), StopRequest::Break);
    control::Uninstall();
  }
  control::Install();
  EXPECT_FALSE(control::HandleEvent(99, 0));
  EXPECT_EQ(control::Pending(), StopRequest::None);
  control::Uninstall();
}

// Windows ends the process when the handler returns: the handler of a closed
// window holds on until the run has written its answers out.
TEST(WindowsConsole, TheClosedWindowWaitsForTheRunToFinish) {
  for (unsigned long event : {control::kClose, control::kLogoff, control::kShutdown}) {
    control::Install();
    bool handled = false;
    std::thread handler([&] { handled = control::HandleEvent(event, 60000); });
    // The program's wait wakes up and sees a request to end.
    ASSERT_EQ(WaitForSingleObject(static_cast<HANDLE>(control::WakeEvent()), 60000), WAIT_OBJECT_0);
    EXPECT_EQ(control::Pending(), StopRequest::Terminate);
    control::Finished();
    handler.join();
    EXPECT_TRUE(handled);
    control::Uninstall();
  }
}

TEST(WindowsConsole, TheClosedWindowGivesUpWaitingAtTheLimit) {
  control::Install();
  EXPECT_TRUE(control::HandleEvent(control::kClose, 1));
  EXPECT_EQ(control::Pending(), StopRequest::Terminate);
  control::Uninstall();
}

}  // namespace
