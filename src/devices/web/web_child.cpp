#include "devices/web/web_child.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "devices/session/session_end.h"
#include "devices/web/web_device.h"
#include "pc/dos.h"

namespace platform::web {

namespace {

constexpr int kStartFailure = 1;

// The applicant's own process: the program on the web device.
[[noreturn]] void RunSession(int link, const RunProgram& run) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE, SIGQUIT})
    std::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  WebDevice device(link, run.idleMilliseconds);
  std::string error;
  if (!device.Start(error)) {
    device.Finish(false, "refused: " + error);
    _exit(kStartFailure);
  }
  ProcessResult result = RunProcess(device, run.program);
  const int lines = run.linesWritten();
  device.Finish(result.kind == StopKind::Normal && lines > 0, HowTheCallEnded(result, lines));
  std::fflush(nullptr);
  _exit(result.exitCode);
}

}  // namespace

std::optional<Child> StartRun(const RunProgram& run) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only the process's end of the pair stays open in it.
    if (dup2(pair[1], 3) < 0) _exit(kStartFailure);
    close_range(4, ~0U, 0);
    RunSession(3, run);
  }
  close(pair[1]);
  if (pid < 0) {
    close(pair[0]);
    return std::nullopt;
  }
  return Child{pid, pair[0]};
}

int WaitForRun(pid_t pid) {
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  return status;
}

}  // namespace platform::web
