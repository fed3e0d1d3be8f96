#include "devices/door/door_device.h"

#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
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
// How long the last words to a caller may take to go out, and the client to
// close its side after them.
constexpr long kLastWordsMs = 5000;
// The most one read takes from the connection.
constexpr size_t kBatch = 4096;
// The most one write to a line other than a socket gives it: what a terminal
// takes when it says it has room.
constexpr size_t kLineChunk = 256;
// A client that begins a telnet subnegotiation ends it at once; one that does
// not within this time never will, and what it sends after is typing.
constexpr long kSubnegotiationMs = 1000;
// While a frame is held back because the line is full, how often the door
// looks whether the line has taken what it holds.
constexpr long kQueueLookMs = 20;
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

// Whether again, opened anew from original, is the same line: the same pipe,
// or the same terminal by name. A pty's master side is not: its name is the
// multiplexer's, which opened anew makes another pty.
bool SameLine(int original, int again, bool pipe) {
  struct stat first = {};
  struct stat second = {};
  if (fstat(original, &first) != 0 || fstat(again, &second) != 0) return false;
  if (pipe) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  unsigned int pty = 0;
  if (ioctl(original, TIOCGPTN, &pty) == 0) return false;
  char name[256];
  char nameAgain[256];
  return ttyname_r(original, name, sizeof name) == 0 &&
         ttyname_r(again, nameAgain, sizeof nameAgain) == 0 && std::string_view(name) == nameAgain;
}

bool IsTcp(int descriptor) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  int type = 0;
  socklen_t typeSize = sizeof type;
  return getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
         (address.ss_family == AF_INET || address.ss_family == AF_INET6) &&
         getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &typeSize) == 0 && type == SOCK_STREAM;
}

}  // namespace

DoorDevice::DoorDevice(const DoorConnection& connection, posix::Clock& clock)
    : connection_(connection), clock_(clock), pacer_(connection.bytesPerSecond) {}

DoorDevice::~DoorDevice() {
  Finish();
}

bool DoorDevice::Start(std::string& error) {
  if (running_) return true;
  if (!signals::Install(error)) return false;
  running_ = true;
  started_ = lastKey_ = Now();
  struct stat status {};
  socket_ = fstat(connection_.output, &status) == 0 && S_ISSOCK(status.st_mode);
  // A line other than a socket is written through a descriptor of its own
  // that never waits (the board's stays as it is): a write that would wait
  // says so, as a socket's does, and the line need not be asked first.
  // Only a pipe or a terminal found to be the same one again: a file would
  // be written from its start, and a pty's master opened anew is a new pty.
  if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
    const std::string path =
        std::string("/proc/self/fd/").append(std::to_string(connection_.output));
    lineWriter_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (lineWriter_ >= 0 && !SameLine(connection_.output, lineWriter_, S_ISFIFO(status.st_mode))) {
      close(lineWriter_);
      lineWriter_ = -1;
    }
  }
  // A rate the board told is the modem's; else a TCP line's is learned.
  tcp_ = socket_ && connection_.bytesPerSecond <= 0 && IsTcp(connection_.output);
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
    while (!telnet_.SizeAnswered() && !left_ && Now() < until) Receive(until - Now(), false);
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
    while (reports_.size() < wanted && !left_ && Now() < until) Receive(until - Now(), false);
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

std::string DoorDevice::Encoded(const std::string& bytes) const {
  const std::string out = encoding_ == CallerEncoding::Utf8 ? Utf8ForCaller(bytes) : bytes;
  return connection_.telnet ? TelnetSession::Escape(out) : out;
}

void DoorDevice::Send(const std::string& bytes) {
  SendRaw(Encoded(bytes));
}

void DoorDevice::SendRaw(const std::string& data) {
  if (left_ || data.empty()) return;
  outbox_ += data;
  Flush();
}

