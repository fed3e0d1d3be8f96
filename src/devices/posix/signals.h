// The signals a terminal program lives with. The handlers only note what
// came and wake the key wait through a pipe; the device acts on it between
// frames.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::signals {

// Installs the handlers and makes the wake pipe. Every signal that would end
// the process is caught (so that it ends the way SIGTERM does: answers
// written, terminal given back), but one that was ignored when the program
// started stays ignored (nohup); SIGPIPE and SIGXFSZ are ignored, so that a
// write fails with its error instead of killing the run. A crash (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) gives the terminal back at once and ends
// the process by its signal; the same signal sent by another process is only
// a request to end, as SIGTERM is. False, with the cause in error, when a
// call fails.
bool Install(std::string& error);
// Puts back what was there before, closes the pipe.
void Uninstall();

// Whether a signal with this si_code and si_pid came from another process
// (kill, sigqueue, tgkill) rather than from a fault (the kernel's codes are
// positive) or from the process itself: abort() sends SIGABRT with the
// process's own pid.
bool SentByAnotherProcess(int code, pid_t sender, pid_t self);

// Called from the crash handler and from exit(), where only
// async-signal-safe calls are allowed.
void SetEmergencyRestore(void (*restore)());

// The read end of the wake pipe, to wait on; Drain empties it.
int WakeDescriptor();
void DrainWake();

bool BreakRequested();
int TerminateSignal();  // 0, or the signal that asks the process to end
void RequestTerminate(int signal);

// Whether a resize, Ctrl-Z or SIGCONT waits to be taken.
bool Pending();
// Each of these is true once per signal that came.
bool TakeResize();
bool TakeSuspend();   // Ctrl-Z (SIGTSTP)
bool TakeContinue();  // SIGCONT: back from a stop

// Stops the process as SIGTSTP would have; returns once it is continued.
void StopProcess();

}  // namespace platform::signals
