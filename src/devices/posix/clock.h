// The clock that the real devices' waits and deadlines run on: their
// pauses, the wait for the rest of an escape sequence, a caller's idle time
// and the closing screen's wait. The program's runs use the monotonic clock,
// which does not jump when the wall clock is set; a test puts in a clock of
// its own, on which a five-minute time-out passes at once.
#pragma once

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <climits>

namespace platform::posix {

inline long long MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

inline long long MonotonicMs() {
  return MonotonicNs() / 1000000;
}

class Clock {
 public:
  virtual ~Clock() = default;
  virtual long long NowNs() = 0;
  long long NowMs() { return NowNs() / 1000000; }
  // Waits as ppoll does, at most timeoutNs (-1: no limit) for one of the
  // descriptors (none: a plain pause): the number that are ready, 0 when
  // the time ran out, -1 with errno (EINTR: a signal came).
  virtual int Poll(pollfd* waits, int count, long long timeoutNs) = 0;
  // The same with the time in milliseconds (-1: no limit; a time already
  // past: none), at most poll's own longest.
  int PollMs(pollfd* waits, int count, long milliseconds) {
    if (milliseconds == -1) return Poll(waits, count, -1);
    return Poll(waits, count, std::clamp(milliseconds, 0L, long{INT_MAX}) * 1000000LL);
  }
};

// The monotonic clock and the kernel's own waits.
Clock& SystemClock();

}  // namespace platform::posix
