/*
 * Holds outgoing bytes in order and writes from the front until the line has no room; the rest
 * waits for the next Send or Flush. Each write also raises an upper bound on what the kernel
 * holds, which spares asking it.
 */
#include "devices/posix/outbox.h"

#include <algorithm>
#include <cerrno>

namespace platform::posix {

void Outbox::Send(std::string_view data) {
  if (left_ || data.empty()) return;
  queue_ += data;
  Flush();
}

void Outbox::Flush() {
  size_t written = 0;
  while (!left_ && written < queue_.size()) {
    const ssize_t count = write_(queue_.data() + written, queue_.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (count <= 0) {
      Leave();
      return;
    }
    written += static_cast<size_t>(count);
    lineHoldsAtMost_ += count;
  }
  queue_.erase(0, written);
}

void Outbox::Leave() {
  left_ = true;
  queue_.clear();
}

long Outbox::Queued() {
  const long queued = std::max(lineHolds_(), 0L);
  lineHoldsAtMost_ = queued;
  if (heard_) heard_(queued);
  return static_cast<long>(queue_.size()) + queued;
}

long Outbox::QueuedAtMost(long small) {
  // The line drains unseen, so the bound may be too high: with small 64, a bound of 100 asks the
  // kernel, one of 40 does not.
  if (lineHoldsAtMost_ > small) return Queued();
  return static_cast<long>(queue_.size()) + lineHoldsAtMost_;
}

}  // namespace platform::posix
