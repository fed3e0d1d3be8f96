// What the kernel says of the line to the caller: the bytes written that the
// far end has not taken yet, and for a TCP line what the far end has told
// the door's side (the receive window it offers, the bytes it has taken so
// far), from which the door learns a line's rate nobody told. The door asks
// the kernel; a test puts in a line of its own, whose far end reads at a
// pace on the test's clock.
#pragma once

#include <cstdint>

namespace platform {

class LineReports {
 public:
  virtual ~LineReports() = default;
  // Whether descriptor is a TCP connection (over IPv4 or IPv6).
  virtual bool IsTcp(int descriptor) = 0;
  // The bytes on their way: a socket's not yet taken by the client, a
  // serial line's not yet sent; 0 where the line does not say.
  virtual long Queued(int descriptor) = 0;
  // A TCP line's far end: the window it offers now and the bytes it has
  // taken; false where the kernel does not tell.
  virtual bool FarEnd(int descriptor, long& window, std::uint64_t& taken) = 0;
};

// The kernel's own reports (ioctl and TCP_INFO).
LineReports& KernelLine();

}  // namespace platform
