#include "devices/terminal/terminal_device.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>

#include "devices/posix/key_bytes.h"
#include "devices/posix/signals.h"
#include "devices/terminal/terminal_encoding.h"
#include "devices/terminal/terminfo.h"
#include "pc/view.h"

namespace platform {
namespace {

// How often a job in the background asks whether it is in the foreground.
constexpr int kAwayCheckMs = 100;
// How long the rest of an escape sequence may take to arrive: after it an Esc
// is the Esc key, and an unfinished sequence is dropped.
constexpr int kEscapeWaitMs = 25;
constexpr int kRowBytes = kScreenColumns * 2;
constexpr char kTooSmall[] = "Make the terminal at least 80 x 24";

}  // namespace

std::unique_ptr<TerminalDevice> TerminalDevice::Open(std::string& error, posix::Clock& clock) {
  std::unique_ptr<TerminalDevice> device(new TerminalDevice(clock));
  if (!device->session_.Open(error)) return nullptr;
  device->session_.Size(device->width_, device->height_);
  if (!ShowsThePcScreen(device->width_, device->height_)) {
    error = "the terminal is " + std::to_string(device->width_) + " x " +
            std::to_string(device->height_) +
            "; it needs at least 80 x 24: make it larger and start again";
    return nullptr;
  }
  // The locale is loaded only when its name does not say UTF-8 already:
  // loading it is a tenth of a millisecond of the start.
  const char *lcAll = std::getenv("LC_ALL"), *lcCtype = std::getenv("LC_CTYPE");
  const char* lang = std::getenv("LANG");
  device->utf8_ = TerminalTakesUtf8(lcAll, lcCtype, lang, nullptr);
  if (!device->utf8_ && std::setlocale(LC_CTYPE, "") != nullptr) {
    device->utf8_ = TerminalTakesUtf8(lcAll, lcCtype, lang, nl_langinfo(CODESET));
  }
  const ColorDepth depth =
      ColorDepthOf(tigetnum("colors"), std::getenv("NO_COLOR"), std::getenv("COLORTERM"));
  device->writer_ =
      std::make_unique<TerminalWriter>(TerminalStringsFor(depth, device->utf8_), depth);
  device->tooSmallMessage_ = Capability("sgr0") + Capability("clear");
  device->hideCursor_ = Capability("civis");
  device->pending_.reserve(2 * kLongestStringSequence);
  if (!signals::Install(error)) return nullptr;
  return device;
}

TerminalDevice::~TerminalDevice() {
  Close(false);
}

void TerminalDevice::Retake() {
  if (!started_ || gone_ || closed_ || session_.Held() || !session_.Foreground()) return;
  // At the start the alternate screen goes out with the first frame, which
  // hides the cursor itself: one write, which is when the screen shows.
  if (!session_.Take(drawn_ ? nullptr : &opening_)) {
    Gone();
    return;
  }
  // The writer still takes the cursor for hidden; the terminal was given
  // it back shown.
  if (drawn_ && CursorHidden() && !session_.Send(hideCursor_)) Gone();
  session_.Size(width_, height_);
  repaint_ = true;
  tooSmall_ = false;
}

void TerminalDevice::HandleSignals() {
  if (signals::TakeSuspend()) {
    // Ctrl-Z: the terminal goes back as an exit leaves it, then the stop.
    session_.GiveBack();
    signals::StopProcess();
    (void)signals::TakeContinue();
    Retake();
  }
  if (signals::TakeContinue()) {
    // Stopped from outside and continued: in the foreground the terminal is
    // taken again and drawn afresh; in the background it is the shell's.
    session_.Forget();
    Retake();
  }
  if (signals::TakeResize()) {
    session_.Size(width_, height_);
    repaint_ = true;
    tooSmall_ = false;
  }
}

void TerminalDevice::Present() {
  if (closed_) return;
  HandleSignals();
  started_ = true;
  // A job put in the background and then in the foreground again is not
  // always sent a SIGCONT (a running job is not): it is asked each frame.
  if (!session_.Held()) Retake();
  Draw();
}

void TerminalDevice::Draw() {
  if (!session_.Held() || gone_) return;
  if (!ShowsThePcScreen(width_, height_)) {
    // One plain line until the window is large enough again; the run goes
    // on underneath.
    if (!tooSmall_) {
      const std::string text = std::string(kTooSmall).substr(0, width_);
      const int column = std::max(0, (width_ - static_cast<int>(text.size())) / 2);
      const char* cup = tigetstr("cup");
      if (!SendDrawn(tooSmallMessage_ + WithoutPadding(tiparm(cup, (height_ - 1) / 2, column)) +
                     text)) {
        Gone();
      }
      tooSmall_ = true;
    }
    repaint_ = true;
    return;
  }
  tooSmall_ = false;
  const int offset = view_.FirstShownRow(TextMemory, Video.cursorRow, height_);
  const bool everything = repaint_ || offset != offset_;
  offset_ = offset;
  repaint_ = false;
  const std::string& frame = writer_->Frame(TextMemory + offset * kRowBytes, Video.cursorColumn,
                                            std::max(0, Video.cursorRow - offset), CursorHidden(),
                                            width_, height_ < kScreenRows ? kLeastRows : height_,
                                            everything, TextChanges + offset);
  ForgetChanges();
  if ((!frame.empty() || !opening_.empty()) && !SendDrawn(frame)) Gone();
  drawn_ = true;
}

bool TerminalDevice::SendDrawn(std::string_view bytes) {
  if (opening_.empty()) return session_.Send(bytes);
  opening_ += bytes;
  const bool sent = session_.Send(opening_);
  opening_.clear();
  opening_.shrink_to_fit();
  return sent;
}

void TerminalDevice::Gone() {
  // The terminal hung up without a SIGHUP reaching us (a parent blocks it,
  // or the pty's other end was closed): the run ends as a hang-up.
  gone_ = true;
  signals::RequestTerminate(SIGHUP);
}

void TerminalDevice::ReadAvailable() {
  // No more than the keyboard buffer has room for: the rest of a paste waits
  // in the terminal's input queue, and the terminal holds back the sender.
  // Each byte makes at most one key.
  char buffer[KeyboardBuffer::kKeys];
  const size_t room = keys_.Room();
  if (room == 0) return;
  const ssize_t count = read(session_.Descriptor(), buffer, room);
  if (count > 0) {
    // A pause ends a string too long to wait for, as it ends any sequence.
    if (inString_ && clock_.NowMs() - lastByte_ >= kEscapeWaitMs) Decode(true);
    pending_.append(buffer, static_cast<size_t>(count));
    lastByte_ = clock_.NowMs();
    Decode(false);
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    Gone();
  }
}

void TerminalDevice::Decode(bool timedOut) {
  if (keys_.Room() == 0) return;
  DecodedKeys decoded = DecodeKeys(
      pending_, timedOut, {utf8_ ? HighBytes::Utf8 : HighBytes::Ignored, inString_, keys_.Room()});
  for (const PcKey& key : decoded.keys) keys_.Push(key);
  pending_.erase(0, decoded.used);
  inString_ = decoded.inString;
}

int TerminalDevice::EscapeWaitLeft() const {
  // With the buffer full nothing is read, so nothing can be said of what
  // follows an Esc yet: the wait runs on once there is room.
  if (pending_.empty() || keys_.Room() == 0) return -1;
  return static_cast<int>(
      std::clamp<long long>(lastByte_ + kEscapeWaitMs - clock_.NowMs(), 0, kEscapeWaitMs));
}

void TerminalDevice::TimeOutEscape() {
  // Keys that a full buffer left undecoded come first; then the bytes of an
  // unfinished key that nothing followed in time.
  if (!pending_.empty()) Decode(false);
  if (!pending_.empty() && EscapeWaitLeft() == 0) Decode(true);
}

bool TerminalDevice::Wait(int timeout, bool watchWake) {
  return WaitNs(timeout < 0 ? -1 : timeout * 1000000LL, watchWake);
}

bool TerminalDevice::WaitNs(long long timeout, bool watchWake) {
  const bool watch = Reading() && keys_.Room() > 0;
  pollfd waits[2] = {{watch ? session_.Descriptor() : -1, POLLIN, 0},
                     {signals::WakeDescriptor(), POLLIN, 0}};
  const int ready = clock_.Poll(waits, watchWake ? 2 : 1, timeout);
  if (ready <= 0) return ready < 0;
  if (waits[1].revents != 0) signals::DrainWake();
  if (waits[0].revents & POLLIN) {
    ReadAvailable();
  } else if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    Gone();
  }
  return true;
}

