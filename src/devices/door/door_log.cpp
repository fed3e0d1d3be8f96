/*
 * Turns a finished call into one line of text, with a dash for a missing node or alias.
 */
#include "devices/door/door_log.h"

#include "devices/posix/printable.h"

namespace platform {

// Node 2, alias Ann and exit code 0 give: time node 2 "Ann": how; exit 0; UTF-8, 80 x 24 (telnet).
std::string LogLine(std::time_t when, const CallEnd& end) {
  std::string line = posix::LogTime(when);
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

}  // namespace platform
