// The directory a program is told to keep QUENDAL.TXT in.
#pragma once

#include <string>

namespace platform::posix {

// Makes directory the current one when it is a directory the program may
// write in; false, with "--dir DIRECTORY: why" in error, when it is not.
bool EnterDirectory(const std::string& directory, std::string& error);

}  // namespace platform::posix