std::optional<PcKey> TerminalDevice::PollKey() {
  // Asleep through a repeated frame: whatever came, came in the next step.
  if (sleepingThrough_) return std::nullopt;
  if (keys_.Empty()) {
    if (!pending_.empty()) Decode(false);
    // Straight after a pause that watched the terminal and saw nothing come,
    // there is nothing to read: the shimmer asks that 16 times a second.
    if (keys_.Empty() && !quietSinceSleep_) Wait(0);
    if (keys_.Empty()) TimeOutEscape();
  }
  quietSinceSleep_ = false;
  return keys_.Pop();
}

std::optional<PcKey> TerminalDevice::WaitKey() {
  sleepingThrough_ = false;
  for (;;) {
    if (auto key = PollKey()) return key;
    if (PendingStop() != StopRequest::None) return std::nullopt;
    if (signals::Pending() || Away()) {
      Present();
      if (!Away()) continue;
    }
    int timeout = EscapeWaitLeft();
    if (Away()) timeout = kAwayCheckMs;
    Wait(timeout);
  }
}

void TerminalDevice::Sleep(int milliseconds) {
  if (sleepingThrough_) {
    // The step after the repeated frame: it ends where it was due to end
    // when the sleep through began, and only now is what came in it seen.
    sleepingThrough_ = false;
    PauseUntil(secondEnd_, true);
    return;
  }
  PauseUntil(PauseEnd(milliseconds), false);
}

