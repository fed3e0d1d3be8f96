// A clock for the terminal and the door on which time passes only when
// they wait: a wait with nothing to read moves the clock on to its end, or
// to the next thing the test made happen, at once. What the test makes
// happen (a key written into the other end of a socket or a pty) is run when
// the clock reaches its time.
#pragma once

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "devices/posix/clock.h"

namespace testing_support {

class VirtualClock final : public platform::posix::Clock {
 public:
  // Runs what at the given time (ms on this clock); several at one time in
  // the order given.
  void At(long long milliseconds, std::function<void()> what) {
    events_.emplace(milliseconds * 1000000LL, std::move(what));
  }
  // Run before each wait looks at the descriptors: to take what the device
  // sent from the other end, say, so that its writes never block.
  void EveryWait(std::function<void()> what) { everyWait_ = std::move(what); }

  long long NowNs() override { return now_; }
  // The program's own work between waits, which takes time too.
  void Spend(long long milliseconds) { now_ += milliseconds * 1000000LL; }

  int Poll(pollfd* waits, int count, long long timeoutNs) override {
    const long long until = timeoutNs < 0 ? -1 : now_ + timeoutNs;
    for (;;) {
      bool happened = false;
      while (!events_.empty() && events_.begin()->first <= now_) {
        auto what = std::move(events_.begin()->second);
        events_.erase(events_.begin());
        what();
        happened = true;
      }
      if (everyWait_) everyWait_();
      // Bytes written into a pty reach its other end a moment later: after
      // something happened the wait gives them a real moment to arrive.
      const int ready = ::poll(waits, static_cast<nfds_t>(count), happened ? kSettleMs : 0);
      if (ready != 0) return ready;
      const long long next = events_.empty() ? -1 : events_.begin()->first;
      if (until >= 0 && (next < 0 || next > until)) {
        now_ = until;
        return 0;
      }
      if (next < 0) {
        // Waiting for ever for what the test never makes happen.
        std::fprintf(stderr, "VirtualClock: a wait without end at %lld ms\n", now_ / 1000000);
        std::abort();
      }
      now_ = next;
    }
  }

 private:
  static constexpr int kSettleMs = 200;
  long long now_ = 0;
  std::multimap<long long, std::function<void()>> events_;
  std::function<void()> everyWait_;
};

}  // namespace testing_support
