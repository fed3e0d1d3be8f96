// The console's control events (Ctrl-C, Ctrl-Break, the window closed, the
// user logging off), which Windows delivers on a thread of its own: the
// handler only records them and wakes the program's key wait.
#pragma once

#include "pc/device.h"

namespace platform::console_control {

// The event type numbers, as the console gives them.
inline constexpr unsigned long kCtrlC = 0, kCtrlBreak = 1, kClose = 2, kLogoff = 5, kShutdown = 6;

// The signal number a Terminate request reports (the console has no signals;
// this is the one a POSIX system would send).
inline constexpr int kTerminateSignal = 15;

// Starts taking the events from the console, with nothing pending.
void Install();
// Gives them back to the console's default handling.
void Uninstall();

// What the handler does with one event; answers whether it took it. For the
// window closed, logoff and shutdown it waits, up to limitMs, until Finished
// says the run has written its answers out: Windows ends the process as soon
// as the handler returns.
bool HandleEvent(unsigned long type, unsigned long limitMs);

StopRequest Pending();
// Set whenever an event is recorded; a Win32 event handle.
void* WakeEvent();
// The run is over and the console given back.
void Finished();

}  // namespace platform::console_control
