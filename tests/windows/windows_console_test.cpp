// The Windows console device's decisions and its control events, through
// the seams that need no console (wine gives a program without a terminal none).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "devices/test/test_device.h"
#include "devices/windows/windows_console_device.h"
#include "devices/windows/windows_control.h"
#include "support.h"
#include "text_screen.h"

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

using Screen = testing_support::TextScreen;

TEST(WindowsConsole, OnlyTheChangedCellsOfARowAreWritten) {
  Screen before, now;
  before.Put(26, 14, "  member apply  ", 0x08);
  before.Put(26, 15, "  member apply  ", 0x08);
  now.Put(26, 14, "  distro apply  ", 0x08);
  now.Put(26, 15, "  member apply  ", 0x0F);  // the shimmer's next colour
  now.Put(79, 20, "x");
  platform::ChangedSpan span = platform::ChangedCells(before.cells.data(), now.cells.data(), 14);
  EXPECT_EQ(span.first, 28);
  EXPECT_EQ(span.last, 33);
  span = platform::ChangedCells(before.cells.data(), now.cells.data(), 15);
  EXPECT_EQ(span.first, 26);  // its spaces too: a cell is its character and its colour
  EXPECT_EQ(span.last, 41);
  span = platform::ChangedCells(before.cells.data(), now.cells.data(), 20);
  EXPECT_EQ(span.first, 79);
  EXPECT_EQ(span.last, 79);
  span = platform::ChangedCells(before.cells.data(), now.cells.data(), 3);
  EXPECT_LT(span.last, span.first);
}

// A console for the device to draw on. Under wine the test program has
// none, and AllocConsole wants a window to show it in; a child started
// without a window gets a console of its own, which the test then shares.
class BorrowedConsole {
 public:
  BorrowedConsole() {
    wchar_t command[] = L"cmd.exe /c pause";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &child_)) {
      return;
    }
    FreeConsole();
    // The child makes its console as it starts up.
    for (int tries = 0; tries < 200 && !attached_; ++tries) {
      attached_ = AttachConsole(child_.dwProcessId);
      if (!attached_) Sleep(50);
    }
  }
  ~BorrowedConsole() {
    if (attached_) FreeConsole();
    if (child_.hProcess == nullptr) return;
    TerminateProcess(child_.hProcess, 0);
    WaitForSingleObject(child_.hProcess, 10000);
    CloseHandle(child_.hProcess);
    CloseHandle(child_.hThread);
  }
  bool Attached() const { return attached_; }

  // The cells of the buffer the console shows, which the device draws on.
  std::vector<CHAR_INFO> Row(int row, int first, int count) {
    std::vector<CHAR_INFO> cells(static_cast<size_t>(count));
    HANDLE shown = Shown();
    SMALL_RECT area{static_cast<SHORT>(first), static_cast<SHORT>(row),
                    static_cast<SHORT>(first + count - 1), static_cast<SHORT>(row)};
    if (!ReadConsoleOutputW(shown, cells.data(), COORD{static_cast<SHORT>(count), 1}, COORD{0, 0},
                            &area)) {
      cells.clear();
    }
    CloseHandle(shown);
    return cells;
  }
  // Colours a cell behind the device's back: it stays until the device writes there.
  void Scribble(int column, int row, WORD attribute) {
    HANDLE shown = Shown();
    DWORD written = 0;
    WriteConsoleOutputAttribute(
        shown, &attribute, 1, COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)}, &written);
    CloseHandle(shown);
  }

 private:
  static HANDLE Shown() {
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  }

  PROCESS_INFORMATION child_{};
  bool attached_ = false;
};

