/*
 * Writes one line and waits for the output queue to empty, both under a single deadline, then
 * drops the input already there. A failure or timeout while writing returns at once.
 */
#include "devices/door/door_plain_line.h"

#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "devices/posix/clock.h"

namespace platform {

void SayPlainly(int input, int output, const std::string& line) {
  signal(SIGPIPE, SIG_IGN);
  const long until = static_cast<long>(posix::MonotonicMs()) + kPlainLineMs;
  auto left = [&] { return std::max(0L, until - static_cast<long>(posix::MonotonicMs())); };
  for (size_t sent = 0; sent < line.size();) {
    pollfd ready = {output, POLLOUT, 0};
    if (poll(&ready, 1, static_cast<int>(left())) <= 0 || !(ready.revents & POLLOUT)) return;
    ssize_t count = write(output, line.data() + sent, line.size() - sent);
    // An interrupted or refused write took nothing, so the same bytes are tried again in the time
    // left.
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return;
    sent += static_cast<size_t>(count);
  }
  int queued = 0;
  // On a pipe this ioctl fails, so there is no wait.
  while (ioctl(output, SIOCOUTQ, &queued) == 0 && queued > 0 && left() > 0) {
    pollfd waiting = {input, POLLIN, 0};
    // Typing ends the poll early; otherwise the queue is looked at again after 50 ms.
    if (poll(&waiting, 1, 50) > 0) {
      char discarded[512];
      if (read(input, discarded, sizeof discarded) <= 0) return;
    }
  }
  pollfd waiting = {input, POLLIN, 0};
  char discarded[512];
  // The zero timeout takes what has arrived without waiting for more.
  while (poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) &&
         read(input, discarded, sizeof discarded) > 0) {
  }
}

}  // namespace platform
