// The device for real runs on Windows: the console the program was started
// in, through the console API.
#pragma once

#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/device.h"
#include "pc/keyboard.h"
#include "pc/text_memory.h"
#include "pc/view.h"

namespace platform {

class WindowsConsoleDevice final : public Device {
 public:
  // Takes the console (CONIN$ and CONOUT$, so that standard output stays
  // free). Gives nothing, with the reason in error and the console untouched,
  // when there is none or its window is smaller than 80 x 24.
  static std::unique_ptr<WindowsConsoleDevice> Open(std::string& error);
  ~WindowsConsoleDevice() override;

  void Present() override;
  std::optional<PcKey> PollKey() override;
  std::optional<PcKey> WaitKey() override;
  void Sleep(int milliseconds) override;
  void SleepBeforeRepeat(int milliseconds) override;
  Stop PendingStop() override;
  void DropTypeahead() override;
  void ShowWaiting(std::string_view text) override;
  void Close(bool showFinalScreen) override;

 private:
  WindowsConsoleDevice() = default;
  void Start();
  void ReadAvailable();
  void TakeWindowSize();
  void Repaint();
  void ShowTooSmall();
  void WriteRow(int row, int first, int last);
  void WriteTranscript();
  void ShowOriginalAgain();

  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;     // the buffer the program was started on
  HANDLE alternate_ = INVALID_HANDLE_VALUE;  // the one it draws on while it runs
  DWORD inputMode_ = 0;
  WORD originalAttributes_ = 0x07;
  bool closed_ = false;
  bool drawn_ = false;
  bool repaint_ = true;
  bool resized_ = false;
  int width_ = 0, height_ = 0;
  int firstRow_ = 0;  // the screen row at the window's top (1 on a window of 24 rows)
  ShortScreenView view_;
  std::array<uint8_t, kTextMemorySize> shown_{};
  bool cursorKnown_ = false;
  CONSOLE_CURSOR_INFO shownCursor_{};
  COORD shownCursorPosition_{};
  KeyboardBuffer keys_;
  // Asleep through a step that repeats the frame, from the end of the step
  // before it until secondEnd_: what comes meanwhile waits for the next Sleep.
  bool sleepingThrough_ = false;
  std::chrono::steady_clock::time_point secondEnd_;
  std::vector<CHAR_INFO> original_;  // the window's cells when the program took it
  COORD originalSize_{};
  CONSOLE_CURSOR_INFO originalCursor_{25, TRUE};
};

// The cells of a row (0-based) that differ between two screens: first and
// last column, last before first when none do.
struct ChangedSpan {
  int first = 0, last = -1;
};
ChangedSpan ChangedCells(const uint8_t* before, const uint8_t* now, int row);

// How many percent of the cell's height the console's cursor fills for a
// cursor shape of the given scan lines, on a font of height lines.
int CursorPercent(int start, int end, int height);

}  // namespace platform
