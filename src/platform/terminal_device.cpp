#include "platform/terminal_device.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/terminal_keys.h"
#include "platform/terminal_writer.h"

namespace platform {
namespace {

// What the signal handlers leave for the device: they only set flags and
// wake the key wait through a pipe.
volatile sig_atomic_t breakRequested = 0;
volatile sig_atomic_t terminateSignal = 0;
volatile sig_atomic_t resizeRequested = 0;
volatile sig_atomic_t repaintRequested = 0;  // back from a stop (Ctrl-Z): the screen is lost
int wakePipe[2] = {-1, -1};

// For putting the terminal right from a crash or an unexpected exit, where
// only async-signal-safe calls are allowed.
int emergencyTty = -1;
termios emergencyModes;
char emergencyRestore[128];
size_t emergencyRestoreLength = 0;

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousActions[NSIG];

void Wake() {
  int saved = errno;
  if (wakePipe[1] >= 0) (void)!write(wakePipe[1], "", 1);
  errno = saved;
}

void OnSignal(int signal) {
  switch (signal) {
    case SIGINT:  // the terminal's interrupt key is the PC's Ctrl-Break
      breakRequested = 1;
      break;
    case SIGWINCH:
      resizeRequested = 1;
      break;
    case SIGCONT:
      repaintRequested = 1;
      break;
    default:
      terminateSignal = signal;
      break;
  }
  Wake();
}

void RestoreInEmergency() {
  if (emergencyTty < 0) return;
  tcsetattr(emergencyTty, TCSANOW, &emergencyModes);
  (void)!write(emergencyTty, emergencyRestore, emergencyRestoreLength);
  emergencyTty = -1;
}

void OnFatalSignal(int signal) {
  RestoreInEmergency();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kHandledSignals) sigaction(signal, &action, &previousActions[signal]);
  action.sa_handler = OnFatalSignal;
  action.sa_flags = SA_RESETHAND;
  for (int signal : kFatalSignals) sigaction(signal, &action, &previousActions[signal]);
}

void RestoreHandlers() {
  for (int signal : kHandledSignals) sigaction(signal, &previousActions[signal], nullptr);
  for (int signal : kFatalSignals) sigaction(signal, &previousActions[signal], nullptr);
}

bool TerminalSize(int tty, int& width, int& height) {
  winsize size{};
  if (ioctl(tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  width = size.ws_col;
  height = size.ws_row;
  return true;
}

const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

std::string CapabilityOr(const char* name) {
  const char* value = Capability(name);
  return value ? value : "";
}

TerminalStrings Strings(bool unicode) {
  TerminalStrings strings;
  auto parameterized = [](const char* name) {
    const char* capability = Capability(name);
    return [capability](int first, int second = 0) {
      return capability ? std::string(tiparm(capability, first, second)) : std::string();
    };
  };
  auto cup = parameterized("cup");
  strings.moveTo = [cup](int row, int column) { return cup(row, column); };
  auto setaf = parameterized("setaf");
  strings.foreground = [setaf](int color) { return setaf(color); };
  auto setab = parameterized("setab");
  strings.background = [setab](int color) { return setab(color); };
  strings.reset = CapabilityOr("sgr0");
  strings.bold = CapabilityOr("bold");
  strings.dim = CapabilityOr("dim");
  strings.reverse = CapabilityOr("rev");
  strings.blink = CapabilityOr("blink");
  strings.clear = CapabilityOr("clear");
  strings.hideCursor = CapabilityOr("civis");
  strings.showCursor = CapabilityOr("cnorm");
  strings.delayedWrap = tigetflag("xenl") > 0;
  strings.backgroundErase = tigetflag("bce") > 0;
  strings.unicode = unicode;
  auto hpa = parameterized("hpa");
  if (Capability("hpa")) strings.moveToColumn = [hpa](int column) { return hpa(column); };
  auto cuf = parameterized("cuf");
  if (Capability("cuf")) strings.moveRight = [cuf](int count) { return cuf(count); };
  auto cub = parameterized("cub");
  if (Capability("cub")) strings.moveLeft = [cub](int count) { return cub(count); };
  strings.right = CapabilityOr("cuf1");
  strings.left = CapabilityOr("cub1");
  strings.carriageReturn = CapabilityOr("cr");
  return strings;
}

void WriteAll(int descriptor, const std::string& bytes) {
  for (size_t written = 0; written < bytes.size();) {
    ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // the terminal is gone: nothing more to show
    written += static_cast<size_t>(count);
  }
}

}  // namespace

std::unique_ptr<TerminalDevice> TerminalDevice::Open(std::string& error) {
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0 || !isatty(tty)) {
    if (tty >= 0) close(tty);
    error = "there is no terminal to run in; start it from a terminal of at least 80 x 25";
    return nullptr;
  }
  int width = 0, height = 0;
  if (TerminalSize(tty, width, height) && (width < kScreenColumns || height < kScreenRows)) {
    close(tty);
    error = "the terminal is " + std::to_string(width) + " x " + std::to_string(height) +
            "; it needs at least 80 x 25: make it larger and start again";
    return nullptr;
  }
  // Only the terminal type is checked here: nothing reaches the terminal
  // before the program first draws.
  int status = 0;
  if (setupterm(nullptr, tty, &status) != OK) {
    close(tty);
    const char* type = std::getenv("TERM");
    error = std::string("the terminal type \"") + (type ? type : "") + "\" is not known here";
    return nullptr;
  }
  if (!TerminalSize(tty, width, height)) {
    width = tigetnum("cols");
    height = tigetnum("lines");
  }
  const bool placesCursor = Capability("cup") != nullptr;
  del_curterm(cur_term);
  if (!placesCursor) {
    close(tty);
    error = "the terminal cannot place its cursor; run it in a full-screen terminal";
    return nullptr;
  }
  if (width < kScreenColumns || height < kScreenRows) {
    close(tty);
    error = "the terminal is smaller than 80 x 25: make it larger and start again";
    return nullptr;
  }

  std::unique_ptr<TerminalDevice> device(new TerminalDevice);
  device->tty_ = tty;
  device->width_ = width;
  device->height_ = height;
  tcgetattr(tty, &device->original_);
  if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
  breakRequested = 0;
  terminateSignal = 0;
  resizeRequested = 0;
  repaintRequested = 0;
  // Ours come first, so that curses leaves these signals alone; it still
  // looks after Ctrl-Z itself.
  InstallHandlers();
  return device;
}

TerminalDevice::~TerminalDevice() {
  Close(false);
}

void TerminalDevice::Start() {
  if (screen_ != nullptr || closed_) return;
  output_ = fdopen(dup(tty_), "w");
  input_ = fdopen(dup(tty_), "r");
  unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  screen_ = newterm(nullptr, output_, input_);
  if (screen_ == nullptr) {
    terminateSignal = SIGHUP;
    return;
  }
  // Keys arrive as they are typed, unechoed; Enter stays CR.
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  // An Esc that no other byte follows within 25 ms is the Esc key itself.
  set_escdelay(25);
  termios modes;
  tcgetattr(tty_, &modes);
  // Ctrl-S and Ctrl-Q are line editor keys, not flow control; Ctrl-V and
  // Ctrl-O must not be swallowed as literal-next and discard.
  modes.c_iflag &= ~(IXON | IXOFF);
  modes.c_lflag &= ~IEXTEN;
  tcsetattr(tty_, TCSANOW, &modes);
  def_prog_mode();

  const char* noColor = std::getenv("NO_COLOR");
  const int colors = tigetnum("colors");
  depth_ = (noColor != nullptr && *noColor != '\0') || colors < 8 ? ColorDepth::Monochrome
           : colors >= 0x1000000                                  ? ColorDepth::Direct
           : colors >= 256                                        ? ColorDepth::Palette256
           : colors >= 16                                         ? ColorDepth::Sixteen
                                                                  : ColorDepth::Eight;
  // Curses clears the screen once and is not asked to draw again: from here
  // on the writer alone decides what the terminal is sent.
  refresh();
  writer_ = std::make_unique<TerminalWriter>(Strings(unicode_), depth_);
  repaintRequested = 1;

  emergencyModes = original_;
  emergencyRestoreLength = 0;
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    const char* value = Capability(name);
    if (value == nullptr) continue;
    size_t length = std::strlen(value);
    if (emergencyRestoreLength + length > sizeof emergencyRestore) break;
    std::memcpy(emergencyRestore + emergencyRestoreLength, value, length);
    emergencyRestoreLength += length;
  }
  emergencyTty = tty_;
  std::atexit(RestoreInEmergency);
}

