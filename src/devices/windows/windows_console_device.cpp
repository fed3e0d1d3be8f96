#include "devices/windows/windows_console_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devices/windows/windows_control.h"
#include "devices/windows/windows_keys.h"
#include "devices/windows/windows_own_console.h"
#include "pc/cp437.h"

namespace platform {
namespace {

static_assert(console_state::kLeftAlt == LEFT_ALT_PRESSED &&
              console_state::kRightAlt == RIGHT_ALT_PRESSED &&
              console_state::kLeftCtrl == LEFT_CTRL_PRESSED &&
              console_state::kRightCtrl == RIGHT_CTRL_PRESSED &&
              console_state::kShift == SHIFT_PRESSED && console_state::kEnhanced == ENHANCED_KEY);
static_assert(console_control::kCtrlC == CTRL_C_EVENT &&
              console_control::kCtrlBreak == CTRL_BREAK_EVENT &&
              console_control::kClose == CTRL_CLOSE_EVENT &&
              console_control::kLogoff == CTRL_LOGOFF_EVENT &&
              console_control::kShutdown == CTRL_SHUTDOWN_EVENT);

// For giving the console back from a crash: what the program started with.
HANDLE emergencyInput = INVALID_HANDLE_VALUE;
HANDLE emergencyOutput = INVALID_HANDLE_VALUE;
DWORD emergencyInputMode = 0;

void RestoreInEmergency() {
  if (emergencyOutput == INVALID_HANDLE_VALUE) return;
  SetConsoleActiveScreenBuffer(emergencyOutput);
  SetConsoleMode(emergencyInput, emergencyInputMode);
  emergencyOutput = INVALID_HANDLE_VALUE;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  RestoreInEmergency();
  return EXCEPTION_CONTINUE_SEARCH;
}

bool WindowSize(HANDLE buffer, int& width, int& height) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(buffer, &info)) return false;
  width = info.srWindow.Right - info.srWindow.Left + 1;
  height = info.srWindow.Bottom - info.srWindow.Top + 1;
  return true;
}

// Started by a double-click, the program has a console of its own, whose
// window it sets to the PC's 80 x 25 where the console lets it (the classic
// console does; a terminal application keeps its own size).
void AskFor80x25(HANDLE output) {
  if (!OwnsItsConsole()) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return;
  // The window must always fit inside the buffer: it shrinks first, then the
  // buffer takes the width, then the window grows to the whole screen.
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
  SMALL_RECT smaller{0, 0, static_cast<SHORT>(std::min(width, kScreenColumns) - 1),
                     static_cast<SHORT>(std::min(height, kScreenRows) - 1)};
  SetConsoleWindowInfo(output, TRUE, &smaller);
  SetConsoleScreenBufferSize(output,
                             COORD{kScreenColumns, std::max<SHORT>(info.dwSize.Y, kScreenRows)});
  SMALL_RECT window{0, 0, kScreenColumns - 1, kScreenRows - 1};
  SetConsoleWindowInfo(output, TRUE, &window);
}

// The standard handle when it is the console (wine's console sets its
// terminal's modes only for that one), otherwise the console itself, so that
// redirected standard handles still leave the program its screen and keys.
HANDLE OpenConsole(DWORD standard, const wchar_t* name) {
  HANDLE handle = GetStdHandle(standard);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
      return copy;
    }
  }
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

int CharacterHeight() {
  Registers registers;
  registers.ax = 0x1130;
  VideoInterrupt(registers);
  if (registers.cx != 0) return registers.cx;
  return Video.cursorEnd >= 8 ? 14 : 8;
}

CHAR_INFO CellAt(const std::array<uint8_t, kTextMemorySize>& cells, int column, int row) {
  const int at = (row * kScreenColumns + column) * 2;
  CHAR_INFO cell;
  cell.Char.UnicodeChar = static_cast<WCHAR>(GlyphOf(cells[at]));
  // The console cannot blink: bit 7 would brighten the background instead.
  cell.Attributes = cells[at + 1] & 0x7F;
  return cell;
}

}  // namespace

int CursorPercent(int start, int end, int height) {
  if (height <= 0) return 100;
  const int lines = std::clamp(end, 0, height - 1) - std::clamp(start, 0, height - 1) + 1;
  if (lines <= 0) return 100;  // a wrapped shape fills the whole cell on the PC too
  return std::clamp((lines * 100 + height - 1) / height, 1, 100);
}

