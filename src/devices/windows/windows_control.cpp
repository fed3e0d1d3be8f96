#include "devices/windows/windows_control.h"

#include <windows.h>

namespace platform::console_control {
namespace {

// Windows gives a closing console about five seconds before it ends the process.
constexpr DWORD kCloseLimitMs = 4500;

volatile LONG breakRequested = 0;
volatile LONG terminateRequested = 0;
// Made once and never closed: the handler thread may still wait on them
// while the program ends.
HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);

BOOL WINAPI OnControlEvent(DWORD type) {
  return HandleEvent(type, kCloseLimitMs) ? TRUE : FALSE;
}

}  // namespace

void Install() {
  InterlockedExchange(&breakRequested, 0);
  InterlockedExchange(&terminateRequested, 0);
  ResetEvent(finished);
  ResetEvent(wake);
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

void Uninstall() {
  SetConsoleCtrlHandler(OnControlEvent, FALSE);
}

bool HandleEvent(unsigned long type, unsigned long limitMs) {
  switch (type) {
    case kCtrlC:  // the console's interrupt key is the PC's Ctrl-Break
    case kCtrlBreak:
      InterlockedExchange(&breakRequested, 1);
      SetEvent(wake);
      return true;
    case kClose:
    case kLogoff:
    case kShutdown:
      InterlockedExchange(&terminateRequested, 1);
      SetEvent(wake);
      WaitForSingleObject(finished, limitMs);
      return true;
    default:
      return false;
  }
}

StopRequest Pending() {
  if (InterlockedCompareExchange(&terminateRequested, 0, 0)) return StopRequest::Terminate;
  if (InterlockedCompareExchange(&breakRequested, 0, 0)) return StopRequest::Break;
  return StopRequest::None;
}

void* WakeEvent() {
  return wake;
}

void Finished() {
  SetEvent(finished);
}

}  // namespace platform::console_control
