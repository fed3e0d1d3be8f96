#include "devices/door/door_device.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "devices/posix/signals.h"
#include "pc/text_memory.h"

namespace platform {
namespace {

// Long enough for the rest of an escape sequence to cross a network; short
// enough that Esc still feels at once.
constexpr long kEscapeWaitMs = 100;
// How long the greeting waits for the client to tell its window size.
constexpr long kSizeWaitMs = 500;
// The most one read takes from the connection.
constexpr size_t kBatch = 4096;
// How long the door waits for the client to answer where its cursor is;
// a client that does not answer is a board client showing code page 437.
constexpr long kProbeWaitMs = 1000;
// How long a time notice stays on the last row when no key comes.
constexpr long kTimeNoticeMs = 5000;

// A local terminal's modes, for the crash handler to put back.
termios emergencyModes{};
int emergencyTty = -1;

void RestoreInEmergency() {
  if (emergencyTty >= 0) tcsetattr(emergencyTty, TCSANOW, &emergencyModes);
}

}  // namespace

DoorDevice::DoorDevice(const DoorConnection& connection, posix::Clock& clock, LineReports& line)
    : SessionDevice({connection.idleMilliseconds, connection.sessionMilliseconds}, TimeWarnings(),
                    kTimeNoticeMs),
      connection_(connection),
      clock_(clock),
      output_(connection, clock, line),
      reading_(connection.telnet) {}

DoorDevice::~DoorDevice() {
  Finish();
}

bool DoorDevice::Start(std::string& error) {
  if (running_) return true;
  if (!signals::Install(error)) return false;
  running_ = true;
  StartClock();
  output_.Open();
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
    output_.SendRaw(reading_.Greeting());
    const long until = Now() + kSizeWaitMs;
    while (!reading_.SizeAnswered() && !output_.Left() && Now() < until) {
      Wait(until - Now(), false);
    }
  }
  Probe();
  return true;
}

