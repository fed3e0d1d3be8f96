// The door's side of the line to the caller: what is sent waits in an
// outbox (posix/outbox.h) and goes out as fast as the line takes it, never
// waiting on a client that stops reading. The pace of the frames follows the
// line (OutputPacer), whose rate a TCP line nobody told is learned from
// (LineGauge), and the caller's screen, however many buffers stand between
// (ScreenEcho).
#pragma once

#include <algorithm>
#include <string>

#include "devices/door/door_connection.h"
#include "devices/door/door_encoding.h"
#include "devices/door/door_line.h"
#include "devices/posix/clock.h"
#include "devices/posix/outbox.h"
#include "devices/session/pacing.h"

namespace platform {

class DoorOutput {
 public:
  // line: what the kernel says of it.
  DoorOutput(const DoorConnection& connection, posix::Clock& clock, LineReports& line);
  ~DoorOutput();
  DoorOutput(const DoorOutput&) = delete;
  DoorOutput& operator=(const DoorOutput&) = delete;

  // Looks at what the line is before the first byte goes out.
  void Open();
  // Gives the descriptor Open may have opened back.
  void Close();

  // The caller's terminal, as the probe found it: screen bytes go in its
  // encoding from then on.
  void SetEncoding(CallerEncoding encoding) { encoding_ = encoding; }
  CallerEncoding Encoding() const { return encoding_; }

  // Screen bytes (telnet doubles 255 in them), and bytes as they are: both
  // queued for the line and written as far as it takes them now.
  void Send(const std::string& bytes);
  void SendRaw(const std::string& data);
  // Screen bytes as the caller's terminal and the connection take them.
  std::string Encoded(const std::string& bytes) const;
  // Writes what is queued as far as the line takes it without waiting.
  void Flush();
  // Bytes wait in the door's queue for the line to take them.
  bool Sending() const { return !outbox_.Empty(); }

  // Whether a frame may be built now, and how long until the line's budget
  // allows one: what the pacer says of the line as it is.
  // The shimmer also waits for the caller's screen to catch up (ScreenEcho),
  // or, on a TCP line of a rate not known yet to a caller that does not say,
  // for a slow line's pace: behind a relay the kernel sees no queue.
  bool MaySend(long now, bool answering) {
    if (!pacer_.MaySend(outbox_.QueuedAtMost(OutputPacer::kSmallFrame), now, answering)) {
      return false;
    }
    if (answering) return true;
    if (echo_.Behind(now)) return false;
    return !SlowLinePace(now) || slowLine_.MaySend(0, now, false);
  }
  long long WaitMs(long now, bool answering) {
    const long long line = pacer_.WaitMs(now, answering);
    if (answering || !SlowLinePace(now)) return line;
    return std::max(line, slowLine_.WaitMs(now, false));
  }
  // A frame of bytes goes out now.
  void SentFrame(size_t bytes, long now, bool answering) {
    pacer_.Sent(bytes, now, answering);
    // A large frame (a form's next screen, not the glow) holds what follows
    // a second of the slow line at most: the glow's steady pace is what
    // would fill the hidden buffers, not a screen now and then.
    if (!answering) slowLine_.Sent(std::min<size_t>(bytes, kSlowLineMostFrame), now, false);
  }
  // Whether the frame going out now carries the question how far behind the
  // caller's screen is; Asked when it did, Answered when the answer came.
  bool ShouldAsk(long now) const { return echo_.ShouldAsk(now); }
  // The rate the screen is paced at now (bytes a second; 0: none): the one
  // the board told, or one learned from the line.
  long Rate() const { return pacer_.Rate(); }
  void Asked(long now) { echo_.Asked(now); }
  void Answered(long now) { echo_.Answered(now); }

  // The caller hung up, or the line failed: nothing goes out any more.
  bool Left() const { return outbox_.Left(); }
  void CallerLeft();

  // The last output to the caller, within the time it may take. A local
  // terminal's words are out once written.
  void Drain(bool localTerminal);

  // While a frame is held back because the line is full, how often the door
  // looks whether the line has taken what it holds.
  static constexpr long kQueueLookMs = 20;
  static constexpr size_t kSlowLineMostFrame = ScreenEcho::kUnknownLineRate;

 private:
  // One write to the line that does not wait.
  ssize_t Write(const char* data, size_t size);
  void Gauge(long queued);
  bool SlowLinePace(long now) const { return tcp_ && pacer_.Rate() <= 0 && !echo_.Answers(now); }
  long Now() { return static_cast<long>(clock_.NowMs()); }

  DoorConnection connection_;
  posix::Clock& clock_;
  LineReports& line_;
  CallerEncoding encoding_ = CallerEncoding::Cp437;
  OutputPacer pacer_;
  ScreenEcho echo_;
  OutputPacer slowLine_{ScreenEcho::kUnknownLineRate};
  LineGauge gauge_;
  long window_ = 0;       // the largest receive window the far end has offered
  posix::Outbox outbox_;  // sent and not yet taken by the line
  bool socket_ = false;
  int lineWriter_ = -1;  // the line, other than a socket, opened anew not to wait
  bool tcp_ = false;     // a TCP line whose rate is to be learned
};

}  // namespace platform
