// What a device sends down a line that must never make it wait (a door's
// caller, a page's WebSocket): the bytes wait in a queue of the device's own
// and go out as fast as the line takes them, so that a far end that stops
// reading holds neither the keys nor a request to end. A write the line
// refuses for good means the far end has left: nothing goes out after it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace platform::posix {

class Outbox {
 public:
  // One write that does not wait: the bytes the line took, or -1 with errno
  // (EAGAIN: no room now; EINTR: again); 0 or any other error: the line is
  // gone.
  using Write = std::function<ssize_t(const char* data, size_t size)>;
  // lineHolds: the bytes written that the far end has not taken yet, as
  // the kernel says (0 where it does not).
  Outbox(Write write, std::function<long()> lineHolds)
      : write_(std::move(write)), lineHolds_(std::move(lineHolds)) {}

  // Queues bytes and writes as far as the line takes them now.
  void Send(std::string_view data);
  // Writes what is queued as far as the line takes it now.
  void Flush();
  bool Empty() const { return queue_.empty(); }
  size_t Size() const { return queue_.size(); }

  bool Left() const { return left_; }
  // The far end is gone: what waits is dropped, and nothing goes out any more.
  void Leave();

  // Bytes still on their way to the far end: queued here and in the kernel
  // (asked now; Asked hears the kernel's part).
  long Queued();
  // At most what Queued says, asking the kernel only when that may matter:
  // while the line held less than small when last asked, with what was
  // written since, the answer is that.
  long QueuedAtMost(long small);
  // Told the kernel's part of the queue each time it is asked.
  void Asked(std::function<void(long)> heard) { heard_ = std::move(heard); }

 private:
  Write write_;
  std::function<long()> lineHolds_;
  std::string queue_;
  bool left_ = false;
  long lineHoldsAtMost_ = 0;  // the kernel's queue for the line, at most
  std::function<void(long)> heard_;
};

}  // namespace platform::posix