ChangedSpan ChangedCells(const uint8_t* before, const uint8_t* now, int row) {
  const uint8_t* was = before + row * kScreenColumns * 2;
  const uint8_t* is = now + row * kScreenColumns * 2;
  ChangedSpan span{0, kScreenColumns - 1};
  while (span.first <= span.last &&
         std::memcmp(was + span.first * 2, is + span.first * 2, 2) == 0) {
    ++span.first;
  }
  while (span.last >= span.first && std::memcmp(was + span.last * 2, is + span.last * 2, 2) == 0) {
    --span.last;
  }
  return span;
}

std::unique_ptr<WindowsConsoleDevice> WindowsConsoleDevice::Open(std::string& error) {
  HANDLE input = OpenConsole(STD_INPUT_HANDLE, L"CONIN$");
  HANDLE output = OpenConsole(STD_OUTPUT_HANDLE, L"CONOUT$");
  DWORD mode = 0;
  int width = 0, height = 0;
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(input, &mode) || !WindowSize(output, width, height)) {
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    error = "there is no console to run in; start it from a console window of at least 80 x 24";
    return nullptr;
  }
  AskFor80x25(output);
  WindowSize(output, width, height);
  if (!ShowsThePcScreen(width, height)) {
    CloseHandle(input);
    CloseHandle(output);
    error = "the console window is " + std::to_string(width) + " x " + std::to_string(height) +
            "; it needs at least 80 x 24: make it larger and start again";
    return nullptr;
  }
  std::unique_ptr<WindowsConsoleDevice> device(new WindowsConsoleDevice);
  device->input_ = input;
  device->output_ = output;
  device->inputMode_ = mode;
  device->width_ = width;
  device->height_ = height;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(output, &info)) device->originalAttributes_ = info.wAttributes;
  console_control::Install();
  return device;
}

WindowsConsoleDevice::~WindowsConsoleDevice() {
  Close(false);
}

void WindowsConsoleDevice::Start() {
  if (alternate_ != INVALID_HANDLE_VALUE || closed_) return;
  alternate_ =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (alternate_ == INVALID_HANDLE_VALUE) return;
  // No scroll-back while the program runs: the buffer is the window.
  SetConsoleScreenBufferSize(alternate_,
                             COORD{static_cast<SHORT>(width_), static_cast<SHORT>(height_)});
  // What the window shows now, read before anything else is active (on some
  // consoles the handle follows the active buffer).
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(output_, &info)) {
    SMALL_RECT window = info.srWindow;
    originalSize_ = COORD{static_cast<SHORT>(window.Right - window.Left + 1),
                          static_cast<SHORT>(window.Bottom - window.Top + 1)};
    original_.resize(static_cast<size_t>(originalSize_.X) * originalSize_.Y);
    if (!ReadConsoleOutputW(output_, original_.data(), originalSize_, COORD{0, 0}, &window)) {
      original_.clear();
    }
    // Cells never written may hold a NUL, which would draw nothing.
    for (CHAR_INFO& cell : original_) {
      if (cell.Char.UnicodeChar == 0) cell.Char.UnicodeChar = L' ';
    }
  }
  GetConsoleCursorInfo(output_, &originalCursor_);
  emergencyInput = input_;
  emergencyOutput = output_;
  emergencyInputMode = inputMode_;
  SetUnhandledExceptionFilter(OnCrash);
  std::atexit(RestoreInEmergency);
  SetConsoleActiveScreenBuffer(alternate_);
  // Keys one by one with their scan codes; Ctrl-C as a control event; window
  // size changes reported; no quick-edit selection that would stop the program.
  SetConsoleMode(input_, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  WindowSize(alternate_, width_, height_);
  repaint_ = true;
  ReadAvailable();
}

void WindowsConsoleDevice::WriteRow(int row, int first, int last) {
  CHAR_INFO cells[kScreenColumns];
  for (int column = first; column <= last; ++column) {
    cells[column - first] = CellAt(shown_, column, row);
  }
  const SHORT y = static_cast<SHORT>(row - firstRow_);
  SMALL_RECT area{static_cast<SHORT>(first), y, static_cast<SHORT>(last), y};
  WriteConsoleOutputW(alternate_, cells, COORD{static_cast<SHORT>(last - first + 1), 1},
                      COORD{0, 0}, &area);
}

