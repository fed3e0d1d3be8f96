/*
 * Fetches a drop file's text and checks the handle parsed from it. ReadDropFile turns a node
 * directory into one file first, then reads it up to a size limit; parsing comes between the two
 * functions, as HandleFits needs the finished DropFile. Both report failure through error.
 */
#include "devices/door/door_handover.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "devices/posix/errors.h"
#include "devices/posix/printable.h"

namespace platform {

std::optional<std::string> ReadDropFile(std::filesystem::path path, std::string& name,
                                        std::string& error) {
  std::error_code failure;
  // A path that cannot be looked up counts as no directory here, and the open below then reports
  // the cause.
  if (std::filesystem::is_directory(path, failure)) {
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator entry(path, failure), end; !failure && entry != end;
         entry.increment(failure)) {
      names.push_back(entry->path().filename().string());
    }
    // A listing that broke off is dropped whole: the names missing from it could change the
    // choice.
    if (failure) {
      error = Printable(path.string()) + ": " + posix::Cause(failure.value());
      return std::nullopt;
    }
    auto chosen = ChooseDropFile(names, error);
    if (!chosen) {
      error = Printable(path.string()) + ": " + error;
      return std::nullopt;
    }
    path /= *chosen;
  }
  name = path.filename().string();
  const std::string shown = Printable(path.string());
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = shown + ": " + posix::Cause(errno);
    return std::nullopt;
  }
  // One byte over the limit is asked for, so a file of exactly 65536 bytes passes and a longer one
  // shows itself.
  std::string text(kLargestDropFile + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets eof and fail but not bad, so only a real read error ends
  // here.
  if (file.bad()) {
    error = shown + ": cannot be read";
    return std::nullopt;
  }
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > kLargestDropFile) {
    error = shown + ": too large for a drop file";
    return std::nullopt;
  }
  return text;
}

// For Serial and Telnet only: a Standard line keeps handle -1, which fstat refuses.
bool HandleFits(const DropFile& drop, std::string& error) {
  struct stat status {};
  const std::string handle = "the handle " + std::to_string(drop.handle);
  if (fstat(drop.handle, &status) != 0) {
    error = handle + " on line 2 is not open";
    return false;
  }
  if (drop.line == DoorLine::Telnet && !S_ISSOCK(status.st_mode)) {
    error = handle + " on line 2 is not a socket";
    return false;
  }
  if (drop.line == DoorLine::Telnet) {
    // A board's own listening socket, or one never connected, has no caller.
    int listening = 0;
    socklen_t size = sizeof listening;
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    // Where the listening state cannot be read, getpeername alone decides.
    if ((getsockopt(drop.handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
         listening != 0) ||
        getpeername(drop.handle, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
      error = handle + " on line 2 is not a socket connected to a caller";
      return false;
    }
  }
  if (drop.line == DoorLine::Serial && !S_ISCHR(status.st_mode)) {
    error = handle + " on line 2 is not a serial line";
    return false;
  }
  return true;
}

}  // namespace platform
