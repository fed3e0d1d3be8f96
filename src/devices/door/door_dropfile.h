// The drop file a board writes for a door: DOOR32.SYS, eleven lines of
// text (connection type, its handle, baud rate, board software, user
// number, real name, alias, security level, minutes left, emulation, node).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class DoorLine { Local = 0, Serial = 1, Telnet = 2 };

struct Door32 {
  DoorLine line = DoorLine::Local;
  int handle = 0;  // the serial line's or socket's descriptor (not for Local)
  std::string alias;
  int minutesLeft = 0;
  int node = 0;
};

// The drop file's fields from its text; nothing, with the reason in error
// (naming the line), when a line is missing or does not hold what it must.
std::optional<Door32> ParseDoor32(std::string_view text, std::string& error);

}  // namespace platform