void WindowsConsoleDevice::Repaint() {
  DWORD written = 0;
  const DWORD cells = static_cast<DWORD>(width_) * static_cast<DWORD>(height_);
  FillConsoleOutputCharacterW(alternate_, L' ', cells, COORD{0, 0}, &written);
  FillConsoleOutputAttribute(alternate_, 0x07, cells, COORD{0, 0}, &written);
  std::memcpy(shown_.data(), TextMemory, kTextMemorySize);
  const int rows = std::min(height_, kScreenRows);
  for (int row = firstRow_; row < firstRow_ + rows; ++row) WriteRow(row, 0, kScreenColumns - 1);
  cursorKnown_ = false;
}

void WindowsConsoleDevice::ShowTooSmall() {
  DWORD written = 0;
  const DWORD cells =
      static_cast<DWORD>(std::max(width_, 1)) * static_cast<DWORD>(std::max(height_, 1));
  FillConsoleOutputCharacterW(alternate_, L' ', cells, COORD{0, 0}, &written);
  FillConsoleOutputAttribute(alternate_, 0x07, cells, COORD{0, 0}, &written);
  std::wstring line = L"Make the window at least 80 x 24";
  if (static_cast<int>(line.size()) > width_) line.resize(std::max(width_, 0));
  const SHORT column = static_cast<SHORT>((width_ - static_cast<int>(line.size())) / 2);
  WriteConsoleOutputCharacterW(alternate_, line.data(), static_cast<DWORD>(line.size()),
                               COORD{column, static_cast<SHORT>(height_ / 2)}, &written);
  CONSOLE_CURSOR_INFO hidden{1, FALSE};
  SetConsoleCursorInfo(alternate_, &hidden);
  cursorKnown_ = false;
  repaint_ = true;
}

void WindowsConsoleDevice::TakeWindowSize() {
  resized_ = false;
  int width = 0, height = 0;
  if (!WindowSize(alternate_, width, height)) return;
  if (width != width_ || height != height_) repaint_ = true;
  width_ = width;
  height_ = height;
  // A window that grew keeps no scroll-back either.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(alternate_, &info) && info.dwSize.Y > height_) {
    SetConsoleScreenBufferSize(alternate_, COORD{info.dwSize.X, static_cast<SHORT>(height_)});
  }
}

void WindowsConsoleDevice::Present() {
  Start();
  if (alternate_ == INVALID_HANDLE_VALUE) return;
  if (resized_) TakeWindowSize();
  drawn_ = true;
  if (!ShowsThePcScreen(width_, height_)) {
    ShowTooSmall();
    return;
  }
  const int firstRow = view_.FirstShownRow(TextMemory, Video.cursorRow, height_);
  if (firstRow != firstRow_) repaint_ = true;
  firstRow_ = firstRow;
  if (repaint_) {
    repaint_ = false;
    Repaint();
  } else {
    const int rows = std::min(height_, kScreenRows);
    for (int row = firstRow_; row < firstRow_ + rows; ++row) {
      const ChangedSpan changed = ChangedCells(shown_.data(), TextMemory, row);
      if (changed.last < changed.first) continue;
      std::memcpy(shown_.data() + row * kScreenColumns * 2, TextMemory + row * kScreenColumns * 2,
                  kScreenColumns * 2);
      WriteRow(row, changed.first, changed.last);
    }
    std::memcpy(shown_.data(), TextMemory, kTextMemorySize);
  }

  CONSOLE_CURSOR_INFO cursor{
      static_cast<DWORD>(
          CursorPercent(Video.cursorStart & 0x1F, Video.cursorEnd & 0x1F, CharacterHeight())),
      CursorHidden() || Video.cursorRow < firstRow_ ? FALSE : TRUE};
  COORD position{static_cast<SHORT>(Video.cursorColumn),
                 static_cast<SHORT>(std::max(Video.cursorRow - firstRow_, 0))};
  if (!cursorKnown_ || cursor.bVisible != shownCursor_.bVisible ||
      cursor.dwSize != shownCursor_.dwSize) {
    SetConsoleCursorInfo(alternate_, &cursor);
  }
  if (cursor.bVisible && (!cursorKnown_ || position.X != shownCursorPosition_.X ||
                          position.Y != shownCursorPosition_.Y)) {
    SetConsoleCursorPosition(alternate_, position);
    shownCursorPosition_ = position;
  }
  shownCursor_ = cursor;
  cursorKnown_ = true;
}

