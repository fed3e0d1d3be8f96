// The drop files a board writes for a door, each read by a pure function from
// its bytes: DOOR32.SYS (eleven lines: connection type, its handle, baud rate,
// board software, user number, real name, alias, security level, minutes
// left, emulation, node), DOOR.SYS (31 lines, 52 in the extended form) and
// DORINFOn.DEF (12 lines). Lines end in CR LF or LF; trailing blanks and a
// final end-of-file mark (26) do not count.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class DropFileKind { Door32, DoorSys, DorInfo };

// How the caller is connected. Standard: standard input and output (raw, or
// telnet with --telnet), also for a DOOR32.SYS of type 0 or handle -1, and
// for DOOR.SYS and DORINFO, which name no handle.
enum class DoorLine { Standard = 0, Serial = 1, Telnet = 2 };

struct DropFile {
  DropFileKind kind = DropFileKind::Door32;
  DoorLine line = DoorLine::Standard;
  int handle = -1;  // the serial line's or socket's descriptor (not for Standard)
  // The alias, or the caller's name where the file has no alias.
  std::string alias;
  int minutesLeft = 0;  // at most kMostMinutes
  std::optional<int> node;
  bool ansi = true;               // false: the caller's terminal is ASCII or 7-bit
  std::optional<int> pageLength;  // rows, where the file says (DOOR.SYS line 21)
  // The modem's rate in bits per second (DOOR32.SYS line 3, DOOR.SYS line 2,
  // DORINFO's line 5); none for a local caller or one on telnet with no
  // modem between (boards write 0, or 38,400 and up).
  std::optional<int> bitsPerSecond;
};

// Boards that mean "no limit" write 32767 minutes or 2^31 - 1: a day is as
// good, and keeps every deadline far from overflowing.
inline constexpr int kMostMinutes = 24 * 60;

// Each names the line and the reason in error when a line is missing or does
// not hold what it must. node: what the file's name says (DORINFO has no node
// line).
std::optional<DropFile> ParseDoor32(std::string_view text, std::string& error);
std::optional<DropFile> ParseDoorSys(std::string_view text, std::string& error);
std::optional<DropFile> ParseDorInfo(std::string_view text, std::optional<int> node,
                                     std::string& error);

// Which form a file of that name holds (DOOR32.SYS, DOOR.SYS, DORINFO*.DEF, in
// any case); another name: a DOOR.SYS when the first line is a COM port, else
// a DOOR32.SYS.
DropFileKind KindOfDropFile(std::string_view name, std::string_view text);
// The node a DORINFOn.DEF's name gives: n of 1 to 9. For nodes 10 and above
// boards name the file differently (a hex digit, a letter, 0): none.
std::optional<int> NodeOfDorInfo(std::string_view name);
// Reads text as the form its name gives.
std::optional<DropFile> ParseDropFile(std::string_view name, std::string_view text,
                                      std::string& error);

// Which file of a node directory, from the names of its files, is the drop
// file: DOOR32.SYS before DOOR.SYS before DORINFO?.DEF, each in any case. More
// than one name of the chosen form, or none, is an error.
std::optional<std::string> ChooseDropFile(const std::vector<std::string>& names,
                                          std::string& error);

}  // namespace platform
