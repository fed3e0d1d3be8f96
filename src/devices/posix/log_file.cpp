/*
 * Appends lines to a log that may be renamed or removed while it is open. Each append compares the
 * file behind the descriptor with the one the path names now, and swaps the descriptor first when
 * they differ. Open has to come before it, since it sets both the descriptor and the path looked
 * up later.
 */
#include "devices/posix/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "devices/posix/errors.h"
#include "devices/posix/printable.h"

namespace platform::posix {

namespace {

int OpenForAppending(const std::string& path) {
  int descriptor;
  do {
    // Owner and group only: a line may hold answers the records could not take.
    descriptor = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

}  // namespace

LogFile::~LogFile() {
  if (descriptor_ >= 0) close(descriptor_);
}

bool LogFile::Open(const std::string& path, std::string& error) {
  descriptor_ = OpenForAppending(path);
  if (descriptor_ < 0) {
    error = "--log " + Printable(path) + ": " + Cause(errno);
    return false;
  }
  path_ = path;
  char directory[PATH_MAX];
  // Joined to the directory of this moment, so that a later chdir does not send Moved or the
  // reopening elsewhere; if getcwd fails, the path stays relative.
  if (!path.starts_with('/') && getcwd(directory, sizeof directory)) {
    path_ = std::string(directory) + "/" + path;
  }
  return true;
}

bool LogFile::Moved() const {
  struct stat opened {};
  struct stat named {};
  if (fstat(descriptor_, &opened) != 0) return false;
  if (stat(path_.c_str(), &named) != 0) return errno == ENOENT;
  // An inode number is unique only within its device, so both are compared.
  return named.st_dev != opened.st_dev || named.st_ino != opened.st_ino;
}

void LogFile::Append(const std::string& line) {
  if (descriptor_ < 0) return;
  if (Moved()) {
    const int again = OpenForAppending(path_);
    if (again >= 0) {
      close(descriptor_);
      descriptor_ = again;
    }
  }
  ssize_t written;
  do {
    written = write(descriptor_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

std::string LogTime(std::time_t when) {
  std::tm local{};
  char time[40] = "?";
  if (localtime_r(&when, &local)) std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S%z", &local);
  return time;
}

}  // namespace platform::posix
