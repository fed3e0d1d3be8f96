#include "devices/door/door_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devices/door/door_telnet.h"
#include "devices/posix/signals.h"

namespace platform {
namespace {

// How long the last words to a caller may take to go out, and the client to
// close its side after them.
constexpr long kLastWordsMs = 5000;
// The most one write to a line other than a socket gives it: what a terminal
// takes when it says it has room.
constexpr size_t kLineChunk = 256;
// The most one read of what the client sends after the last words takes.
constexpr size_t kDropChunk = 4096;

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

}  // namespace

DoorOutput::DoorOutput(const DoorConnection& connection, posix::Clock& clock, LineReports& line)
    : connection_(connection),
      clock_(clock),
      line_(line),
      pacer_(connection.bytesPerSecond),
      outbox_([this](const char* data, size_t size) { return Write(data, size); },
              [this] { return line_.Queued(connection_.output); }) {
  outbox_.Asked([this](long queued) {
    if (tcp_) Gauge(queued);
  });
}

DoorOutput::~DoorOutput() {
  Close();
}

void DoorOutput::Open() {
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
  tcp_ = socket_ && connection_.bytesPerSecond <= 0 && line_.IsTcp(connection_.output);
}

void DoorOutput::Close() {
  if (lineWriter_ >= 0) close(lineWriter_);
  lineWriter_ = -1;
}

std::string DoorOutput::Encoded(const std::string& bytes) const {
  const std::string out = encoding_ == CallerEncoding::Utf8 ? Utf8ForCaller(bytes) : bytes;
  return connection_.telnet ? TelnetSession::Escape(out) : out;
}

void DoorOutput::Send(const std::string& bytes) {
  SendRaw(Encoded(bytes));
}

void DoorOutput::SendRaw(const std::string& data) {
  outbox_.Send(data);
}

void DoorOutput::Flush() {
  outbox_.Flush();
}

// Never waits: a client that stops reading holds neither the keys nor a
// request to end; what it has not taken waits in the outbox, and no new
// frame is built behind it.
ssize_t DoorOutput::Write(const char* data, size_t size) {
  if (socket_) return send(connection_.output, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (lineWriter_ >= 0) return write(lineWriter_, data, std::min(size, kLineChunk));
  // Asked each time: a line that says it has room takes a chunk.
  pollfd ready = {connection_.output, POLLOUT, 0};
  if (clock_.PollMs(&ready, 1, 0) <= 0) {
    errno = EAGAIN;
    return -1;
  }
  if (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) return 0;
  return write(connection_.output, data, std::min(size, kLineChunk));
}

void DoorOutput::CallerLeft() {
  outbox_.Leave();
}

// A TCP line whose rate nobody told: with bytes queued, whether the far end
// is full and how much it has taken, for the gauge to learn the rate from.
// Nothing queued: the far end is not what holds the bytes back.
void DoorOutput::Gauge(long queued) {
  bool full = false;
  std::uint64_t taken = 0;
  if (queued > 0) {
    long window = 0;
    if (!line_.FarEnd(connection_.output, window, taken)) {
      tcp_ = false;
      return;
    }
    window_ = std::max(window_, window);
    full = window < std::min(queued, OutputPacer::kSmallFrame);
  }
  if (const long rate = gauge_.Look(Now(), taken, full)) pacer_.Learn(rate, window_, Now());
}

void DoorOutput::Drain(bool localTerminal) {
  const bool hurried = signals::TerminateSignal() != 0;
  const long until = Now() + (hurried ? 0 : kLastWordsMs);
  auto wait = [&](int descriptor, short events) {
    pollfd waits[2] = {{descriptor, events, 0}, {signals::WakeDescriptor(), POLLIN, 0}};
    const int ready = clock_.PollMs(waits, 2, std::max(until - Now(), 0L));
    if (ready > 0 && (waits[1].revents & POLLIN)) signals::DrainWake();
    return ready > 0 && waits[0].revents != 0 && signals::TerminateSignal() == 0;
  };
  while (!Left() && Sending() && Now() < until && wait(connection_.output, POLLOUT)) Flush();
  if (Left() || Sending() || localTerminal) return;
  if (socket_ && connection_.endsCall) {
    // The client sees the end of the stream after the last words and closes
    // its side; what it still sends meanwhile is read and dropped, since a
    // socket closed with input unread is reset, and the reset can beat the
    // last words to the client.
    shutdown(connection_.output, SHUT_WR);
    char bytes[kDropChunk];
    while (Now() < until && wait(connection_.input, POLLIN)) {
      const ssize_t count = read(connection_.input, bytes, sizeof bytes);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
    }
  } else if (socket_ || isatty(connection_.output)) {
    // The board goes on with the caller, or a serial line sends at its own
    // pace: the door's last words are out once the line has taken them.
    while (outbox_.Queued() > 0 && Now() < until && signals::TerminateSignal() == 0) {
      clock_.PollMs(nullptr, 0, kQueueLookMs);
    }
  }
}

}  // namespace platform