void TerminalDevice::Present() {
  Start();
  if (writer_ == nullptr) return;
  bool everything = repaintRequested || resizeRequested;
  if (resizeRequested) {
    resizeRequested = 0;
    TerminalSize(tty_, width_, height_);
  }
  repaintRequested = 0;
  WriteAll(tty_, writer_->Frame(TextMemory, Video.cursorColumn, Video.cursorRow, CursorHidden(),
                                width_, height_, everything, TextChanges));
  ForgetChanges();
  drawn_ = true;
}

void TerminalDevice::ReadAvailable() {
  auto push = [this](std::optional<PcKey> key) {
    if (key) keys_.push_back(*key);
  };
  for (;;) {
    wint_t code = 0;
    int kind = wget_wch(stdscr, &code);
    if (kind == ERR) return;
    if (kind == KEY_CODE_YES) {
      if (code != KEY_RESIZE) push(PcKeyOfFunctionKey(static_cast<int>(code)));
      continue;
    }
    if (code != 0x1B) {
      push(PcKeyOfCharacter(static_cast<char32_t>(code)));
      continue;
    }
    // Alt+key arrives as Esc and the key together.
    wint_t next = 0;
    int nextKind = wget_wch(stdscr, &next);
    if (nextKind == OK) {
      if (auto alt = PcKeyOfAlt(static_cast<char32_t>(next))) {
        keys_.push_back(*alt);
      } else {
        push(PcKeyOfCharacter(0x1B));
        push(PcKeyOfCharacter(static_cast<char32_t>(next)));
      }
    } else {
      push(PcKeyOfCharacter(0x1B));
      if (nextKind == KEY_CODE_YES && next != KEY_RESIZE) {
        push(PcKeyOfFunctionKey(static_cast<int>(next)));
      }
    }
  }
}