void WindowsConsoleDevice::ReadAvailable() {
  // No more events than the keyboard buffer has room for keys, each event at
  // most one: the rest of a paste stays in the console's input buffer.
  while (keys_.Room() > 0) {
    // Peeking, unlike counting the events, has wine's console read its
    // terminal (which it puts in raw mode for that), so it is the one asked.
    INPUT_RECORD records[KeyboardBuffer::kKeys];
    DWORD waiting = 0, got = 0;
    const DWORD room = static_cast<DWORD>(keys_.Room());
    if (!PeekConsoleInputW(input_, records, room, &waiting) || waiting == 0) return;
    if (!ReadConsoleInputW(input_, records, waiting, &got) || got == 0) return;
    for (DWORD at = 0; at < got; ++at) {
      const INPUT_RECORD& record = records[at];
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        resized_ = true;
        continue;
      }
      if (record.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      ConsoleKeyEvent event{key.bKeyDown != FALSE, key.wVirtualKeyCode, key.wVirtualScanCode,
                            static_cast<char16_t>(key.uChar.UnicodeChar),
                            static_cast<uint32_t>(key.dwControlKeyState)};
      if (auto pc = PcKeyOfConsoleKey(event)) {
        // A held key comes once with its count: the repeats the buffer has
        // no room for are lost, as the PC's keyboard loses them (with a beep).
        for (int count = std::max<int>(key.wRepeatCount, 1); count > 0 && keys_.Push(*pc);) {
          --count;
        }
      }
    }
  }
}

std::optional<PcKey> WindowsConsoleDevice::PollKey() {
  Start();
  // Asleep through a repeated frame: whatever came, came in the next step.
  if (sleepingThrough_) return std::nullopt;
  ReadAvailable();
  return keys_.Pop();
}

std::optional<PcKey> WindowsConsoleDevice::WaitKey() {
  sleepingThrough_ = false;
  for (;;) {
    if (auto key = PollKey()) return key;
    if (PendingStop() != StopRequest::None) return std::nullopt;
    if (resized_) {
      Present();
      continue;
    }
    HANDLE waits[2] = {input_, static_cast<HANDLE>(console_control::WakeEvent())};
    WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  }
}

namespace {

// Sleeps until the time, which may have passed.
void SleepUntil(std::chrono::steady_clock::time_point end) {
  using namespace std::chrono;
  const auto left = ceil<milliseconds>(end - steady_clock::now()).count();
  if (left > 0) ::Sleep(static_cast<DWORD>(left));
}

}  // namespace

void WindowsConsoleDevice::Sleep(int milliseconds) {
  if (sleepingThrough_) {
    // The step after the repeated frame ends where it was due to end when
    // the sleep through began; only now is what came in it seen.
    sleepingThrough_ = false;
    SleepUntil(secondEnd_);
    return;
  }
  ::Sleep(static_cast<DWORD>(std::max(milliseconds, 0)));
}

void WindowsConsoleDevice::SleepBeforeRepeat(int milliseconds) {
  if (sleepingThrough_) {
    // Already in a step slept through: that one ends first.
    Sleep(milliseconds);
    return;
  }
  // One wait across both steps. A key, a stop or a resize that comes before
  // the first step's end wakes the device, which then waits that step out
  // as a pause does, for the program to act on at its end. What comes after
  // it, and the step itself when nothing came, is the next step's: its
  // frame is this one again, and what came in it (left in the console's
  // input buffer, or a stop) is kept from the program until the next Sleep.
  using namespace std::chrono;
  const auto step = milliseconds * 1ms;
  const auto firstEnd = steady_clock::now() + step;
  const auto secondEnd = firstEnd + step;
  Start();
  while (steady_clock::now() < firstEnd) {
    ReadAvailable();
    if (!keys_.Empty() || resized_ || console_control::Pending() != StopRequest::None) {
      SleepUntil(firstEnd);
      return;
    }
    const auto left = ceil<std::chrono::milliseconds>(secondEnd - steady_clock::now()).count();
    HANDLE waits[2] = {input_, static_cast<HANDLE>(console_control::WakeEvent())};
    WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(std::max<long long>(left, 0)));
  }
  sleepingThrough_ = true;
  secondEnd_ = secondEnd;
  SleepUntil(secondEnd_);
}

Stop WindowsConsoleDevice::PendingStop() {
  if (sleepingThrough_) return {};
  const StopRequest request = console_control::Pending();
  return {request, request == StopRequest::Terminate ? console_control::kTerminateSignal : 0};
}

