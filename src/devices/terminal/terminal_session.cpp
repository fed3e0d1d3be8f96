#include "devices/terminal/terminal_session.h"

#include <curses.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "devices/posix/errors.h"
#include "devices/posix/signals.h"
#include "devices/terminal/terminfo.h"

namespace platform {
namespace {

using posix::Cause;

// The undo list as the crash handler and exit() replay it: only
// async-signal-safe calls there, so it is laid out in advance.
int emergencyTty = -1;
termios emergencyModes;
char emergencyBytes[512];
size_t emergencyLength = 0;
volatile sig_atomic_t emergencyArmed = 0;

void RestoreInEmergency() {
  if (!emergencyArmed) return;
  emergencyArmed = 0;
  tcsetattr(emergencyTty, TCSANOW, &emergencyModes);
  (void)!write(emergencyTty, emergencyBytes, emergencyLength);
}

std::string Park(int height) {
  // The last row, column 1: the shell's prompt comes below the form.
  const char* cup = tigetstr("cup");
  if (cup == nullptr || cup == reinterpret_cast<const char*>(-1)) return "";
  return WithoutPadding(tiparm(cup, height - 1, 0)) + "\r\n";
}

}  // namespace

termios ModesForTheRun(const termios& found) {
  termios ours = found;
  // Keys as they are typed, unechoed, Enter as CR, all eight bits.
  ours.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
  ours.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  // Every key the terminal would act on itself reaches the program as the
  // character it is on the PC: Ctrl-\ is character 28, not SIGQUIT; Ctrl-S
  // and Ctrl-Q are line editor keys, not flow control; Ctrl-V, Ctrl-O,
  // Ctrl-W, Ctrl-R and (on BSD) Ctrl-Y are not swallowed as literal-next,
  // discard, word-erase, reprint and delayed suspend. Two stay the
  // terminal's (ISIG): the interrupt key, which is the PC's Ctrl-Break, and
  // the suspend key.
  for (int key = 0; key < NCCS; ++key) {
    if (key != VINTR && key != VSUSP) ours.c_cc[key] = _POSIX_VDISABLE;
  }
  // After the others: on some systems VMIN and VTIME share their places
  // with VEOF and VEOL.
  ours.c_cc[VMIN] = 1;
  ours.c_cc[VTIME] = 0;
  return ours;
}

TerminalSession::~TerminalSession() {
  GiveBack();
  if (tty_ >= 0) close(tty_);
}

bool TerminalSession::Open(std::string& error) {
  tty_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_ < 0) {
    const int cause = errno;
    error = cause == EMFILE || cause == ENFILE || cause == ENOMEM
                ? "cannot open the terminal: " + Cause(cause)
                : "there is no terminal to run in; start it from a terminal of at least 80 x 24";
    return false;
  }
  int status = 0;
  errno = 0;
  if (setupterm(nullptr, tty_, &status) != OK) {
    // The entry is a file: when no descriptor is left to read it with, the
    // entry is not what is missing.
    int cause = errno;
    const int probe = dup(tty_);
    if (probe < 0) {
      cause = errno;
    } else {
      close(probe);
    }
    if (cause == EMFILE || cause == ENFILE || cause == ENOMEM) {
      error = "cannot read the terminal's description: " + Cause(cause);
    } else {
      const char* type = std::getenv("TERM");
      error = std::string("the terminal type \"") + (type ? type : "") + "\" is not known here";
    }
    return false;
  }
  if (!HasCapability("cup")) {
    error = "the terminal cannot place its cursor; run it in a full-screen terminal";
    return false;
  }
  if (tcgetattr(tty_, &found_) != 0) {
    error = "cannot read the terminal's modes: " + Cause(errno);
    return false;
  }
  // Setting the modes it has already proves that they can be set, and
  // changes nothing yet.
  if (tcsetattr(tty_, TCSANOW, &found_) != 0) {
    error = "cannot set the terminal's modes: " + Cause(errno);
    return false;
  }
  ours_ = ModesForTheRun(found_);

  enter_ = Capability("smcup");
  leave_ = Capability("rmcup");
  alternateScreen_ = !enter_.empty() && !leave_.empty();
  if (!alternateScreen_) enter_.clear(), leave_.clear();
  attributes_ = Capability("sgr0") + Capability("cnorm");

  int width = 0, height = 0;
  Size(width, height);
  const std::string all = attributes_ + (alternateScreen_ ? leave_ : Park(height));
  emergencyLength = 0;
  if (all.size() <= sizeof emergencyBytes) {
    std::memcpy(emergencyBytes, all.data(), all.size());
    emergencyLength = all.size();
  }
  emergencyModes = found_;
  emergencyTty = tty_;
  signals::SetEmergencyRestore(RestoreInEmergency);
  static bool registered = false;
  if (!registered && std::atexit(RestoreInEmergency) != 0) {
    error = "cannot set up the exit path: out of memory";
    return false;
  }
  registered = true;
  return true;
}

bool TerminalSession::Take(std::string* entering) {
  if (held_) return true;
  while (tcsetattr(tty_, TCSANOW, &ours_) != 0) {
    if (errno != EINTR) return false;
  }
  held_ = true;
  emergencyArmed = 1;
  if (entering) {
    *entering += enter_;
    return true;
  }
  return Send(enter_);
}

// What taking the terminal changed, undone in this order, and nowhere else:
// the colours and the cursor (the writer's), the alternate screen (or, on a
// terminal without one, the cursor to the last row), the modes.
void TerminalSession::GiveBack(bool keepCursor) {
  if (!held_) return;
  held_ = false;
  emergencyArmed = 0;
  // Ctrl-Z stops every process of the job: when the program is started by a
  // script, the shell may have taken the terminal back already. With
  // SIGTTOU blocked the terminal is still put right instead of the process
  // being stopped for touching it.
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  int width = 0, height = 0;
  Size(width, height);
  Send(attributes_ + (alternateScreen_ ? leave_ : keepCursor ? "" : Park(height)));
  while (tcsetattr(tty_, TCSADRAIN, &found_) != 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void TerminalSession::Forget() {
  held_ = false;
  emergencyArmed = 0;
}

bool TerminalSession::Foreground() const {
  return tcgetpgrp(tty_) == getpgrp();
}

void TerminalSession::Size(int& width, int& height) const {
  winsize size{};
  if (ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    width = size.ws_col;
    height = size.ws_row;
    return;
  }
  width = tigetnum("cols");
  height = tigetnum("lines");
}

bool TerminalSession::Send(std::string_view bytes) {
  for (size_t written = 0; written < bytes.size();) {
    ssize_t count = write(tty_, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    written += static_cast<size_t>(count);
  }
  return true;
}

}  // namespace platform
