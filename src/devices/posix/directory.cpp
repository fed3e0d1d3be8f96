/*
 * Checks that the path exists, is a directory and is writable before changing to it, so error
 * tells of the first step that failed and a failure leaves the current directory as it was.
 */
#include "devices/posix/directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "devices/posix/errors.h"
#include "devices/posix/printable.h"

namespace platform::posix {

bool EnterDirectory(const std::string& directory, std::string& error) {
  const std::string shown = "--dir " + Printable(directory);
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0) {
    error = shown + ": " + Cause(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    error = shown + ": not a directory";
    return false;
  }
  // Creating a file in a directory takes search permission as well as write.
  if (access(directory.c_str(), W_OK | X_OK) != 0) {
    error = shown + ": not writable (" + Cause(errno) + ")";
    return false;
  }
  if (chdir(directory.c_str()) != 0) {
    error = shown + ": " + Cause(errno);
    return false;
  }
  return true;
}

}  // namespace platform::posix