// The menu's glow draws the current option again in another colour, the
// same letters: the console is written those cells in the new colour, and
// no cell the program left alone.
TEST(WindowsConsole, AColourOnlyChangeIsWritten) {
  BorrowedConsole console;
  ASSERT_TRUE(console.Attached()) << "no console to share";
  std::string error;
  auto device = platform::WindowsConsoleDevice::Open(error);
  ASSERT_TRUE(device) << error;
  platform::ResetVideo();
  const std::string option = "member apply";
  const int size = static_cast<int>(option.size());
  testing_support::WriteText(28, 14, option, 0x08);
  auto onConsole = [&] {
    std::string text;
    std::vector<WORD> attributes;
    for (const CHAR_INFO& cell : console.Row(14, 28, size)) {
      text += static_cast<char>(cell.Char.UnicodeChar);
      attributes.push_back(cell.Attributes);
    }
    return std::make_pair(text, attributes);
  };
  device->Present();
  EXPECT_EQ(onConsole(), std::make_pair(option, std::vector<WORD>(size, 0x08)));
  // Nothing changed: nothing is written, not even over these.
  console.Scribble(28, 14, 0x4E);
  console.Scribble(5, 3, 0x4E);
  device->Present();
  std::vector<WORD> scribbled(size, 0x08);
  scribbled[0] = 0x4E;
  EXPECT_EQ(onConsole(), std::make_pair(option, scribbled));
  testing_support::Recolour(28, 14, size, 0x0F);
  device->Present();
  EXPECT_EQ(onConsole(), std::make_pair(option, std::vector<WORD>(size, 0x0F)));
  ASSERT_EQ(console.Row(3, 5, 1).size(), 1u);
  EXPECT_EQ(console.Row(3, 5, 1)[0].Attributes, 0x4E);
  device->Close(false);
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
    HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool handled = false;
    std::thread handler([&] {
      handled = control::HandleEvent(event, 60000);
      SetEvent(returned);
    });
    // The program's wait wakes up and sees a request to end.
    ASSERT_EQ(WaitForSingleObject(static_cast<HANDLE>(control::WakeEvent()), 60000), WAIT_OBJECT_0);
    EXPECT_EQ(control::Pending(), StopRequest::Terminate);
    // A handler that returned now would let Windows end the run before its answers are out.
    EXPECT_EQ(WaitForSingleObject(returned, 500), static_cast<DWORD>(WAIT_TIMEOUT));
    control::Finished();
    handler.join();
    EXPECT_TRUE(handled);
    CloseHandle(returned);
    control::Uninstall();
  }
}

TEST(WindowsConsole, TheClosedWindowGivesUpWaitingAtTheLimit) {
  control::Install();
  EXPECT_TRUE(control::HandleEvent(control::kClose, 1));
  EXPECT_EQ(control::Pending(), StopRequest::Terminate);
  control::Uninstall();
}

// The program's side of a closed window, as the console device plays it: its
// stop comes from the control events, and closing the device ends the wait.
// The window is closed once the script has been typed.
class WindowClosingDevice : public platform::TestDevice {
 public:
  std::thread closer;
  std::string fileWhenWindowsEndsIt;

  platform::Stop PendingStop() override {
    if (ScriptFinished() && !closer.joinable()) {
      closer = std::thread([this] {
        control::HandleEvent(control::kClose, 60000);
        fileWhenWindowsEndsIt = testing_support::ReadFile("QUENDAL.TXT");
      });
      WaitForSingleObject(static_cast<HANDLE>(control::WakeEvent()), 60000);
    }
    StopRequest stop = control::Pending();
    if (stop != StopRequest::None) {
      return {stop, stop == StopRequest::Terminate ? control::kTerminateSignal : 0};
    }
    return TestDevice::PendingStop();
  }
  void Close(bool showFinalScreen) override {
    TestDevice::Close(showFinalScreen);
    control::Finished();
  }
};

TEST(WindowsConsole, AClosedWindowStillGetsTheAnswersGivenWrittenOut) {
  testing_support::ScratchDirectory scratch;
  control::Install();
  WindowClosingDevice device;
  device.Press(platform::kEnter).After(100).Type("Nomad\r");
  platform::ProcessResult result = testing_support::RunQuendal(device);
  device.closer.join();
  control::Uninstall();
  EXPECT_EQ(result.kind, platform::StopKind::Signal);
  EXPECT_EQ(device.fileWhenWindowsEndsIt, "Nomad wants to apply as:\r\n");
}

}  // namespace