// Never waits: a client that stops reading holds neither the keys nor a
// request to end; what it has not taken waits here, and no new frame is
// built behind it.
void DoorDevice::Flush() {
  size_t written = 0;
  while (!left_ && written < outbox_.size()) {
    const char* data = outbox_.data() + written;
    const size_t size = outbox_.size() - written;
    ssize_t count;
    if (socket_) {
      count = send(connection_.output, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (lineWriter_ >= 0) {
      count = write(lineWriter_, data, std::min(size, kLineChunk));
    } else {
      // Asked each time: a line that says it has room takes a chunk.
      pollfd ready = {connection_.output, POLLOUT, 0};
      if (clock_.PollMs(&ready, 1, 0) <= 0) break;
      if (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        CallerLeft();
        break;
      }
      count = write(connection_.output, data, std::min(size, kLineChunk));
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (count <= 0) {
      CallerLeft();
      break;
    }
    written += static_cast<size_t>(count);
    lineHoldsAtMost_ += count;
  }
  if (left_) {
    outbox_.clear();
  } else {
    outbox_.erase(0, written);
  }
}

long DoorDevice::Queued() {
  int queued = 0;
  // TIOCOUTQ is SIOCOUTQ: a socket's bytes not yet taken by the client, a
  // serial line's not yet sent.
  if (ioctl(connection_.output, TIOCOUTQ, &queued) != 0) queued = 0;
  queued = std::max(queued, 0);
  lineHoldsAtMost_ = queued;
  if (tcp_) Gauge(queued);
  return static_cast<long>(outbox_.size()) + queued;
}

// The line holds no more than it held when last asked and what was written
// to it since: while that is less than a small frame, the next frame may go
// whatever the answer, and the line is not asked. An idle screen's frames
// are that small.
long DoorDevice::QueuedAtMost() {
  if (lineHoldsAtMost_ > OutputPacer::kSmallFrame) return Queued();
  return static_cast<long>(outbox_.size()) + lineHoldsAtMost_;
}

// A TCP line whose rate nobody told: with bytes queued, whether the far end
// is full and how much it has taken, for the gauge to learn the rate from.
// Nothing queued: the far end is not what holds the bytes back.
void DoorDevice::Gauge(int queued) {
  tcp_info line{};
  socklen_t size = sizeof line;
  bool full = false;
  std::uint64_t taken = 0;
  if (queued > 0) {
    if (getsockopt(connection_.output, IPPROTO_TCP, TCP_INFO, &line, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_snd_wnd) + sizeof line.tcpi_snd_wnd) {
      tcp_ = false;
      return;
    }
    window_ = std::max<long>(window_, line.tcpi_snd_wnd);
    full = line.tcpi_snd_wnd <
           static_cast<std::uint32_t>(std::min<long>(queued, OutputPacer::kSmallFrame));
    taken = line.tcpi_bytes_acked;
  }
  if (const long rate = gauge_.Look(Now(), taken, full)) pacer_.Learn(rate, window_, Now());
}

void DoorDevice::SendFrame() {
  // A window made smaller than the questionnaire needs during the call gets
  // one plain line until it is large enough again; the run goes on
  // underneath, and the screen comes back whole.
  if (drawn_ && !FitsQuestionnaire(size_)) {
    if (!tooSmall_) Send(std::string("\x1b[0m\x1b[2J\x1b[H").append(TooSmallLine(size_)));
    tooSmall_ = whole_ = true;
    stale_ = answering_ = false;
    return;
  }
  tooSmall_ = false;
  std::string frame = writer_.Frame(TextMemory, Video.cursorColumn, Video.cursorRow, CursorHidden(),
                                    !drawn_ || whole_, TextChanges);
  ForgetChanges();
  const bool answering = answering_;
  drawn_ = true;
  whole_ = stale_ = answering_ = false;
  if (frame.empty()) return;
  frame = Encoded(frame);
  pacer_.Sent(frame.size(), Now(), answering);
  SendRaw(frame);
}

void DoorDevice::CatchUp() {
  if (!stale_ || left_ || finished_ || !outbox_.empty()) return;
  // A time notice stays its time, or until a key, whatever is drawn meanwhile.
  if (noticeUntil_ != 0) {
    if (Now() < noticeUntil_ && keys_.Empty()) return;
    noticeUntil_ = 0;
  }
  if (pacer_.MaySend(QueuedAtMost(), Now(), answering_)) SendFrame();
}

void DoorDevice::CallerLeft() {
  left_ = true;
  outbox_.clear();
}

// Not before the program has asked for a key that is not there: the last
// key taken may still be on its way through the program (the PC's own look
// ahead holds one), and the answer it ends must be kept.
bool DoorDevice::Gone() const {
  return left_ && readAll_ && keys_.Empty() && !decoder_.Holding() && askedInVain_;
}

void DoorDevice::TakeTimers() {
  if (subSince_ != 0 && Now() - subSince_ >= kSubnegotiationMs) {
    telnet_.GiveUpSubnegotiation();
    subSince_ = 0;
  }
}

bool DoorDevice::Receive(long milliseconds, bool draw) {
  if (left_) {
    ReadRest();
    return false;
  }
  long wait = milliseconds;
  auto until = [&](long at) {
    const long in = std::max(at - Now(), 0L);
    wait = wait < 0 ? in : std::min(wait, in);
  };
  if (subSince_ != 0) until(subSince_ + kSubnegotiationMs);
  if (draw && stale_ && outbox_.empty()) {
    until(Now() + std::max<long>(pacer_.WaitMs(Now(), answering_), kQueueLookMs));
  }
  // No more than the keyboard buffer has room for, each byte at most one
  // key: what the caller types on waits in the connection, and a flood is
  // held back there, not in memory. A hang-up is watched for all the same.
  const size_t room = keys_.Room();
  const bool sending = !outbox_.empty();
  const bool oneDescriptor = connection_.input == connection_.output;
  pollfd waits[3] = {{connection_.input,
                      static_cast<short>((room > 0 ? POLLIN : 0) | POLLRDHUP |
                                         (sending && oneDescriptor ? POLLOUT : 0)),
                      0},
                     {signals::WakeDescriptor(), POLLIN, 0},
                     {sending && !oneDescriptor ? connection_.output : -1, POLLOUT, 0}};
  const int ready = clock_.PollMs(waits, 3, wait);
  if (ready < 0) return false;
  if (waits[1].revents & POLLIN) {
    signals::DrainWake();
    TakeSignals();
  }
  const short in = waits[0].revents;
  const short out = oneDescriptor ? in : waits[2].revents;
  if (sending && (out & (POLLOUT | POLLERR))) Flush();
  if (!oneDescriptor && (out & (POLLERR | POLLHUP | POLLNVAL))) CallerLeft();
  bool typed = false;
  // With room to read, a wait that saw nothing come has looked for keys.
  if (room > 0 && !(in & (POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) quietAt_ = Now();
  if (!left_ && room > 0 && (in & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
    typed = ReadBatch(room, true);
  }
  if (in & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) CallerLeft();
  if (left_) ReadRest();
  TakeTimers();
  if (draw) CatchUp();
  return typed;
}

bool DoorDevice::ReadBatch(size_t most, bool keep) {
  char bytes[kBatch];
  ssize_t count;
  do {
    count = read(connection_.input, bytes, std::min(most, sizeof bytes));
  } while (count < 0 && errno == EINTR);
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (count <= 0) {
    // End of file or a reset: the carrier is gone, and all it brought is read.
    CallerLeft();
    readAll_ = true;
    return false;
  }
  quietAt_ = -1;
  std::string data(bytes, static_cast<size_t>(count));
  if (connection_.telnet) {
    std::string reply;
    const auto rows = telnet_.Rows(), columns = telnet_.Columns();
    data = telnet_.Receive(data, reply);
    SendRaw(reply);
    if (telnet_.Rows() != rows || telnet_.Columns() != columns) {
      if (auto now = telnet_.Rows()) writer_.SetRows(*now);
      // Whatever the window was resized to, the client may have lost what
      // it showed: the screen is drawn anew. (The first size the client
      // tells is no resize.)
      if (rows || columns) whole_ = stale_ = answering_ = true;
    }
    // A window size that came late, or changed, is the size from then on.
    if (telnet_.Rows() && telnet_.Columns() && *telnet_.Rows() > 0 && *telnet_.Columns() > 0) {
      size_ = {*telnet_.Rows(), *telnet_.Columns(), "telnet"};
    }
    if (telnet_.TakeScreenTouched()) whole_ = stale_ = true;
    if (!telnet_.InSubnegotiation()) {
      subSince_ = 0;
    } else if (subSince_ == 0) {
      subSince_ = Now();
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

// What the caller typed before hanging up is theirs: each key is taken as
// if the caller were still there, only faster (the pauses are not waited),
// until nothing of it is left.
void DoorDevice::ReadRest() {
  while (!readAll_ && keys_.Room() > 0) {
    pollfd waiting = {connection_.input, POLLIN, 0};
    if (clock_.PollMs(&waiting, 1, 0) <= 0 ||
        !(waiting.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      readAll_ = true;
      break;
    }
    ReadBatch(keys_.Room(), true);
  }
  if (readAll_ && decoder_.Holding()) KeepHeldBytes();
}

void DoorDevice::KeepHeldBytes() {
  std::vector<ClientKey> flushed;
  decoder_.Flush(flushed);
  heldSince_ = 0;
  for (const ClientKey& key : flushed) Keep(key, true);
}

void DoorDevice::Keep(const ClientKey& key, bool keep) {
  // Ctrl-Break is no key in the buffer: it acts however full the buffer is.
  if (key.brk) {
    breakRequested_ = true;
  } else if (key.redraw) {
    whole_ = stale_ = answering_ = true;
  } else if (keep) {
    keys_.Push(key.key);
  }
}

void DoorDevice::Present() {
  if (left_ || finished_) return;
  // A caller whose time is up before the door began gets the notice alone.
  if (!drawn_ && connection_.sessionMilliseconds &&
      Now() >= started_ + *connection_.sessionMilliseconds) {
    return;
  }
  stale_ = true;
  Flush();
  CatchUp();
}

std::optional<PcKey> DoorDevice::PollKey() {
  // Asleep through a repeated frame: whatever came, came in the next step.
  if (sleepingThrough_) return std::nullopt;
  if (keys_.Empty()) {
    // The wait that just ended found nothing to read: no second look.
    if (left_) {
      ReadRest();
    } else if (quietAt_ != Now()) {
      Receive(0, false);
    }
    // Only with room to read is it known that nothing followed the held
    // bytes: behind a full buffer the rest of a sequence may be waiting in
    // the connection.
    if (keys_.Empty() && decoder_.Holding() && Now() - heldSince_ >= kEscapeWaitMs) {
      KeepHeldBytes();
    }
  }
  auto key = keys_.Pop();
  // The frame that answers a key is the first one after the program has
  // taken it: one built before shows nothing of it.
  if (key) answering_ = true;
  if (!key && left_ && readAll_) askedInVain_ = true;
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
  sleepingThrough_ = false;
  for (;;) {
    if (auto key = PollKey()) return key;
    if (PendingStop() != StopRequest::None) return std::nullopt;
    const long notices = GiveNotices();
    const long now = Now();
    // -1: no end. A time already past is no wait, never no end.
    long wait = Deadline() == LONG_MAX ? -1 : std::max(Deadline() - now, 0L);
    auto waitAtMost = [&](long milliseconds) {
      milliseconds = std::max(milliseconds, 0L);
      wait = wait < 0 ? milliseconds : std::min(wait, milliseconds);
    };
    if (decoder_.Holding()) waitAtMost(heldSince_ + kEscapeWaitMs - now);
    if (notices >= 0) waitAtMost(notices);
    Receive(wait);
  }
}

// The door's one pause. Keys are read as they come, so that a hang-up is
// seen and an escape sequence's wait passes during it; once the caller has
// hung up there is no one to pause for.
void DoorDevice::Sleep(int milliseconds) {
  long until = Now() + milliseconds;
  if (sleepingThrough_) {
    // The step after the repeated frame ends where it was due to end when
    // the sleep through began; only now is what came in it seen.
    sleepingThrough_ = false;
    until = secondEnd_;
  }
  PauseUntil(until);
}

void DoorDevice::PauseUntil(long until) {
  for (long left = until - Now(); left > 0 && !left_; left = until - Now()) {
    // The menu's glow waits here between frames: the notices come here too.
    const long notices = GiveNotices();
    Receive(notices >= 0 ? std::min(left, notices) : left);
  }
}

void DoorDevice::SleepBeforeRepeat(int milliseconds) {
  if (sleepingThrough_) {
    // Already in a step slept through: that one ends first.
    Sleep(milliseconds);
    return;
  }
  // One wait across both steps. What comes before the first step's end (a
  // key, a stop, the start of a sequence) wakes the door, which then waits
  // that step out as a pause does, for the program to act on at its end.
  // What comes after it, and the step itself when nothing came, is the next
  // step's: its frame is this one again, and what came in it is kept from
  // the program until the next Sleep. The notices and a slow line's frames
  // go out on their own time in either step.
  const long firstEnd = Now() + milliseconds;
  const long secondEnd = firstEnd + milliseconds;
  for (long now = Now(); now < firstEnd && !left_; now = Now()) {
    if (!keys_.Empty() || decoder_.Holding() || PendingStop() != StopRequest::None) {
      PauseUntil(firstEnd);
      return;
    }
    const long notices = GiveNotices();
    const long left = secondEnd - now;
    Receive(notices >= 0 ? std::min(left, notices) : left);
  }
  // A caller who hung up has no one to pause for, as in any pause.
  if (left_) return;
  sleepingThrough_ = true;
  secondEnd_ = secondEnd;
  PauseUntil(secondEnd_);
}

Stop DoorDevice::PendingStop() {
  if (sleepingThrough_) return {};
  if (const int signal = signals::TerminateSignal()) return {StopRequest::Terminate, signal};
  if (Gone()) return {StopRequest::Terminate, kHangUpSignal};
  if (!timedOut_ && running_ && Now() >= Deadline()) timedOut_ = true;
  if (timedOut_) return {StopRequest::Terminate, kTimeOutSignal};
  if (breakRequested_ || signals::BreakRequested()) return {StopRequest::Break, 0};
  return {};
}

void DoorDevice::DropTypeahead() {
  keys_.Clear();
  // What has come and not been read yet was typed ahead as well.
  pollfd waiting = {connection_.input, POLLIN, 0};
  if (!left_ && clock_.PollMs(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN)) {
    ReadBatch(kBatch, false);
  }
}

void DoorDevice::ShowWaiting(std::string_view text) {
  Send(writer_.Notice(text));
}

void DoorDevice::Close(bool showFinalScreen) {
  sleepingThrough_ = false;
  // The last picture goes out whatever the pace of the line: nothing comes
  // after it to bring it up to date.
  if (showFinalScreen && !left_ && !finished_) {
    Present();
    if (stale_) SendFrame();
  }
  closing_ = true;
  if (timedOut_ && signals::TerminateSignal() == 0) Send(writer_.Notice(kTimeOutNotice));
}

void DoorDevice::Linger(int milliseconds) {
  keys_.Clear();
  breakRequested_ = false;
  const long until = Now() + milliseconds;
  while (!left_ && signals::TerminateSignal() == 0) {
    const long left = until - Now();
    if (left <= 0 || Receive(left)) return;
  }
}

void DoorDevice::Say(const std::string& text) {
  Send(writer_.Notice(text));
}

void DoorDevice::Drain() {
  const bool hurried = signals::TerminateSignal() != 0;
  const long until = Now() + (hurried ? 0 : kLastWordsMs);
  auto wait = [&](int descriptor, short events) {
    pollfd waits[2] = {{descriptor, events, 0}, {signals::WakeDescriptor(), POLLIN, 0}};
    const int ready = clock_.PollMs(waits, 2, std::max(until - Now(), 0L));
    if (ready > 0 && (waits[1].revents & POLLIN)) signals::DrainWake();
    return ready > 0 && waits[0].revents != 0 && signals::TerminateSignal() == 0;
  };
  while (!left_ && !outbox_.empty() && Now() < until && wait(connection_.output, POLLOUT)) Flush();
  if (left_ || !outbox_.empty() || localTerminal_) return;
  if (socket_ && connection_.endsCall) {
    // The client sees the end of the stream after the last words and closes
    // its side; what it still sends meanwhile is read and dropped, since a
    // socket closed with input unread is reset, and the reset can beat the
    // last words to the client.
    shutdown(connection_.output, SHUT_WR);
    char bytes[kBatch];
    while (Now() < until && wait(connection_.input, POLLIN)) {
      const ssize_t count = read(connection_.input, bytes, sizeof bytes);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
    }
  } else if (socket_ || isatty(connection_.output)) {
    // The board goes on with the caller, or a serial line sends at its own
    // pace: the door's last words are out once the line has taken them.
    while (Queued() > 0 && Now() < until && signals::TerminateSignal() == 0) {
      clock_.PollMs(nullptr, 0, kQueueLookMs);
    }
  }
}

void DoorDevice::Finish() {
  if (!running_ || finished_) return;
  Send(writer_.Restore());
  finished_ = true;
  Drain();
  if (localTerminal_) tcsetattr(connection_.input, TCSADRAIN, &localModes_);
  emergencyTty = -1;
  signals::Uninstall();
  if (lineWriter_ >= 0) close(lineWriter_);
  lineWriter_ = -1;
}

}  // namespace platform
