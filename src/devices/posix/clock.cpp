/*
 * Supplies the one monotonic clock that all callers of SystemClock share, created at the first
 * call.
 */
#include "devices/posix/clock.h"

namespace platform::posix {
namespace {

class MonotonicClock final : public Clock {
 public:
  long long NowNs() override { return MonotonicNs(); }
  int Poll(pollfd* waits, int count, long long timeoutNs) override {
    // 1,500,000,000 ns becomes 1 s and 500,000,000 ns; a negative time passes a null limit
    // instead.
    const timespec limit = {static_cast<time_t>(timeoutNs / 1000000000LL),
                            static_cast<long>(timeoutNs % 1000000000LL)};
    return ppoll(waits, static_cast<nfds_t>(count), timeoutNs < 0 ? nullptr : &limit, nullptr);
  }
};

}  // namespace

Clock& SystemClock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace platform::posix