std::optional<PcKey> TerminalDevice::PollKey() {
  Start();
  if (screen_ == nullptr) return std::nullopt;
  // Straight after a pause that watched the terminal and saw nothing come,
  // there is nothing to read: the shimmer asks that 16 times a second.
  if (keys_.empty() && !quietSinceSleep_) ReadAvailable();
  quietSinceSleep_ = false;
  if (keys_.empty()) return std::nullopt;
  PcKey key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<PcKey> TerminalDevice::WaitKey() {
  for (;;) {
    if (auto key = PollKey()) return key;
    if (PendingStop() != StopRequest::None) return std::nullopt;
    if (resizeRequested || repaintRequested) {
      Present();
      continue;
    }
    pollfd waits[2] = {{tty_, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    if (poll(waits, 2, -1) <= 0) continue;
    if (waits[1].revents & POLLIN) {
      char drained[64];
      while (read(wakePipe[0], drained, sizeof drained) > 0) {
      }
    }
    // The terminal went away without a hangup signal.
    if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) terminateSignal = SIGHUP;
  }
}

void TerminalDevice::Sleep(int milliseconds) {
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += (milliseconds % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  // Keys that come during the pause are read as they come, so that an Esc's
  // wait for the rest of an escape sequence passes while the pause does, not
  // after it; the pause itself lasts as long as it was asked to.
  long long left = milliseconds * 1000000LL;
  for (;;) {
    pollfd wait = {tty_, POLLIN, 0};
    int ready =
        poll(&wait, screen_ != nullptr ? 1 : 0, static_cast<int>((left + 999999) / 1000000));
    // A poll that times out has waited at least all that was left: the
    // shimmer's pauses end here without looking at the clock again.
    if (ready == 0) break;
    if (ready > 0 && (wait.revents & POLLIN)) {
      ReadAvailable();
    } else if (ready > 0) {
      // The terminal went away: there is nothing to wait for but the time.
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    left = (until.tv_sec - now.tv_sec) * 1000000000LL + (until.tv_nsec - now.tv_nsec);
    if (left <= 0) break;
  }
  quietSinceSleep_ = keys_.empty();
}

StopRequest TerminalDevice::PendingStop() {
  if (terminateSignal != 0) return StopRequest::Terminate;
  if (breakRequested) return StopRequest::Break;
  return StopRequest::None;
}

int TerminalDevice::TerminateSignal() {
  return terminateSignal;
}

void TerminalDevice::DropTypeahead() {
  keys_.clear();
  if (screen_ != nullptr) flushinp();
}

void TerminalDevice::ReprintFinalScreen() {
  // Curses drew on the alternate screen, which is gone now: what the program
  // left on its screen is written once more where the shell goes on.
  WriteAll(tty_, writer_->Transcript(TextMemory, Video.cursorColumn, Video.cursorRow));
}

void TerminalDevice::Close(bool showFinalScreen) {
  if (closed_) return;
  closed_ = true;
  if (screen_ != nullptr) {
    // The writer hid the cursor and set colours behind curses' back: undo
    // both, then curses gives back the normal screen and the terminal's modes.
    WriteAll(tty_, CapabilityOr("sgr0") + CapabilityOr("cnorm"));
    endwin();
    if (showFinalScreen && drawn_) ReprintFinalScreen();
    delscreen(screen_);
    screen_ = nullptr;
  }
  tcsetattr(tty_, TCSADRAIN, &original_);
  emergencyTty = -1;
  RestoreHandlers();
  if (output_) fclose(output_);
  if (input_) fclose(input_);
  output_ = input_ = nullptr;
  for (int& end : wakePipe) {
    if (end >= 0) close(end);
    end = -1;
  }
  close(tty_);
  tty_ = -1;
}

}  // namespace platform
