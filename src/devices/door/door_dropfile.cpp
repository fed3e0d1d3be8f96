#include "devices/door/door_dropfile.h"

#include <vector>

namespace platform {
namespace {

constexpr size_t kLines = 11;
constexpr size_t kLongestAlias = 126;  // what the line editor holds

// A whole number of up to nine digits, blanks around it allowed.
std::optional<int> Number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + (digit - '0');
  }
  return value;
}

}  // namespace

std::optional<Door32> ParseDoor32(std::string_view text, std::string& error) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < kLines) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  if (lines.size() < kLines) {
    error = lines.empty() ? std::string("it is empty")
                          : "it ends after line " + std::to_string(lines.size());
    error += "; a DOOR32.SYS has " + std::to_string(kLines) + " lines";
    return std::nullopt;
  }
  auto bad = [&](int number, const std::string& what) {
    error = "line " + std::to_string(number) + " (\"" + std::string(lines[number - 1]) +
            "\") must be " + what;
    return std::nullopt;
  };
  Door32 drop;
  auto type = Number(lines[0]);
  if (!type || *type > 2) return bad(1, "the connection type: 0 local, 1 serial or 2 telnet");
  drop.line = static_cast<DoorLine>(*type);
  auto handle = Number(lines[1]);
  if (!handle) return bad(2, "the connection's handle, a whole number");
  drop.handle = *handle;
  for (char character : lines[6]) {
    if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F) {
      error = "line 7 (the alias) holds a control character";
      return std::nullopt;
    }
  }
  if (lines[6].size() > kLongestAlias) return bad(7, "an alias of at most 126 characters");
  drop.alias = lines[6];
  auto minutes = Number(lines[8]);
  if (!minutes) return bad(9, "the minutes left, a whole number");
  drop.minutesLeft = *minutes;
  auto node = Number(lines[10]);
  if (!node) return bad(11, "the node number, a whole number");
  drop.node = *node;
  return drop;
}

}  // namespace platform
