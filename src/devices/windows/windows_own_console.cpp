#include "devices/windows/windows_own_console.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "devices/windows/windows_keys.h"

namespace platform {

bool OwnsItsConsole() {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return false;
  // wine gives a program started on a Unix terminal a console of its own
  // too, with a window nobody sees and no wish to show one; the terminal
  // stays after it. A double-click asks for the window to be shown, which a
  // terminal application standing in for the console window also honours.
  STARTUPINFOW start{};
  start.cb = sizeof start;
  GetStartupInfoW(&start);
  HWND window = GetConsoleWindow();
  return (start.dwFlags & STARTF_USESHOWWINDOW) != 0 ||
         (window != nullptr && IsWindowVisible(window));
}

void KeepOwnWindowOpen(int limitMs) {
  if (!OwnsItsConsole()) return;
  HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE output =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(input, &mode)) {
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    return;
  }
  // In the closing screen's light grey, on the line after the next.
  static const wchar_t kNotice[] = L"\r\nPress any key to close this window.";
  CONSOLE_SCREEN_BUFFER_INFO info;
  const bool known = GetConsoleScreenBufferInfo(output, &info);
  SetConsoleTextAttribute(output, 0x07);
  DWORD written = 0;
  WriteConsoleW(output, kNotice, static_cast<DWORD>(std::size(kNotice) - 1), &written, nullptr);
  if (known) SetConsoleTextAttribute(output, info.wAttributes);
  // Keys one by one, Ctrl-C among them; a selection for copying an address
  // (quick edit) stays as the user had it.
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                   ENABLE_ECHO_INPUT));
  // Keys typed ahead during the run, and the release of the one that ended
  // it, must not close the window before it is read.
  FlushConsoleInputBuffer(input);
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(std::max(limitMs, 0));
  for (bool pressed = false; !pressed;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= until) break;
    if (WaitForSingleObject(input, static_cast<DWORD>(until - now)) != WAIT_OBJECT_0) break;
    INPUT_RECORD records[16];
    DWORD waiting = 0, got = 0;
    // Peeking first has wine's console read what was typed.
    if (!PeekConsoleInputW(input, records, 16, &waiting) || waiting == 0) continue;
    if (!ReadConsoleInputW(input, records, waiting, &got)) break;
    for (DWORD at = 0; at < got && !pressed; ++at) {
      if (records[at].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[at].Event.KeyEvent;
      pressed = PcKeyOfConsoleKey({key.bKeyDown != FALSE, key.wVirtualKeyCode, key.wVirtualScanCode,
                                   static_cast<char16_t>(key.uChar.UnicodeChar),
                                   static_cast<uint32_t>(key.dwControlKeyState)})
                    .has_value();
    }
  }
  SetConsoleMode(input, mode);
  CloseHandle(input);
  CloseHandle(output);
}

}  // namespace platform
