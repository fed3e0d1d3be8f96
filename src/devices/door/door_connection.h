// What the board hands the door: the connection to the caller, and what the
// board knows of the call.
#pragma once

#include <optional>

#include "devices/door/door_encoding.h"

namespace platform {

struct DoorConnection {
  int input = 0;
  int output = 1;
  bool telnet = false;
  long idleMilliseconds = 5 * 60 * 1000;
  // The time the board grants the caller, from the start; none: no limit.
  std::optional<long> sessionMilliseconds;
  // The caller's terminal: found out before the first screen with Auto.
  EncodingChoice encoding = EncodingChoice::Cp437;
  // Where neither telnet nor the connection tells the screen's size: the
  // drop file's page length, else ask the client for it.
  std::optional<int> pageLength;
  bool askSize = false;
  // What the line carries, where the board tells (a modem's rate): the
  // screen is sent no faster. 0: as fast as the line takes it.
  long bytesPerSecond = 0;
  // The door's end is the call's end (a super-server's connection): the
  // door shuts the sending side after its last words. A board that handed
  // over its own socket keeps the caller, and the connection stays whole.
  bool endsCall = false;
};

}  // namespace platform
