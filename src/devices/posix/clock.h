// The monotonic clock that the real devices' waits and deadlines run on: it
// does not jump when the wall clock is set.
#pragma once

#include <time.h>

namespace platform::posix {

inline long long MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

inline long long MonotonicMs() {
  return MonotonicNs() / 1000000;
}

}  // namespace platform::posix
