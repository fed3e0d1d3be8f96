#include "devices/door/door_device.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>

#include "devices/posix/signals.h"
#include "pc/text_memory.h"

namespace platform {
namespace {

// Long enough for the rest of an escape sequence to cross a network; short
// enough that Esc still feels at once.
constexpr long kEscapeWaitMs = 100;
// How long the greeting waits for the client to tell its window size.
constexpr long kSizeWaitMs = 500;
// How long the last words to a caller may take to go out.
constexpr int kLastWordsMs = 5000;
// The most one read takes from the connection.
constexpr size_t kBatch = 4096;
// How long the door waits for the client to answer where its cursor is;
// a client that does not answer is a board client showing code page 437.
constexpr long kProbeWaitMs = 1000;
// How long a time notice stays on the last row when no key comes.
constexpr long kTimeNoticeMs = 5000;

const char kTimeOutNotice[] = "Time is up: the answers you gave are saved. Back to the board.";

// A local terminal's modes, for the crash handler to put back.
termios emergencyModes{};
int emergencyTty = -1;

void RestoreInEmergency() {
  if (emergencyTty >= 0) tcsetattr(emergencyTty, TCSANOW, &emergencyModes);
}

int PollWait(long milliseconds) {
  if (milliseconds < 0) return -1;
  return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

}  // namespace

DoorDevice::DoorDevice(const DoorConnection& connection, posix::Clock& clock)
    : connection_(connection), clock_(clock) {}

int DoorDevice::PollFor(pollfd* waits, int count, long milliseconds) {
  return clock_.Poll(waits, count, milliseconds < 0 ? -1 : milliseconds * 1000000LL);
}

DoorDevice::~DoorDevice() {
  Finish();
}

bool DoorDevice::Start(std::string& error) {
  if (running_) return true;
  if (!signals::Install(error)) return false;
  running_ = true;
  started_ = lastKey_ = Now();
  // A door started by hand on the console: the keys must come as they are
  // typed, unechoed, Ctrl-C as a byte.
  if (isatty(connection_.input) && tcgetattr(connection_.input, &localModes_) == 0) {
    localTerminal_ = true;
    emergencyModes = localModes_;
    emergencyTty = connection_.input;
    signals::SetEmergencyRestore(RestoreInEmergency);
    TakeLocalTerminal();
  }
  if (connection_.telnet) {
    SendRaw(telnet_.Greeting());
    const long until = Now() + kSizeWaitMs;
    while (!telnet_.SizeAnswered() && !hungUp_ && Now() < until) Receive(until - Now());
  }
  Probe();
  return true;
}

void DoorDevice::Probe() {
  SizeSources sources;
  if (telnet_.Rows() && telnet_.Columns()) {
    sources.telnet = ScreenSize{*telnet_.Rows(), *telnet_.Columns()};
  }
  winsize window{};
  if (isatty(connection_.output) && ioctl(connection_.output, TIOCGWINSZ, &window) == 0) {
    sources.terminal = ScreenSize{window.ws_row, window.ws_col};
  }
  sources.pageLength = connection_.pageLength;
  const bool askEncoding = connection_.encoding == EncodingChoice::Auto;
  const bool askSize = connection_.askSize && ChooseScreenSize(sources).source == "assumed";
  std::string probe;
  // é as UTF-8 from column 1: a UTF-8 client is then in column 2, a code
  // page 437 one (├⌐) in column 3. The line is wiped at once after.
  if (askEncoding) probe += "\x1b[H\xC3\xA9\x1b[6n\r\x1b[K";
  // Clients stop the cursor at their last row and column.
  if (askSize) probe += "\x1b[255;255H\x1b[6n\x1b[H";
  if (!probe.empty()) {
    const size_t wanted = (askEncoding ? 1 : 0) + (askSize ? 1 : 0);
    SendRaw(probe);
    probing_ = true;
    const long until = Now() + kProbeWaitMs;
    while (reports_.size() < wanted && !hungUp_ && Now() < until) Receive(until - Now());
    probing_ = false;
  }
  size_t next = 0;
  if (askEncoding) {
    encoding_ = EncodingOfProbe(next < reports_.size() ? std::optional(reports_[next++].column)
                                                       : std::nullopt);
  } else if (connection_.encoding == EncodingChoice::Utf8) {
    encoding_ = CallerEncoding::Utf8;
  }
  if (askSize && next < reports_.size()) sources.probe = reports_[next];
  // The window size may have come during the wait.
  if (telnet_.Rows() && telnet_.Columns()) {
    sources.telnet = ScreenSize{*telnet_.Rows(), *telnet_.Columns()};
  }
  size_ = ChooseScreenSize(sources);
  writer_.SetRows(size_.rows);
}

void DoorDevice::TakeLocalTerminal() {
  termios raw = localModes_;
  cfmakeraw(&raw);
  tcsetattr(connection_.input, TCSANOW, &raw);
}

void DoorDevice::TakeSignals() {
  (void)signals::TakeResize();  // the caller's size comes by telnet, if at all
  if (signals::TakeSuspend()) {
    if (localTerminal_) tcsetattr(connection_.input, TCSADRAIN, &localModes_);
    signals::StopProcess();
    (void)signals::TakeContinue();
    if (localTerminal_) TakeLocalTerminal();
  }
  if (signals::TakeContinue() && localTerminal_) TakeLocalTerminal();
}

long DoorDevice::Deadline() const {
  long deadline = LONG_MAX;
  if (connection_.idleMilliseconds > 0) deadline = lastKey_ + connection_.idleMilliseconds;
  if (connection_.sessionMilliseconds) {
    deadline = std::min(deadline, started_ + *connection_.sessionMilliseconds);
  }
  return deadline;
}

void DoorDevice::Send(const std::string& bytes) {
  const std::string out = encoding_ == CallerEncoding::Utf8 ? Utf8ForCaller(bytes) : bytes;
  SendRaw(connection_.telnet ? TelnetSession::Escape(out) : out);
}

void DoorDevice::SendRaw(const std::string& data) {
  if (hungUp_ || data.empty()) return;
  // A client that stops reading must not hold the door past its time, nor
  // keep a request to end from acting.
  if ((timedOut_ || closing_) && lastWordsUntil_ == 0) lastWordsUntil_ = Now() + kLastWordsMs;
  for (size_t written = 0; written < data.size();) {
    const long until = lastWordsUntil_ != 0 ? lastWordsUntil_ : Deadline();
    const long left = signals::TerminateSignal() != 0 ? 0 : std::max(until - Now(), 0L);
    pollfd waits[2] = {{connection_.output, POLLOUT, 0}, {signals::WakeDescriptor(), POLLIN, 0}};
    int ready = PollFor(waits, 2, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && (waits[1].revents & POLLIN)) signals::DrainWake();
    if (ready < 0 || (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
      hungUp_ = true;
      return;
    }
    if (!(waits[0].revents & POLLOUT)) {
      if (signals::TerminateSignal() != 0) {
        // Asked to end: what the client would not take is given up with it.
        hungUp_ = true;
        return;
      }
      if (Now() < until) continue;
      timedOut_ = true;
      return;
    }
    const size_t chunk = std::min<size_t>(data.size() - written, 1024);
    ssize_t count = write(connection_.output, data.data() + written, chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) {
      hungUp_ = true;
      return;
    }
    written += static_cast<size_t>(count);
  }
}

bool DoorDevice::Receive(int milliseconds) {
  if (hungUp_) return false;
  // No more than the keyboard buffer has room for, each byte at most one
  // key: what the caller types on waits in the connection, and a flood is
  // held back there, not in memory.
  const size_t room = keys_.Room();
  pollfd waits[2] = {{room > 0 ? connection_.input : -1, POLLIN, 0},
                     {signals::WakeDescriptor(), POLLIN, 0}};
  int ready = PollFor(waits, 2, milliseconds);
  if (ready <= 0) return false;
  if (waits[1].revents & POLLIN) {
    signals::DrainWake();
    TakeSignals();
  }
  if (!(waits[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return false;
  return ReadBatch(room, true);
}

bool DoorDevice::ReadBatch(size_t most, bool keep) {
  char bytes[kBatch];
  ssize_t count;
  do {
    count = read(connection_.input, bytes, std::min(most, sizeof bytes));
  } while (count < 0 && errno == EINTR);
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (count <= 0) {
    // End of file or a reset: the carrier is gone.
    hungUp_ = true;
    return false;
  }
  std::string data(bytes, static_cast<size_t>(count));
  if (connection_.telnet) {
    std::string reply;
    data = telnet_.Receive(data, reply);
    SendRaw(reply);
    if (auto rows = telnet_.Rows()) writer_.SetRows(*rows);
    // A window size that came late, or changed, is the size from then on.
    if (telnet_.Rows() && telnet_.Columns() && *telnet_.Rows() > 0 && *telnet_.Columns() > 0) {
      size_ = {*telnet_.Rows(), *telnet_.Columns(), "telnet"};
    }
  }
  // Answers after the wait are not looked for: the keys decoder ignores them.
  if (probing_) reportScanner_.Scan(data, reports_);
  if (encoding_ == CallerEncoding::Utf8) data = utf8Input_.Feed(data);
  std::vector<ClientKey> decoded;
  decoder_.Feed(data, decoded);
  for (const ClientKey& key : decoded) Keep(key, keep);
  if (!decoder_.Holding()) {
    heldSince_ = 0;
  } else if (heldSince_ == 0) {
    heldSince_ = Now();
  }
  if (data.empty()) return false;
  lastKey_ = Now();
  return true;
}

void DoorDevice::Keep(const ClientKey& key, bool keep) {
  // Ctrl-Break is no key in the buffer: it acts however full the buffer is.
  if (key.brk) {
    breakRequested_ = true;
  } else if (keep) {
    keys_.Push(key.key);
  }
}

void DoorDevice::Present() {
  if (hungUp_ || finished_) return;
  // A time notice stays its time, or until a key, whatever is drawn meanwhile.
  if (noticeUntil_ != 0) {
    if (Now() < noticeUntil_ && keys_.Empty()) return;
    noticeUntil_ = 0;
  }
  Send(writer_.Frame(TextMemory, Video.cursorColumn, Video.cursorRow, CursorHidden(), !drawn_));
  drawn_ = true;
}

std::optional<PcKey> DoorDevice::PollKey() {
  if (keys_.Empty()) {
    Receive(0);
    // Only with room to read is it known that nothing followed the held
    // bytes: behind a full buffer the rest of a sequence may be waiting in
    // the connection.
    if (keys_.Empty() && decoder_.Holding() && Now() - heldSince_ >= kEscapeWaitMs) {
      std::vector<ClientKey> flushed;
      decoder_.Flush(flushed);
      heldSince_ = 0;
      for (const ClientKey& key : flushed) Keep(key, true);
    }
  }
  auto key = keys_.Pop();
  if (key && noticeUntil_ != 0) PutBackScreen();
  return key;
}

void DoorDevice::PutBackScreen() {
  noticeUntil_ = 0;
  Present();
}

long DoorDevice::GiveNotices() {
  const long now = Now();
  if (noticeUntil_ != 0 && now >= noticeUntil_) PutBackScreen();
  long next = -1;
  const long idle = std::max(connection_.idleMilliseconds, 0L);
  if (auto due = warnings_.Next(now, started_, connection_.sessionMilliseconds, lastKey_, idle)) {
    if (due->at > now) {
      next = due->at - now;
    } else if (noticeUntil_ == 0 && drawn_ && !closing_ && !decoder_.Holding()) {
      // Only between keys: never while a sequence is coming in.
      Send(writer_.Notice(due->text));
      warnings_.Given(*due, lastKey_);
      noticeUntil_ = now + kTimeNoticeMs;
    }
  }
  if (noticeUntil_ != 0) next = next < 0 ? noticeUntil_ - now : std::min(next, noticeUntil_ - now);
  return next;
}

std::optional<PcKey> DoorDevice::WaitKey() {
  for (;;) {
    if (auto key = PollKey()) return key;
    if (PendingStop() != StopRequest::None) return std::nullopt;
    const long notices = GiveNotices();
    const long now = Now();
    long wait = Deadline() == LONG_MAX ? -1 : Deadline() - now;
    auto waitAtMost = [&](long milliseconds) {
      wait = wait < 0 ? milliseconds : std::min(wait, milliseconds);
    };
    if (decoder_.Holding()) waitAtMost(heldSince_ + kEscapeWaitMs - now);
    if (notices >= 0) waitAtMost(notices);
    Receive(PollWait(wait < -1 ? 0 : wait));
  }
}

void DoorDevice::Sleep(int milliseconds) {
  const long until = Now() + milliseconds;
  // Keys are read as they come, so that a hang-up is seen and an escape
  // sequence's wait passes during the pause.
  for (long left = milliseconds; left > 0; left = until - Now()) {
    if (hungUp_) {
      PollFor(nullptr, 0, left);
      continue;
    }
    // The menu's glow waits here between frames: the notices come here too.
    const long notices = GiveNotices();
    Receive(PollWait(notices >= 0 ? std::min(left, notices) : left));
  }
}

Stop DoorDevice::PendingStop() {
  if (const int signal = signals::TerminateSignal()) return {StopRequest::Terminate, signal};
  if (hungUp_) return {StopRequest::Terminate, kHangUpSignal};
  if (!timedOut_ && running_ && Now() >= Deadline()) timedOut_ = true;
  if (timedOut_) return {StopRequest::Terminate, kTimeOutSignal};
  if (breakRequested_ || signals::BreakRequested()) return {StopRequest::Break, 0};
  return {};
}

void DoorDevice::DropTypeahead() {
  keys_.Clear();
  // What has come and not been read yet was typed ahead as well.
  pollfd waiting = {connection_.input, POLLIN, 0};
  if (!hungUp_ && PollFor(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN)) {
    ReadBatch(kBatch, false);
  }
}

void DoorDevice::ShowWaiting(std::string_view text) {
  Send(writer_.Notice(text));
}

void DoorDevice::Close(bool showFinalScreen) {
  if (showFinalScreen) Present();
  closing_ = true;
  if (timedOut_ && signals::TerminateSignal() == 0) Send(writer_.Notice(kTimeOutNotice));
}

void DoorDevice::Linger(int milliseconds) {
  keys_.Clear();
  breakRequested_ = false;
  const long until = Now() + milliseconds;
  while (!hungUp_ && signals::TerminateSignal() == 0) {
    const long left = until - Now();
    if (left <= 0 || Receive(PollWait(left))) return;
  }
}

void DoorDevice::Say(const std::string& text) {
  Send(writer_.Notice(text));
}

void DoorDevice::Finish() {
  if (!running_ || finished_) return;
  Send(writer_.Restore());
  finished_ = true;
  if (localTerminal_) tcsetattr(connection_.input, TCSADRAIN, &localModes_);
  emergencyTty = -1;
  signals::Uninstall();
}

}  // namespace platform