void DoorDevice::Probe() {
  SizeSources sources;
  sources.telnet = reading_.TelnetSize();
  winsize window{};
  if (isatty(connection_.output) && ioctl(connection_.output, TIOCGWINSZ, &window) == 0) {
    sources.terminal = ScreenSize{window.ws_row, window.ws_col};
  }
  const bool askEncoding = connection_.encoding == EncodingChoice::Auto;
  // The page length comes after the probe's answer: it does not spare the probe.
  const bool askSize = connection_.askSize && ChooseScreenSize(sources).source == "assumed";
  sources.pageLength = connection_.pageLength;
  std::string probe;
  // é as UTF-8 from column 1: a UTF-8 client is then in column 2, a code
  // page 437 one (├⌐) in column 3. The line is wiped at once after.
  if (askEncoding) {
    probe += "\x1b[" + std::to_string(kProbeRow) + "H\xC3\xA9\x1b[6n\r\x1b[K";
  }
  // Clients stop the cursor at their last row and column.
  if (askSize) probe += "\x1b[255;255H\x1b[6n\x1b[H";
  if (!probe.empty()) {
    if (askEncoding) reading_.Asked(Question::Encoding, Now());
    if (askSize) reading_.Asked(Question::Size, Now());
    output_.SendRaw(probe);
    const long until = Now() + kProbeWaitMs;
    while (reading_.AwaitingProbe() && !output_.Left() && Now() < until) {
      Wait(until - Now(), false);
    }
    reading_.ProbeWaitOver();
  }
  CallerEncoding encoding = CallerEncoding::Cp437;
  if (askEncoding) {
    encoding = EncodingOfProbe(reading_.EncodingAnswer());
  } else if (connection_.encoding == EncodingChoice::Utf8) {
    encoding = CallerEncoding::Utf8;
  }
  output_.SetEncoding(encoding);
  // A terminal that did not answer in time may still be a UTF-8 one.
  reading_.SetEncoding(encoding, askEncoding && !reading_.EncodingAnswer());
  if (askSize) sources.probe = reading_.SizeAnswer();
  // The window size may have come during the wait.
  sources.telnet = reading_.TelnetSize();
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

void DoorDevice::SendFrame() {
  // A window made smaller than the questionnaire needs during the call gets
  // one plain line until it is large enough again; the run goes on
  // underneath, and the screen comes back whole.
  if (drawn_ && !FitsQuestionnaire(size_)) {
    if (!tooSmall_) output_.Send(std::string("\x1b[0m\x1b[2J\x1b[H").append(TooSmallLine(size_)));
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
  frame = output_.Encoded(frame);
  // Only the caller's terminal answers, once it has drawn the frame.
  if (output_.ShouldAsk(Now())) {
    frame += "\x1b[6n";
    output_.Asked(Now());
    reading_.Asked(Question::Echo, Now());
  }
  output_.SentFrame(frame.size(), Now(), answering);
  output_.SendRaw(frame);
}

void DoorDevice::CatchUp() {
  if (!stale_ || output_.Left() || finished_ || output_.Sending()) return;
  // A time notice stays its time, or until a key, whatever is drawn meanwhile.
  if (NoticeHoldsTheScreen(!keys_.Empty())) return;
  if (output_.MaySend(Now(), answering_)) SendFrame();
}

void DoorDevice::CallerLeft() {
  output_.CallerLeft();
}

// Not before the program has asked for a key that is not there: the last
// key taken may still be on its way through the program (the PC's own look
// ahead holds one), and the answer it ends must be kept.
bool DoorDevice::Gone() {
  return output_.Left() && readAll_ && keys_.Empty() && !reading_.Holding() && askedInVain_;
}

bool DoorDevice::Wait(long milliseconds, bool draw) {
  if (output_.Left()) {
    ReadRest();
    return false;
  }
  long wait = milliseconds;
  auto until = [&](long at) {
    const long in = std::max(at - Now(), 0L);
    wait = wait < 0 ? in : std::min(wait, in);
  };
  if (const long end = reading_.SubnegotiationEnd()) until(end);
  if (draw && stale_ && !output_.Sending()) {
    until(Now() + std::max<long>(output_.WaitMs(Now(), answering_), DoorOutput::kQueueLookMs));
  }
  // No more than the keyboard buffer has room for, each byte at most one
  // key: what the caller types on waits in the connection, and a flood is
  // held back there, not in memory. A hang-up is watched for all the same.
  // Inside a telnet subnegotiation the bytes are no keys: they are read
  // whatever the room, and what follows its end waits in unread_.
  const size_t room = keys_.Room();
  const bool unread = room > 0 && !unread_.empty();
  if (unread) wait = 0;
  const bool reading = unread_.empty() && (room > 0 || reading_.InSubnegotiation());
  const bool sending = output_.Sending();
  const bool oneDescriptor = connection_.input == connection_.output;
  pollfd waits[3] = {{connection_.input,
                      static_cast<short>((reading ? POLLIN : 0) | POLLRDHUP |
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
  if (sending && (out & (POLLOUT | POLLERR))) output_.Flush();
  if (!oneDescriptor && (out & (POLLERR | POLLHUP | POLLNVAL))) CallerLeft();
  bool typed = false;
  // With room to read, a wait that saw nothing come has looked for keys.
  if (room > 0 && !unread && !(in & (POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) {
    quietAt_ = Now();
  }
  if (!output_.Left() && (unread || (reading && (in & (POLLIN | POLLHUP | POLLERR | POLLNVAL))))) {
    typed = ReadBatch(room, true);
  }
  if (in & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) CallerLeft();
  if (output_.Left()) ReadRest();
  reading_.TakeTimers(Now());
  if (draw) CatchUp();
  return typed;
}

bool DoorDevice::ReadBatch(size_t most, bool keep) {
  if (unread_.empty()) {
    char bytes[kBatch];
    const size_t wanted = reading_.InSubnegotiation() ? sizeof bytes : std::min(most, sizeof bytes);
    ssize_t count;
    do {
      count = read(connection_.input, bytes, wanted);
    } while (count < 0 && errno == EINTR);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (count <= 0) {
      // End of file or a reset: the carrier is gone, and all it brought is read.
      CallerLeft();
      readAll_ = true;
      return false;
    }
    size_t read = static_cast<size_t>(count);
    // A read the keyboard's room cut inside a UTF-8 character gets the rest
    // of it: a character the door split says nothing of the caller's terminal.
    if (read == wanted && wanted < sizeof bytes) {
      const size_t missing = Utf8Missing(std::string_view(bytes, read));
      pollfd more = {connection_.input, POLLIN, 0};
      if (missing > 0 && clock_.PollMs(&more, 1, 0) > 0 && (more.revents & POLLIN)) {
        ssize_t rest;
        do {
          rest = ::read(connection_.input, bytes + read, std::min(missing, sizeof bytes - read));
        } while (rest < 0 && errno == EINTR);
        if (rest > 0) read += static_cast<size_t>(rest);
      }
    }
    unread_.assign(bytes, read);
  }
  quietAt_ = -1;
  const CallerBatch batch = reading_.Take(unread_, Now(), most);
  unread_.erase(0, batch.used);
  output_.SendRaw(batch.reply);
  if (batch.rows) writer_.SetRows(*batch.rows);
  // Whatever the window was resized to, the client may have lost what it
  // showed: the screen is drawn anew.
  if (batch.resized) whole_ = stale_ = answering_ = true;
  if (batch.size) size_ = *batch.size;
  if (batch.touched) whole_ = stale_ = true;
  // What is on the caller's screen was code page 437 the terminal showed
  // wrong: it is drawn again, in UTF-8.
  if (batch.nowUtf8) {
    output_.SetEncoding(CallerEncoding::Utf8);
    whole_ = stale_ = true;
  }
  for (int answer = 0; answer < batch.answers; ++answer) output_.Answered(Now());
  for (const ClientKey& key : batch.keys) Keep(key, keep);
  if (!batch.typed) return false;
  KeyCame();
  return true;
}

// What the caller typed before hanging up is theirs: each key is taken as
// if the caller were still there, only faster (the pauses are not waited),
// until nothing of it is left.
void DoorDevice::ReadRest() {
  while (!readAll_ && keys_.Room() > 0) {
    if (!unread_.empty()) {
      ReadBatch(keys_.Room(), true);
      continue;
    }
    pollfd waiting = {connection_.input, POLLIN, 0};
    if (clock_.PollMs(&waiting, 1, 0) <= 0 ||
        !(waiting.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      readAll_ = true;
      break;
    }
    ReadBatch(keys_.Room(), true);
  }
  if (readAll_ && reading_.Holding()) KeepHeldBytes();
}

void DoorDevice::KeepHeldBytes() {
  for (const ClientKey& key : reading_.TakeHeldBytes()) Keep(key, true);
}

void DoorDevice::Keep(const ClientKey& key, bool keep) {
  // Ctrl-Break is no key in the buffer: it acts however full the buffer is.
  if (key.brk) {
    BreakCame();
  } else if (key.redraw) {
    whole_ = stale_ = answering_ = true;
  } else if (keep) {
    keys_.Push(key.key);
  }
}

void DoorDevice::Present() {
  if (output_.Left() || finished_) return;
  // A caller whose time is up before the door began gets the notice alone.
  if (!drawn_ && OutOfTime()) return;
  stale_ = true;
  output_.Flush();
  CatchUp();
}

std::optional<PcKey> DoorDevice::NextKey() {
  if (keys_.Empty()) {
    // The wait that just ended found nothing to read: no second look.
    if (output_.Left()) {
      ReadRest();
    } else if (quietAt_ != Now()) {
      Wait(0, false);
    }
    // Only with room to read is it known that nothing followed the held
    // bytes: behind a full buffer the rest of a sequence may be waiting in
    // the connection.
    if (keys_.Empty() && reading_.Holding() && Now() - reading_.HeldSince() >= kEscapeWaitMs) {
      KeepHeldBytes();
    }
  }
  auto key = keys_.Pop();
  // The frame that answers a key is the first one after the program has
  // taken it: one built before shows nothing of it.
  if (key) answering_ = true;
  if (!key && output_.Left() && readAll_) askedInVain_ = true;
  return key;
}

long DoorDevice::SequenceWaitLeft() {
  if (!reading_.Holding()) return -1;
  return std::max(reading_.HeldSince() + kEscapeWaitMs - Now(), 0L);
}

int DoorDevice::TerminateSignal() {
  return signals::TerminateSignal();
}

bool DoorDevice::BreakSignalled() {
  return signals::BreakRequested();
}

void DoorDevice::ShowNotice(const std::string& text) {
  output_.Send(writer_.Notice(text));
}

void DoorDevice::DropTypeahead() {
  keys_.Clear();
  while (!unread_.empty()) ReadBatch(kBatch, false);
  // What has come and not been read yet was typed ahead as well.
  pollfd waiting = {connection_.input, POLLIN, 0};
  if (!output_.Left() && clock_.PollMs(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN)) {
    ReadBatch(kBatch, false);
  }
}

void DoorDevice::ShowWaiting(std::string_view text) {
  output_.Send(writer_.Notice(text));
}

void DoorDevice::Close(bool showFinalScreen) {
  WakeUp();
  // The last picture goes out whatever the pace of the line: nothing comes
  // after it to bring it up to date.
  if (showFinalScreen && !output_.Left() && !finished_) {
    Present();
    if (stale_) SendFrame();
  }
  closing_ = true;
}

void DoorDevice::Linger(int milliseconds) {
  keys_.Clear();
  ForgetBreak();
  const long until = Now() + milliseconds;
  while (!output_.Left() && signals::TerminateSignal() == 0) {
    const long left = until - Now();
    if (left <= 0 || Wait(left, true)) return;
  }
}

void DoorDevice::Say(const std::string& text) {
  output_.Send(writer_.Notice(text));
}

void DoorDevice::Finish() {
  if (!running_ || finished_) return;
  output_.Send(writer_.Restore());
  finished_ = true;
  output_.Drain(localTerminal_);
  if (localTerminal_) tcsetattr(connection_.input, TCSADRAIN, &localModes_);
  emergencyTty = -1;
  signals::Uninstall();
  output_.Close();
}

}  // namespace platform