long long TerminalDevice::PauseEnd(int milliseconds) {
  // The shimmer's steps keep to the clock: a pause that follows one that
  // ran to its end runs on from that end, so that the work between them and
  // a wake-up's lateness are not added to every step. A pause that begins
  // half a step or more after the last one ended starts a new chain from
  // now instead of catching up with short steps in a burst.
  const long long now = clock_.NowNs(), step = milliseconds * 1000000LL;
  if (chainEnd_ >= 0 && now - chainEnd_ < step / 2) return chainEnd_ + step;
  return now + step;
}

void TerminalDevice::PauseUntil(long long until, bool watchWake) {
  // Keys that come during the pause are read as they come, so that an Esc's
  // wait for the rest of an escape sequence passes while the pause does, not
  // after it; the pause itself lasts as long as it was asked to, or until a
  // sequence begun in it is complete or given up (at most the escape wait
  // more): an Esc typed late in a pause ends it as any other key would.
  // Kept in nanoseconds: a pause that a key broke into ends on time, not up
  // to a millisecond late.
  if (!pending_.empty()) Decode(false);
  long long left = until - clock_.NowNs();
  chainEnd_ = -1;
  for (;;) {
    if (StopNow() != StopRequest::None || (watchWake && signals::Pending())) {
      if (left <= 0) chainEnd_ = until;
      break;
    }
    const int escape = EscapeWaitLeft();
    if (left <= 0 && escape < 0) {
      chainEnd_ = until;
      break;
    }
    const long long escapeNs = escape * 1000000LL;
    long long timeout = left > 0 ? left : escapeNs;
    if (escape >= 0 && escapeNs < timeout) timeout = escapeNs;
    // A poll that times out has waited at least all that was left: the
    // shimmer's pauses end here without looking at the clock again.
    // A signal interrupts the poll by itself; the wake-up pipe is for waits
    // that may be long, so a pause of one step leaves it out (one descriptor
    // less to poll) and at worst acts on a signal that came just before it
    // at the end of this step.
    if (!WaitNs(timeout, watchWake) && timeout == left && escape < 0) {
      chainEnd_ = until;
      break;
    }
    if (!pending_.empty() && EscapeWaitLeft() == 0) Decode(true);
    left = until - clock_.NowNs();
  }
  quietSinceSleep_ = keys_.Empty() && pending_.empty();
}

