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

#include "platform/cp437.h"
#include "platform/terminal_keys.h"

namespace platform {
namespace {

// What the signal handlers leave for the device: they only set flags and
// wake the key wait through a pipe.
volatile sig_atomic_t breakRequested = 0;
volatile sig_atomic_t terminateSignal = 0;
volatile sig_atomic_t resizeRequested = 0;
int wakePipe[2] = {-1, -1};

// For putting the terminal right from a crash or an unexpected exit, where
// only async-signal-safe calls are allowed.
int emergencyTty = -1;
termios emergencyModes;
char emergencyRestore[128];
size_t emergencyRestoreLength = 0;

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH};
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

// Line and block characters for a terminal without Unicode, by the VT100
// alternate character set's letters.
char AlternateCharacterOf(char32_t glyph) {
  static const struct {
    const char32_t* glyphs;
    char letter;
  } kGroups[] = {
      {U"─═", 'q'},   {U"│║", 'x'},     {U"┌╔╒╓", 'l'}, {U"┐╗╕╖", 'k'}, {U"└╚╘╙", 'm'},
      {U"┘╝╛╜", 'j'}, {U"├╞╟╠", 't'},   {U"┤╡╢╣", 'u'}, {U"┬╤╥╦", 'w'}, {U"┴╧╨╩", 'v'},
      {U"┼╪╫╬", 'n'}, {U"█▄▀▌▐■", '0'}, {U"░▒▓", 'a'},  {U"▲↑", '-'},   {U"▼↓", '.'},
      {U"►→", '+'},   {U"◄←", ','},     {U"°", 'f'},    {U"±", 'g'},    {U"≥", 'z'},
      {U"≤", 'y'},    {U"π", '{'},      {U"·∙•", '~'},  {U"£", '}'},
  };
  for (const auto& group : kGroups) {
    for (const char32_t* each = group.glyphs; *each != 0; ++each) {
      if (*each == glyph) return group.letter;
    }
  }
  return 0;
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
  del_curterm(cur_term);
  if (width < kScreenColumns || height < kScreenRows) {
    close(tty);
    error = "the terminal is smaller than 80 x 25: make it larger and start again";
    return nullptr;
  }

  std::unique_ptr<TerminalDevice> device(new TerminalDevice);
  device->tty_ = tty;
  tcgetattr(tty, &device->original_);
  if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
  breakRequested = 0;
  terminateSignal = 0;
  resizeRequested = 0;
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
  if (!has_colors() || (noColor != nullptr && *noColor != '\0')) {
    depth_ = ColorDepth::Monochrome;
  } else {
    start_color();
    depth_ = COLORS >= 0x1000000 ? ColorDepth::Direct
             : COLORS >= 256     ? ColorDepth::Palette256
             : COLORS >= 16      ? ColorDepth::Sixteen
                                 : ColorDepth::Eight;
  }

  emergencyModes = original_;
  emergencyRestoreLength = 0;
  for (const char* name : {"sgr0", "cnorm", "rmcup"}) {
    const char* value = Capability(name);
    size_t length = value ? std::strlen(value) : 0;
    if (emergencyRestoreLength + length > sizeof emergencyRestore) break;
    std::memcpy(emergencyRestore + emergencyRestoreLength, value, length);
    emergencyRestoreLength += length;
  }
  emergencyTty = tty_;
  std::atexit(RestoreInEmergency);
  shownCursor_ = -1;
  pairs_.clear();
}

int TerminalDevice::PairFor(int foreground, int background) {
  if (foreground < 0) return 0;
  auto found = pairs_.find({foreground, background});
  if (found != pairs_.end()) return found->second;
  int pair = static_cast<int>(pairs_.size()) + 1;
  if (pair >= COLOR_PAIRS || init_extended_pair(pair, foreground, background) != OK) return 0;
  pairs_[{foreground, background}] = pair;
  return pair;
}

void TerminalDevice::Repaint(bool everything) {
  cchar_t cells[kScreenColumns];
  for (int row = 0; row < kScreenRows && row < LINES; ++row) {
    const uint8_t* line = TextMemory + row * kScreenColumns * 2;
    uint8_t* shownLine = shown_.data() + row * kScreenColumns * 2;
    if (!everything && std::memcmp(line, shownLine, kScreenColumns * 2) == 0) continue;
    // Only the changed stretch of the row goes to curses, which sends only
    // what differs from the terminal.
    int first = 0, last = kScreenColumns - 1;
    if (!everything) {
      while (line[first * 2] == shownLine[first * 2] &&
             line[first * 2 + 1] == shownLine[first * 2 + 1]) {
        ++first;
      }
      while (line[last * 2] == shownLine[last * 2] &&
             line[last * 2 + 1] == shownLine[last * 2 + 1]) {
        --last;
      }
    }
    for (int column = first; column <= last; ++column) {
      CellLook look = LookOf(line[column * 2], line[column * 2 + 1], depth_);
      attr_t attributes = A_NORMAL;
      if (look.bold) attributes |= A_BOLD;
      if (look.dim) attributes |= A_DIM;
      if (look.reverse) attributes |= A_REVERSE;
      if (look.blink) attributes |= A_BLINK;
      wchar_t text[2] = {static_cast<wchar_t>(GlyphOf(look.character)), 0};
      if (!unicode_ && text[0] >= 0x7F) {
        char letter = AlternateCharacterOf(static_cast<char32_t>(text[0]));
        text[0] = letter ? letter : '?';
        if (letter) attributes |= A_ALTCHARSET;
      }
      int pair = PairFor(look.foreground, look.background);
      setcchar(&cells[column - first], text, attributes, 0, &pair);
    }
    mvadd_wchnstr(row, first, cells, last - first + 1);
    std::memcpy(shownLine, line, kScreenColumns * 2);
  }
}

void TerminalDevice::Present() {
  Start();
  if (screen_ == nullptr) return;
  bool everything = !drawn_;
  if (resizeRequested) {
    resizeRequested = 0;
    int width = 0, height = 0;
    if (TerminalSize(tty_, width, height)) resize_term(height, width);
    // The terminal may have dropped or moved what it showed: draw it all anew.
    clearok(curscr, TRUE);
    everything = true;
  }
  Repaint(everything);
  drawn_ = true;
  int visible = CursorHidden() ? 0 : 1;
  if (visible != shownCursor_) {
    curs_set(visible);
    leaveok(stdscr, visible ? FALSE : TRUE);
    shownCursor_ = visible;
  }
  if (visible) wmove(stdscr, Video.cursorRow, Video.cursorColumn);
  wrefresh(stdscr);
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
  if (keys_.empty()) ReadAvailable();
  if (keys_.empty()) return std::nullopt;
  PcKey key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<PcKey> TerminalDevice::WaitKey() {
  for (;;) {
    if (auto key = PollKey()) return key;
    if (PendingStop() != StopRequest::None) return std::nullopt;
    if (resizeRequested) {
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
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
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
  // left on its screen is written once more where the shell goes on, down to
  // the cursor or the last row with something to see, whichever is lower.
  int lastRow = Video.cursorColumn > 0 ? Video.cursorRow : Video.cursorRow - 1;
  for (int row = kScreenRows - 1; row > lastRow; --row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      CellLook look = LookOf(CharacterAt(column, row), AttributeAt(column, row), depth_);
      if (look.character != ' ' || look.background != LookOf(' ', 0x07, depth_).background ||
          look.reverse) {
        lastRow = row;
        break;
      }
    }
  }
  std::string text;
  auto emit = [&text](const char* capability) {
    if (capability != nullptr) text += capability;
  };
  const char* reset = Capability("sgr0");
  const char* setForeground = Capability("setaf");
  const char* setBackground = Capability("setab");
  for (int row = 0; row <= lastRow; ++row) {
    int end = kScreenColumns;
    while (end > 0 && LookOf(CharacterAt(end - 1, row), AttributeAt(end - 1, row), depth_) ==
                          LookOf(' ', 0x07, depth_)) {
      --end;
    }
    CellLook current;
    current.character = 0;
    for (int column = 0; column < end; ++column) {
      CellLook look = LookOf(CharacterAt(column, row), AttributeAt(column, row), depth_);
      CellLook style = look, currentStyle = current;
      style.character = currentStyle.character = 0;
      if (column == 0 || !(style == currentStyle)) {
        emit(reset);
        if (look.bold) emit(Capability("bold"));
        if (look.dim) emit(Capability("dim"));
        if (look.reverse) emit(Capability("rev"));
        if (look.blink) emit(Capability("blink"));
        if (look.foreground >= 0 && setForeground) emit(tiparm(setForeground, look.foreground));
        if (look.background >= 0 && setBackground) emit(tiparm(setBackground, look.background));
      }
      current = look;
      char32_t glyph = GlyphOf(look.character);
      if (!unicode_ && glyph >= 0x7F) glyph = '?';
      char encoded[8];
      mbstate_t state{};
      size_t length = wcrtomb(encoded, static_cast<wchar_t>(glyph), &state);
      if (length != static_cast<size_t>(-1)) text.append(encoded, length);
    }
    emit(reset);
    text += "\r\n";
  }
  for (size_t written = 0; written < text.size();) {
    ssize_t count = write(tty_, text.data() + written, text.size() - written);
    if (count <= 0 && errno != EINTR) break;
    if (count > 0) written += static_cast<size_t>(count);
  }
}

void TerminalDevice::Close(bool showFinalScreen) {
  if (closed_) return;
  closed_ = true;
  if (screen_ != nullptr) {
    // Leaves curses with the cursor shown and the terminal's own modes.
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
