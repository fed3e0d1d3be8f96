#include "devices/posix/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "devices/posix/errors.h"

namespace platform::signals {
namespace {

using posix::Cause;

volatile sig_atomic_t breakRequested = 0;
volatile sig_atomic_t terminateSignal = 0;
volatile sig_atomic_t resizeRequested = 0;
volatile sig_atomic_t suspendRequested = 0;
volatile sig_atomic_t continued = 0;
int wakePipe[2] = {-1, -1};
void (*emergencyRestore)() = nullptr;

// Those whose default would end the process without a word: each ends the
// run in order instead. SIGINT is the PC's Ctrl-Break.
constexpr int kEndingSignals[] = {SIGHUP,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM, SIGXCPU,
                                  SIGVTALRM, SIGPROF, SIGSYS,  SIGTRAP, SIGSTKFLT, SIGPWR,  SIGIO};
// A crash: the terminal is put right at once, then the signal does its work.
// The same signals sent by another process only ask the run to end.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Which crash signals were ignored when the program started: sent, those
// stay ignored as any ending signal does.
volatile sig_atomic_t crashIgnored[NSIG] = {};

struct Saved {
  int signal;
  struct sigaction action;
};
std::vector<Saved> saved;

void Wake() {
  int kept = errno;
  if (wakePipe[1] >= 0) (void)!write(wakePipe[1], "", 1);
  errno = kept;
}

void OnSignal(int signal) {
  switch (signal) {
    case SIGINT:
      breakRequested = 1;
      break;
    case SIGWINCH:
      resizeRequested = 1;
      break;
    case SIGCONT:
      continued = 1;
      break;
    case SIGTSTP:
      suspendRequested = 1;
      break;
    default:
      if (terminateSignal == 0) terminateSignal = signal;
      break;
  }
  Wake();
}

bool Ignored(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

void OnCrash(int signal, siginfo_t* info, void*) {
  if (SentByAnotherProcess(info->si_code, info->si_pid, getpid())) {
    if (!crashIgnored[signal]) OnSignal(signal);
    return;
  }
  if (emergencyRestore) emergencyRestore();
  // The signal stays blocked until the handler returns; then, with the
  // default action back, the one raised here ends the process, and a fault
  // comes again at the same instruction and does.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

// Puts action in place for signal, unless keepIgnored and the signal was
// ignored at start. One call a signal: the action goes in and the one before
// comes out together, and an ignored one is put back. Install blocks every
// signal meanwhile, and putting SIG_IGN back discards one that came in
// between, so no signal sees the brief swap.
bool Replace(int signal, struct sigaction action, bool keepIgnored, std::string& error) {
  struct sigaction before {};
  sigemptyset(&action.sa_mask);
  if (sigaction(signal, &action, &before) != 0) {
    error = "cannot handle signal " + std::to_string(signal) + ": " + Cause(errno);
    return false;
  }
  if (keepIgnored && Ignored(before)) {
    if (sigaction(signal, &before, nullptr) != 0) {
      error = "cannot leave signal " + std::to_string(signal) + " ignored: " + Cause(errno);
      return false;
    }
    return true;
  }
  saved.push_back({signal, before});
  return true;
}

bool Catch(int signal, bool keepIgnored, std::string& error) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  return Replace(signal, action, keepIgnored, error);
}

bool CatchCrash(int signal, std::string& error) {
  struct sigaction action {};
  action.sa_sigaction = OnCrash;
  action.sa_flags = SA_SIGINFO;
  if (!Replace(signal, action, false, error)) return false;
  crashIgnored[signal] = Ignored(saved.back().action);
  return true;
}

}  // namespace

bool SentByAnotherProcess(int code, pid_t sender, pid_t self) {
  return code <= 0 && sender != self;
}

bool Install(std::string& error) {
  breakRequested = 0;
  terminateSignal = 0;
  resizeRequested = 0;
  suspendRequested = 0;
  continued = 0;
  saved.clear();
  saved.reserve(64);
  if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = "cannot make a pipe: " + Cause(errno);
    wakePipe[0] = wakePipe[1] = -1;
    return false;
  }
  sigset_t all, mask;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &mask);
  bool ok = true;
  for (int signal : kEndingSignals) ok = ok && Catch(signal, true, error);
  for (int signal = SIGRTMIN; ok && signal <= SIGRTMAX; ++signal) {
    ok = Catch(signal, true, error);
  }
  for (int signal : {SIGINT, SIGTSTP}) ok = ok && Catch(signal, true, error);
  for (int signal : {SIGWINCH, SIGCONT}) ok = ok && Catch(signal, false, error);
  // Not put back afterwards: the report to a closed standard output must
  // fail as a write, not end the process.
  for (int signal : {SIGPIPE, SIGXFSZ}) {
    if (ok && ::signal(signal, SIG_IGN) == SIG_ERR) {
      error = "cannot ignore signal " + std::to_string(signal) + ": " + Cause(errno);
      ok = false;
    }
  }
  for (int signal : kCrashSignals) ok = ok && CatchCrash(signal, error);
  if (!ok) Uninstall();
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  return ok;
}

void Uninstall() {
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    sigaction(it->signal, &it->action, nullptr);
  }
  saved.clear();
  for (int& end : wakePipe) {
    if (end >= 0) close(end);
    end = -1;
  }
}

void SetEmergencyRestore(void (*restore)()) {
  emergencyRestore = restore;
}

int WakeDescriptor() {
  return wakePipe[0];
}

void DrainWake() {
  char drained[64];
  while (wakePipe[0] >= 0 && read(wakePipe[0], drained, sizeof drained) > 0) {
  }
}

bool BreakRequested() {
  return breakRequested != 0;
}

int TerminateSignal() {
  return terminateSignal;
}

void RequestTerminate(int signal) {
  if (terminateSignal == 0) terminateSignal = signal;
}

namespace {
bool Take(volatile sig_atomic_t& flag) {
  if (!flag) return false;
  flag = 0;
  return true;
}
}  // namespace

bool Pending() {
  return resizeRequested || suspendRequested || continued;
}

bool TakeResize() {
  return Take(resizeRequested);
}
bool TakeSuspend() {
  return Take(suspendRequested);
}
bool TakeContinue() {
  return Take(continued);
}

void StopProcess() {
  struct sigaction ours {
  }, stop{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &ours);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace platform::signals