void TerminalDevice::SleepBeforeRepeat(int milliseconds) {
  if (sleepingThrough_) {
    // Already in a step slept through: that one ends first.
    Sleep(milliseconds);
    return;
  }
  // One wait across both steps. What comes before the first step's end
  // wakes the device, and the step then ends as a pause of its own would,
  // for the program to act on at that step's end. What comes after it, and
  // the step itself when nothing came, is the next step's: its frame is
  // this one again, and the program is not to see what came in it until the
  // next Sleep, which ends where that step ends.
  const long long step = milliseconds * 1000000LL;
  const long long firstEnd = PauseEnd(milliseconds);
  const long long secondEnd = firstEnd + step;
  if (!pending_.empty()) Decode(false);
  for (long long now = clock_.NowNs(); now < firstEnd; now = clock_.NowNs()) {
    if (!keys_.Empty() || !pending_.empty() || StopNow() != StopRequest::None ||
        signals::Pending()) {
      PauseUntil(firstEnd, false);
      return;
    }
    WaitNs(secondEnd - now, true);
  }
  sleepingThrough_ = true;
  secondEnd_ = secondEnd;
  PauseUntil(secondEnd_, true);
}

Stop TerminalDevice::PendingStop() {
  if (sleepingThrough_) return {};
  return StopNow();
}

Stop TerminalDevice::StopNow() {
  if (const int signal = signals::TerminateSignal()) return {StopRequest::Terminate, signal};
  if (signals::BreakRequested()) return {StopRequest::Break, 0};
  return {};
}

void TerminalDevice::DropTypeahead() {
  keys_.Clear();
  pending_.clear();
  if (Reading()) tcflush(session_.Descriptor(), TCIFLUSH);
}

void TerminalDevice::ShowWaiting(std::string_view text) {
  // The picture as it is (blank before the first one), then the line in the
  // terminal's own colours on its last row; the next frame repaints it all.
  // It is no picture of the program's: a run that ends before its first
  // frame still leaves the terminal as it found it.
  const bool drawn = drawn_;
  Present();
  drawn_ = drawn;
  if (!session_.Held() || gone_ || tooSmall_) return;
  const std::string line(text.substr(0, static_cast<size_t>(width_)));
  if (!session_.Send(Capability("sgr0") + WithoutPadding(tiparm(tigetstr("cup"), height_ - 1, 0)) +
                     Capability("el") + line)) {
    Gone();
  }
  repaint_ = true;
}

std::string TerminalDevice::ShellCursor() {
  // The terminal's cursor is wherever the last cell went while the program
  // hid its own. The shell goes on where the program's cursor is; after a
  // stop, which comes in the middle of a form, on a row below all of it.
  int row = Video.cursorRow, column = Video.cursorColumn;
  if (PendingStop() != StopRequest::None) {
    row = column > 0 ? row + 1 : row;
    column = 0;
    for (int below = kScreenRows; below > row; --below) {
      if (RowShowsSomething(TextMemory, below - 1)) {
        row = below;
        break;
      }
    }
  }
  row -= offset_;
  const char* cup = tigetstr("cup");
  if (row < height_) return WithoutPadding(tiparm(cup, row, column));
  return WithoutPadding(tiparm(cup, height_ - 1, 0)) + "\r\n";
}

void TerminalDevice::Close(bool showFinalScreen) {
  sleepingThrough_ = false;
  if (closed_) return;
  if (session_.Held() && !gone_ && showFinalScreen && drawn_) {
    if (session_.HasAlternateScreen()) {
      // The alternate screen goes with the terminal's modes: what the
      // program left on its screen is written once more where the shell
      // goes on.
      session_.GiveBack();
      session_.Send(writer_->Transcript(TextMemory, Video.cursorColumn, Video.cursorRow));
    } else {
      // The last picture is the screen itself, as the PC leaves it.
      Draw();
      if (tooSmall_) {
        session_.GiveBack();
      } else {
        session_.Send(ShellCursor());
        session_.GiveBack(true);
      }
    }
  }
  session_.GiveBack();
  closed_ = true;
  signals::Uninstall();
}

}  // namespace platform
