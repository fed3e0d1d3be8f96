// Each applicant's run is a process of its own, forked from the server as
// the door is started once per caller: a run that fails or is killed takes
// no other applicant with it. The server and the run speak over a datagram
// socket pair (web_frames.h says what they say).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>

namespace platform::web {

// What a run is: the program on the web device, and how many record lines
// it wrote (the log and the page are told).
struct RunProgram {
  std::function<void()> program;
  std::function<int()> linesWritten;
  long idleMilliseconds = 0;  // how long without a key until the run ends
};

struct Child {
  pid_t pid = -1;
  int link = -1;  // the server's end of the pair
};

// Forks a run; nothing when there is no pair or no process for it. The run
// has its end of the pair as descriptor 3 and nothing else open past the
// standard three.
std::optional<Child> StartRun(const RunProgram& run);

// Waits for a run's process to end (its link has closed): the status as
// waitpid gives it.
int WaitForRun(pid_t pid);

}  // namespace platform::web
