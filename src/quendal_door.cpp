// quendal-door: the application questionnaire as a door on a bulletin
// board, for one caller on the connection the board hands it.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "devices/door/door_device.h"
#include "devices/door/door_dropfile.h"
#include "forms/main.h"
#include "pc/dos.h"
#include "screen/console.h"

namespace {

constexpr int kStartFailure = 1;
constexpr int kClosingScreenMs = 30 * 1000;
constexpr size_t kLargestDropFile = 64 * 1024;

const char kUsage[] = "usage: quendal-door [--telnet] [--idle MINUTES] [DROPFILE]\n";

int Refuse(const std::string& message) {
  std::fprintf(stderr, "quendal-door: %s\n", message.c_str());
  return kStartFailure;
}

// The drop file at path, or the DOOR32.SYS (either case) in the directory path.
std::optional<std::string> ReadDropFile(std::filesystem::path path, std::string& error) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    path = std::filesystem::exists(path / "door32.sys", ignored) ? path / "door32.sys"
                                                                 : path / "DOOR32.SYS";
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text(kLargestDropFile + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) {
    error = path.string() + ": cannot be read";
    return std::nullopt;
  }
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > kLargestDropFile) {
    error = path.string() + ": too large for a drop file";
    return std::nullopt;
  }
  return text;
}

// Whether the handle a drop file names is open, and of the kind it says.
bool HandleFits(const platform::Door32& drop, std::string& error) {
  struct stat status {};
  const std::string handle = "the handle " + std::to_string(drop.handle);
  if (fstat(drop.handle, &status) != 0) {
    error = handle + " on line 2 is not open";
    return false;
  }
  if (drop.line == platform::DoorLine::Telnet && !S_ISSOCK(status.st_mode)) {
    error = handle + " on line 2 is not a socket";
    return false;
  }
  if (drop.line == platform::DoorLine::Telnet) {
    // A board's own listening socket, or one never connected, has no caller.
    int listening = 0;
    socklen_t size = sizeof listening;
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    if ((getsockopt(drop.handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
         listening != 0) ||
        getpeername(drop.handle, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
      error = handle + " on line 2 is not a socket connected to a caller";
      return false;
    }
  }
  if (drop.line == platform::DoorLine::Serial && !S_ISCHR(status.st_mode)) {
    error = handle + " on line 2 is not a serial line";
    return false;
  }
  return true;
}

int ExitCode(const platform::ProcessResult& result) {
  if (result.kind == platform::StopKind::Signal) return 128 + result.signal;
  return result.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  platform::DoorConnection connection;
  std::optional<std::string> dropPath;
  for (int at = 1; at < argc; ++at) {
    const std::string argument = argv[at];
    if (argument == "--telnet") {
      connection.telnet = true;
    } else if (argument == "--idle" && at + 1 < argc) {
      const std::string minutes = argv[++at];
      char* end = nullptr;
      long value = std::strtol(minutes.c_str(), &end, 10);
      if (minutes.empty() || *end != '\0' || value < 1 || value > 24 * 60) {
        return Refuse("--idle takes whole minutes from 1 to 1440, not \"" + minutes + "\"");
      }
      connection.idleMilliseconds = value * 60 * 1000;
    } else if (argument.starts_with("-") || dropPath) {
      std::fputs(kUsage, stderr);
      return kStartFailure;
    } else {
      dropPath = argument;
    }
  }

  if (dropPath) {
    std::string error;
    auto text = ReadDropFile(*dropPath, error);
    if (!text) return Refuse(error);
    auto drop = platform::ParseDoor32(*text, error);
    if (!drop) return Refuse(*dropPath + ": " + error);
    if (drop->line != platform::DoorLine::Local) {
      if (!HandleFits(*drop, error)) return Refuse(*dropPath + ": " + error);
      connection.input = connection.output = drop->handle;
      connection.telnet = drop->line == platform::DoorLine::Telnet;
    }
    connection.sessionMilliseconds = drop->minutesLeft * 60L * 1000L;
    // Ctrl-F at "Handle: " types the name the caller is known by on the board.
    SetLineTemplate(drop->alias);
  }

  platform::DoorDevice device(connection);
  std::string error;
  if (!device.Start(error)) return Refuse(error);
  platform::ProcessResult result = platform::RunProcess(device, QuendalProgram);
  if (result.kind == platform::StopKind::Normal) device.Linger(kClosingScreenMs);
  if (result.kind == platform::StopKind::RuntimeError) {
    // The board's log gets the report, and so does the caller.
    std::fwrite(result.report.data(), 1, result.report.size(), stderr);
    device.Say(result.report.substr(0, result.report.find('\r')));
  }
  device.Finish();
  return ExitCode(result);
}
