// The sysop's log of the door: one line per call, appended when the call
// ends, saying when, on which node, who, how the call ended and the exit code.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "devices/door/door_caller.h"
#include "devices/door/door_encoding.h"
#include "pc/session_end.h"

namespace platform {

struct CallEnd {
  std::optional<int> node;
  std::optional<std::string> alias;  // none: no drop file named the caller
  std::string how;                   // as HowTheCallEnded says it
  int exitCode = 0;
  // What the door found out about the caller's terminal, as Terminal says
  // it; empty where the call did not get so far.
  std::string terminal;
};

// "UTF-8, 80 x 24 (telnet)": the encoding the caller is sent and the screen
// size with where it came from.
std::string Terminal(CallerEncoding encoding, const ScreenSize& size);

// The log's line for a call, LF-ended: the time (local, with its offset from
// UTC), the node, the alias in quotes with control bytes escaped, how the
// call ended, the exit code and the caller's terminal.
std::string LogLine(std::time_t when, const CallEnd& end);

// The log file, opened before the call so that a wrong name is refused then.
// Each line goes in one write to the end of the file (O_APPEND), so that the
// lines of doors on other nodes never come inside it.
class DoorLog {
 public:
  DoorLog() = default;
  DoorLog(const DoorLog&) = delete;
  DoorLog& operator=(const DoorLog&) = delete;
  ~DoorLog();

  // False, with the cause in error, when the file cannot be opened for appending.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return descriptor_ >= 0; }
  // Nothing when the log is not open; a failed write is given up (the call
  // is over, and there is nobody to tell).
  void Write(const CallEnd& end);

 private:
  int descriptor_ = -1;
};

}  // namespace platform
