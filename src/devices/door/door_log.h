// The sysop's log of the door: one line per call, appended when the call
// ends, saying when, on which node, who, how the call ended and the exit code.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "devices/door/door_caller.h"
#include "devices/door/door_encoding.h"
#include "devices/posix/log_file.h"
#include "devices/session/session_end.h"

namespace platform {

struct CallEnd {
  std::optional<int> node;
  std::optional<std::string> alias;  // none: no drop file named the caller
  std::string how;                   // as HowTheCallEnded says it
  int exitCode = 0;
  // What the door found out about the caller's terminal, as Terminal says
  // it; empty where the call did not get so far.
  std::string terminal;
  // The caller's address, as CallerAddress gives it (empty: none known),
  // how long the call lasted, and the line's rate as LineRate says it;
  // for a call that began.
  std::string from;
  std::optional<long> seconds;
  std::string rate;
};

// The far end of a connected socket: "203.0.113.5:40312", "[2001:db8::1]:40312";
// empty for a descriptor that is no internet socket.
std::string CallerAddress(int descriptor);

// "2400 bps (told)", "1200 bps (learned)", "no rate told or learned": the
// rate the screen was paced at by the end (bytes a second, ten bits each)
// against the one the board told.
std::string LineRate(long toldBytesPerSecond, long usedBytesPerSecond);

// "UTF-8, 80 x 24 (telnet)": the encoding the caller was sent at the end
// (with how it was learned during the call, where it was: "UTF-8 (typed)")
// and the screen size with where it came from.
std::string Terminal(CallerEncoding encoding, const ScreenSize& size,
                     std::string_view learnedBy = {});

// The log's line for a call, LF-ended: the time (local, with its offset from
// UTC), the node, the alias in quotes with control bytes escaped, how the
// call ended, the exit code, the caller's terminal, address, the call's
// length and the line's rate.
std::string LogLine(std::time_t when, const CallEnd& end);

// The log file, opened before the call so that a wrong name is refused then;
// the doors on other nodes append to it too.
class DoorLog {
 public:
  // False, with the cause in error, when the file cannot be opened for appending.
  bool Open(const std::string& path, std::string& error) { return file_.Open(path, error); }
  bool IsOpen() const { return file_.IsOpen(); }
  // Nothing when the log is not open.
  void Write(const CallEnd& end) { file_.Append(LogLine(std::time(nullptr), end)); }

 private:
  posix::LogFile file_;
};

}  // namespace platform
