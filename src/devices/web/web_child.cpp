/*
 * Starts a run as a process of its own and carries it through to its end. StartRun makes a socket
 * pair, keeps one end for the server and spawns the program with the other at a fixed descriptor,
 * the mode and two times as arguments. In the new process RunApplicant reads those times back,
 * runs the program on a WebDevice over that descriptor, and has EndReason word the outcome for the
 * page.
 */
#include "devices/web/web_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "devices/session/session_end.h"
#include "devices/web/web_device.h"
#include "pc/dos.h"

extern char** environ;

namespace platform::web {

namespace {

constexpr int kStartFailure = 1;
// The run's end of the pair, as the run finds it.
constexpr int kLink = 3;

}  // namespace

std::optional<Child> StartRun(const RunTimes& times, const char* program) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return std::nullopt;
  if (pair[1] == kLink) {
    // A descriptor put onto itself would keep its close-on-exec.
    const int moved = fcntl(pair[1], F_DUPFD_CLOEXEC, kLink + 1);
    close(pair[1]);
    pair[1] = moved;
    if (moved < 0) {
      close(pair[0]);
      return std::nullopt;
    }
  }
  // Every other descriptor of the server (the listening socket, the log,
  // the other runs' links) stays behind: a run that kept another's link
  // open would hide that run's end.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pair's first end may itself be 3: the copy is made in the child, so only the child's view
  // of it is replaced.
  posix_spawn_file_actions_adddup2(&actions, pair[1], kLink);
  posix_spawn_file_actions_addclosefrom_np(&actions, kLink + 1);
  // The server's own handlers and mask are not the run's: it sets its own.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Handlers fall back to the default at an exec anyway, but an ignored signal would stay ignored.
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE, SIGQUIT})
    sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string idle = std::to_string(times.idleMilliseconds);
  std::string resume = std::to_string(times.resumeMilliseconds);
  char name[] = "quendal-web";
  char mode[sizeof kRunMode];
  std::copy(std::begin(kRunMode), std::end(kRunMode), mode);
  char* arguments[] = {name, mode, idle.data(), resume.data(), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program, &actions, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // With this copy left open, the server would never read the end of the stream when the run ends.
  close(pair[1]);
  if (failed != 0) {
    close(pair[0]);
    return std::nullopt;
  }
  // The caller now owns both: the link to close and the process to reap.
  return Child{pid, pair[0]};
}

const char* EndReason(const ProcessResult& result, int linesWritten, bool complete, bool timedOut,
                      bool unsaved) {
  // Ahead of every other outcome: a run that timed out with lines unsaved is "unsaved", not
  // "timeout".
  if (unsaved) return "unsaved";
  switch (result.kind) {
    case StopKind::Normal:
      return linesWritten == 0 ? "none" : complete ? "saved" : "partial";
    case StopKind::Break:
      return "break";
    case StopKind::RuntimeError:
      return "error";
    case StopKind::Signal:
      break;
  }
  if (result.signal == kHangUpSignal) return "lost";
  // The signal number alone is not enough: the same signal without the device's own time-out gives
  // "stopped".
  return result.signal == kTimeOutSignal && timedOut ? "timeout" : "stopped";
}

int RunApplicant(int argc, char** argv, const RunProgram& run) {
  if (argc != 4) return kStartFailure;
  const long idle = std::strtol(argv[2], nullptr, 10);
  const long resume = std::strtol(argv[3], nullptr, 10);
  WebDevice device(kLink, idle, resume);
  device.SetSteadyGlow(run.steadyGlow);
  std::string error;
  if (!device.Start(error)) {
    device.Finish("refused: " + error, {"error", 0, "", "", {}});
    return kStartFailure;
  }
  const ProcessResult result = RunProcess(device, run.program);
  // linesWritten and unsavedLines are called unchecked, so they must be set; recordComplete and
  // copy may be left empty.
  const int lines = run.linesWritten();
  const std::string unsaved = run.unsavedLines();
  const bool complete = run.recordComplete && run.recordComplete();
  // The report goes up to its first CR; without one, find gives npos and substr takes it whole.
  WebDevice::Ending ending{
      EndReason(result, lines, complete, device.TimedOut(), !unsaved.empty()), lines,
      result.kind == StopKind::RuntimeError ? result.report.substr(0, result.report.find('\r'))
                                            : "",
      run.copy ? run.copy() : "", run.contacts};
  device.Finish(HowTheCallEnded(result, lines, device.TimedOut(), unsaved), ending);
  std::fflush(nullptr);
  return result.exitCode;
}

}  // namespace platform::web
