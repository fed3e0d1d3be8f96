/*
 * Words an error number, putting both descriptor limits into one phrase before falling back to
 * strerror.
 */
#include "devices/posix/errors.h"

#include <cerrno>
#include <cstring>

namespace platform::posix {

std::string Cause(int error) {
  if (error == EMFILE || error == ENFILE) return "too many open files";
  if (error == ENOMEM) return "out of memory";
  return std::strerror(error);
}

}  // namespace platform::posix
