#include "devices/door/door_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "devices/door/door_device.h"
#include "devices/door/door_dropfile.h"
#include "devices/posix/errors.h"

namespace platform {

std::string LogLine(std::time_t when, const CallEnd& end) {
  std::tm local{};
  char time[40] = "?";
  if (localtime_r(&when, &local)) std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string line = time;
  line += " node " + (end.node ? std::to_string(*end.node) : std::string("-"));
  line += end.alias ? " \"" + Printable(*end.alias) + "\"" : std::string(" -");
  line += ": " + Printable(end.how) + "; exit " + std::to_string(end.exitCode);
  if (!end.terminal.empty()) line += "; " + end.terminal;
  return line + "\n";
}

std::string Terminal(CallerEncoding encoding, const ScreenSize& size) {
  return std::string(EncodingName(encoding)) + ", " + std::to_string(size.columns) + " x " +
         std::to_string(size.rows) + " (" + std::string(size.source) + ")";
}

DoorLog::~DoorLog() {
  if (descriptor_ >= 0) close(descriptor_);
}

bool DoorLog::Open(const std::string& path, std::string& error) {
  do {
    descriptor_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  } while (descriptor_ < 0 && errno == EINTR);
  if (descriptor_ >= 0) return true;
  error = "--log " + Printable(path) + ": " + posix::Cause(errno);
  return false;
}

void DoorLog::Write(const CallEnd& end) {
  if (descriptor_ < 0) return;
  const std::string line = LogLine(std::time(nullptr), end);
  ssize_t written;
  do {
    written = write(descriptor_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

}  // namespace platform
