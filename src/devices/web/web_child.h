// Each applicant's run is a process of its own, as the door is started once
// per caller: a run that fails or is killed takes no other applicant with
// it. It is the server's own program started anew (/proc/self/exe) in the
// run's mode, so that it holds nothing of the server's: neither its memory
// grown with every session nor any descriptor but its socket to the server
// (web_handover.h says what passes on it), on which its page's connections
// come.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/dos.h"

namespace platform::web {

// The run's mode: the first argument of the program started anew.
inline constexpr char kRunMode[] = "--run-applicant";

// What a run is: the program on the web device, how many record lines it
// wrote and what its record's file could not take (the log and the page are
// told), the applicant's own copy of what the run sent (code page 437, CR
// LF), whether the record went as far as the form's end (Esc partway
// through leaves a part of one) and the lines that say where the group is
// reached.
struct RunProgram {
  std::function<void()> program;
  std::function<int()> linesWritten;
  std::function<bool()> recordComplete;
  std::function<std::string()> unsavedLines;
  std::function<std::string()> copy;
  std::vector<std::string> contacts;
  int steadyGlow = 15;  // the chooser's glow held still: its brightest colour
};

// How a run ended, as a word the page puts into its own sentences: "saved"
// (a whole record is in the file), "partial" (the form left before its end,
// with the answers so far in the file), "unsaved" (answers the file could not take),
// "timeout", "stopped" (a signal: the server ending its runs, or someone
// else), "lost" (the page did not come back), "break" (Ctrl-Break), "error"
// (a run-time error), "none" (ended with nothing answered).
const char* EndReason(const ProcessResult& result, int linesWritten, bool complete, bool timedOut,
                      bool unsaved);

struct RunTimes {
  long idleMilliseconds = 0;    // how long without a key until the run ends
  long resumeMilliseconds = 0;  // how long a page that dropped is waited for
};

struct Child {
  pid_t pid = -1;
  int link = -1;  // the server's end of the pair
};

// Starts a run of program (the server's own, by default); nothing when
// there is no pair or no process for it.
std::optional<Child> StartRun(const RunTimes& times, const char* program = "/proc/self/exe");

// The run's own process, as StartRun started it: argv holds the mode and
// the times. The exit code.
int RunApplicant(int argc, char** argv, const RunProgram& run);

}  // namespace platform::web
