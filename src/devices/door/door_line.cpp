/*
 * Answers questions about a line by asking the kernel, through one shared object that keeps no
 * state between calls. IsTcp looks at address family and socket type, Queued at the unsent output,
 * and FarEnd at TCP_INFO. A kernel call that fails comes out as false or 0.
 */
#include "devices/door/door_line.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>

namespace platform {
namespace {

class Kernel final : public LineReports {
 public:
  bool IsTcp(int descriptor) override {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    int type = 0;
    socklen_t typeSize = sizeof type;
    // The family alone would let a UDP socket through, so the type is asked too; a pipe or
    // terminal already fails at getsockname.
    return getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
           (address.ss_family == AF_INET || address.ss_family == AF_INET6) &&
           getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &typeSize) == 0 &&
           type == SOCK_STREAM;
  }

  long Queued(int descriptor) override {
    int queued = 0;
    // TIOCOUTQ is SIOCOUTQ: a socket's bytes not yet taken by the client, a
    // serial line's not yet sent.
    if (ioctl(descriptor, TIOCOUTQ, &queued) != 0) queued = 0;
    return std::max(queued, 0);
  }

  bool FarEnd(int descriptor, long& window, std::uint64_t& taken) override {
    tcp_info line{};
    socklen_t size = sizeof line;
    // A kernel may know a shorter tcp_info than the header and return that size. Reaching the end
    // of tcpi_snd_wnd also covers tcpi_bytes_acked, which lies before it.
    if (getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &line, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_snd_wnd) + sizeof line.tcpi_snd_wnd) {
      return false;
    }
    window = static_cast<long>(line.tcpi_snd_wnd);
    taken = line.tcpi_bytes_acked;
    return true;
  }
};

}  // namespace

LineReports& KernelLine() {
  static Kernel kernel;
  return kernel;
}

}  // namespace platform
