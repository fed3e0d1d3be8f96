#include "devices/web/web_accept.h"

#include <cerrno>

#include "devices/posix/errors.h"

namespace platform::web {

namespace {

// What accept(2) says of a connection that went wrong on its own: taken as
// "try again", as Linux passes on the network's errors for the one connection.
bool OneConnections(int error) {
  switch (error) {
    case EAGAIN:
    case EINTR:
    case ECONNABORTED:
    case EPERM:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

}  // namespace

AcceptPauses::Step AcceptPauses::Failed(int error) {
  if (OneConnections(error)) return {};
  ++tries_;
  if (pausing_) return {kPause, ""};
  pausing_ = true;
  return {kPause, "new connections wait: " + posix::Cause(error) + " (trying again every " +
                      std::to_string(kPause.count()) + " ms)"};
}

std::string AcceptPauses::Accepted() {
  if (!pausing_) return "";
  const long tries = tries_;
  pausing_ = false;
  tries_ = 0;
  return "new connections taken again, after " + std::to_string(tries) +
         (tries == 1 ? " pause" : " pauses");
}

}  // namespace platform::web
