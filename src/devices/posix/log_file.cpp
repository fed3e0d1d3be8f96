#include "devices/posix/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "devices/posix/errors.h"
#include "devices/posix/printable.h"

namespace platform::posix {

LogFile::~LogFile() {
  if (descriptor_ >= 0) close(descriptor_);
}

bool LogFile::Open(const std::string& path, std::string& error) {
  do {
    // Owner and group only: a line may hold answers the records could not take.
    descriptor_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
  } while (descriptor_ < 0 && errno == EINTR);
  if (descriptor_ >= 0) return true;
  error = "--log " + Printable(path) + ": " + Cause(errno);
  return false;
}

void LogFile::Append(const std::string& line) {
  if (descriptor_ < 0) return;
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