void WindowsConsoleDevice::DropTypeahead() {
  keys_.Clear();
  FlushConsoleInputBuffer(input_);
}

void WindowsConsoleDevice::ShowWaiting(std::string_view text) {
  // Over the picture as it is, in light grey on the window's last row; the
  // next frame repaints it all. It is no picture of the program's: a run that
  // ends before its first frame leaves no transcript of it.
  const bool drawn = drawn_;
  Present();
  drawn_ = drawn;
  if (alternate_ == INVALID_HANDLE_VALUE || !ShowsThePcScreen(width_, height_)) {
    return;
  }
  std::wstring line(text.begin(), text.end());
  line.resize(static_cast<size_t>(width_), L' ');
  const COORD start{0, static_cast<SHORT>(height_ - 1)};
  DWORD written = 0;
  WriteConsoleOutputCharacterW(alternate_, line.data(), static_cast<DWORD>(line.size()), start,
                               &written);
  FillConsoleOutputAttribute(alternate_, 0x07, static_cast<DWORD>(line.size()), start, &written);
  repaint_ = true;
}

// The program drew on a screen buffer of its own, which is gone now: what it
// left on its screen is written once more where the command prompt goes on.
void WindowsConsoleDevice::WriteTranscript() {
  const std::vector<int> lengths =
      TranscriptRowLengths(shown_.data(), Video.cursorColumn, Video.cursorRow);
  CONSOLE_SCREEN_BUFFER_INFO info;
  int width = kScreenColumns;
  DWORD written = 0;
  if (GetConsoleScreenBufferInfo(output_, &info)) {
    width = info.dwSize.X;
    if (info.dwCursorPosition.X != 0) WriteConsoleW(output_, L"\r\n", 2, &written, nullptr);
  }
  for (int row = 0; row < static_cast<int>(lengths.size()); ++row) {
    const int end = lengths[row];
    for (int column = 0; column < end;) {
      const WORD attribute = CellAt(shown_, column, row).Attributes;
      std::wstring run;
      for (; column < end && CellAt(shown_, column, row).Attributes == attribute; ++column) {
        run += CellAt(shown_, column, row).Char.UnicodeChar;
      }
      SetConsoleTextAttribute(output_, attribute);
      WriteConsoleW(output_, run.data(), static_cast<DWORD>(run.size()), &written, nullptr);
    }
    SetConsoleTextAttribute(output_, originalAttributes_);
    // A row as wide as the window has already moved the cursor on.
    if (end < width) WriteConsoleW(output_, L"\r\n", 2, &written, nullptr);
  }
}

// Some consoles (wine's on a terminal) do not draw a buffer that becomes
// active again: the program's own buffer shows the original's cells, as they
// were at the start, before it goes.
void WindowsConsoleDevice::ShowOriginalAgain() {
  if (original_.empty()) return;
  SMALL_RECT area{0, 0, static_cast<SHORT>(originalSize_.X - 1),
                  static_cast<SHORT>(originalSize_.Y - 1)};
  WriteConsoleOutputW(alternate_, original_.data(), originalSize_, COORD{0, 0}, &area);
}

void WindowsConsoleDevice::Close(bool showFinalScreen) {
  sleepingThrough_ = false;
  if (closed_) return;
  closed_ = true;
  if (alternate_ != INVALID_HANDLE_VALUE) {
    ShowOriginalAgain();
    // The console the user returns to gets its own cursor back also when the
    // run stopped with the PC's hidden (Ctrl-C): wine's console on a terminal
    // leaves the terminal's cursor as the buffer last active asked.
    SetConsoleCursorInfo(alternate_, &originalCursor_);
    SetConsoleActiveScreenBuffer(output_);
    CloseHandle(alternate_);
    alternate_ = INVALID_HANDLE_VALUE;
    SetConsoleMode(input_, inputMode_);
    emergencyOutput = INVALID_HANDLE_VALUE;
    if (showFinalScreen && drawn_) {
      std::memcpy(shown_.data(), TextMemory, kTextMemorySize);
      WriteTranscript();
    }
    SetConsoleTextAttribute(output_, originalAttributes_);
  }
  console_control::Uninstall();
  CloseHandle(input_);
  CloseHandle(output_);
  input_ = output_ = INVALID_HANDLE_VALUE;
  console_control::Finished();
}

}  // namespace platform
