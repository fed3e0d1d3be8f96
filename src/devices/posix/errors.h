// An error number in the words a person reads in the devices' messages.
#pragma once

#include <string>

namespace platform::posix {

// strerror's text, but "too many open files" for both of the descriptor
// limits (the process's and the system's) and "out of memory" for ENOMEM.
std::string Cause(int error);

}  // namespace platform::posix
