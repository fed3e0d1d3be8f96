#include "devices/door/door_dropfile.h"

#include <algorithm>
#include <climits>

#include "devices/posix/printable.h"

namespace platform {
namespace {

constexpr size_t kDoor32Lines = 11;
// What the door reads of a DOOR.SYS: up to the graphics mode on line 20
// (older boards write fewer than the 31 lines of the original form).
constexpr size_t kDoorSysLines = 20;
constexpr size_t kDoorSysAliasLine = 36;  // only in the 52-line form
constexpr size_t kDorInfoLines = 12;
constexpr size_t kLongestAlias = 126;  // what the line editor holds
constexpr char kEndOfFileMark = 26;

bool Blank(char character) {
  return character == ' ' || character == '\t';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return text;
}

char Upper(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

bool SameLetters(std::string_view text, std::string_view upper) {
  return text.size() == upper.size() && std::equal(text.begin(), text.end(), upper.begin(),
                                                   [](char a, char b) { return Upper(a) == b; });
}

// Up to most lines, each without its line end and trailing blanks.
std::vector<std::string_view> Lines(std::string_view text, size_t most) {
  while (!text.empty() && text.back() == kEndOfFileMark) text.remove_suffix(1);
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < most) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && Blank(line.back())) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// A whole number, blanks around it allowed; beyond INT_MAX it stays there.
std::optional<int> Number(std::string_view text) {
  text = Trimmed(text);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = std::min<long long>(value * 10 + (digit - '0'), INT_MAX);
  }
  return static_cast<int>(value);
}

// "COM0:" to "COM99:", the colon optional; COM0 is the local console.
bool ComPort(std::string_view text) {
  text = Trimmed(text);
  if (!text.empty() && text.back() == ':') text.remove_suffix(1);
  if (text.size() < 4 || text.size() > 5 || !SameLetters(text.substr(0, 3), "COM")) return false;
  return std::all_of(text.begin() + 3, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One form's lines, and its way of saying what is wrong with one of them.
class Reader {
 public:
  Reader(std::string_view text, size_t needed, size_t most, const char* form, std::string& error)
      : lines_(Lines(text, most)), error_(error) {
    if (lines_.size() >= needed) return;
    error = lines_.empty() ? std::string("it is empty")
                           : "it ends after line " + std::to_string(lines_.size());
    error += std::string("; ") + form;
    complete_ = false;
  }

  bool Complete() const { return complete_; }
  bool Has(size_t number) const { return number <= lines_.size(); }
  std::string_view operator[](size_t number) const { return lines_[number - 1]; }

  // Always false, for returning at once.
  bool Bad(size_t number, const std::string& what) {
    error_ = "line " + std::to_string(number) + " (\"" + Printable(lines_[number - 1]) +
             "\") must be " + what;
    return false;
  }

  bool Minutes(size_t number, DropFile& drop) {
    auto minutes = Number(lines_[number - 1]);
    if (!minutes) return Bad(number, "the minutes left, a whole number");
    drop.minutesLeft = std::min(*minutes, kMostMinutes);
    return true;
  }

  // The name the caller is known by: typed into the answer by Ctrl-F, so no
  // control character, and no more than the line editor holds.
  bool Alias(size_t number, std::string_view alias, const char* label, DropFile& drop) {
    const std::string line = "line " + std::to_string(number) + " (" + label + ")";
    for (char character : alias) {
      if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F) {
        error_ = line + " holds a control character";
        return false;
      }
    }
    if (alias.size() > kLongestAlias) {
      error_ = line + " is longer than the 126 characters the line editor holds";
      return false;
    }
    drop.alias = alias;
    return true;
  }

 private:
  std::vector<std::string_view> lines_;
  std::string& error_;
  bool complete_ = true;
};

// Boards write 38,400 (the highest rate a PC's serial port was locked at),
// or more, for a caller on telnet, and 0 for a local one: no modem's rate.
// A modem connects at 33,600 at most both ways (V.90's 56,000 is one way
// only, and a board that writes it is read as no rate: the door then
// measures the line as for a telnet caller).
constexpr int kTelnetRate = 38400;

// The rate a field gives in bits per second, where it is a modem's: a whole
// number, "2400 BAUD" as DORINFO writes it (the parity and bits after a
// comma), in any case.
std::optional<int> ModemRate(std::string_view field) {
  field = Trimmed(field.substr(0, field.find(',')));
  if (field.size() >= 4 && SameLetters(field.substr(field.size() - 4), "BAUD")) {
    field.remove_suffix(4);
  }
  auto rate = Number(field);
  if (rate && *rate > 0 && *rate < kTelnetRate) return rate;
  return std::nullopt;
}

}  // namespace

std::optional<DropFile> ParseDoor32(std::string_view text, std::string& error) {
  Reader lines(text, kDoor32Lines, kDoor32Lines, "a DOOR32.SYS has 11 lines", error);
  if (!lines.Complete()) return std::nullopt;
  DropFile drop;
  drop.kind = DropFileKind::Door32;
  auto type = Number(lines[1]);
  if (!type || *type > 2) {
    lines.Bad(1, "the connection type: 0 local, 1 serial or 2 telnet");
    return std::nullopt;
  }
  // Boards write -1 for a door they run on standard input and output, with
  // type 0 (Synchronet) or 2.
  if (Trimmed(lines[2]) != "-1") {
    auto handle = Number(lines[2]);
    if (!handle || *handle == INT_MAX) {
      lines.Bad(2, "the connection's handle, a whole number (-1: standard input and output)");
      return std::nullopt;
    }
    if (*type != 0) {
      drop.line = static_cast<DoorLine>(*type);
      drop.handle = *handle;
    }
  }
  // A rate that is no number tells nothing and refuses no caller.
  drop.bitsPerSecond = ModemRate(lines[3]);
  if (!lines.Alias(7, lines[7], "the alias", drop) || !lines.Minutes(9, drop)) return std::nullopt;
  // 0 ASCII, 1 ANSI; Avatar, RIP and MaxGfx (2-4) clients all speak ANSI.
  auto emulation = Number(lines[10]);
  if (!emulation) {
    lines.Bad(10, "the emulation, a whole number (0 ASCII, 1 ANSI)");
    return std::nullopt;
  }
  drop.ansi = *emulation != 0;
  auto node = Number(lines[11]);
  if (!node) {
    lines.Bad(11, "the node number, a whole number");
    return std::nullopt;
  }
  drop.node = *node;
  return drop;
}

std::optional<DropFile> ParseDoorSys(std::string_view text, std::string& error) {
  Reader lines(text, kDoorSysLines, kDoorSysAliasLine,
               "the door reads the first 20 lines of a DOOR.SYS", error);
  if (!lines.Complete()) return std::nullopt;
  DropFile drop;
  drop.kind = DropFileKind::DoorSys;
  if (!ComPort(lines[1])) {
    lines.Bad(1, "the COM port: COM0: (local) to COM99:");
    return std::nullopt;
  }
  // Line 2 is the caller's rate; line 5 the rate the serial port is locked
  // at, which is the PC's side of the modem, not the line's.
  drop.bitsPerSecond = ModemRate(lines[2]);
  auto node = Number(lines[4]);
  if (!node) {
    lines.Bad(4, "the node number, a whole number");
    return std::nullopt;
  }
  drop.node = *node;
  // The alias is in the 52-line form only; the 31-line one has the name.
  const bool hasAlias = lines.Has(kDoorSysAliasLine) && !Trimmed(lines[kDoorSysAliasLine]).empty();
  if (hasAlias ? !lines.Alias(kDoorSysAliasLine, lines[kDoorSysAliasLine], "the alias", drop)
               : !lines.Alias(10, lines[10], "the caller's name", drop)) {
    return std::nullopt;
  }
  if (!lines.Minutes(19, drop)) return std::nullopt;
  const std::string_view graphics = Trimmed(lines[20]);
  if (SameLetters(graphics, "GR")) {
    drop.ansi = true;
  } else if (SameLetters(graphics, "NG") || SameLetters(graphics, "7E")) {
    drop.ansi = false;
  } else {
    lines.Bad(20, "the graphics mode: GR (ANSI), NG (ASCII) or 7E (7-bit)");
    return std::nullopt;
  }
  if (lines.Has(21)) {
    auto rows = Number(lines[21]);
    if (rows && *rows > 0 && *rows <= 255) drop.pageLength = *rows;
  }
  return drop;
}

std::optional<DropFile> ParseDorInfo(std::string_view text, std::optional<int> node,
                                     std::string& error) {
  Reader lines(text, kDorInfoLines, kDorInfoLines, "a DORINFO1.DEF has 12 lines", error);
  if (!lines.Complete()) return std::nullopt;
  DropFile drop;
  drop.kind = DropFileKind::DorInfo;
  drop.node = node;
  if (!ComPort(lines[4])) {
    lines.Bad(4, "the COM port: COM0 (local) to COM99");
    return std::nullopt;
  }
  // "2400 BAUD,N,8,1": the caller's rate, then parity, data and stop bits.
  drop.bitsPerSecond = ModemRate(lines[5]);
  // No alias: the first and last name, which boards often write in capitals.
  std::string name(Trimmed(lines[7]));
  const std::string_view last = Trimmed(lines[8]);
  if (!last.empty()) name.append(name.empty() ? "" : " ").append(last);
  if (!lines.Alias(7, name, "the caller's name", drop)) return std::nullopt;
  // 0 ASCII; boards write 1 (ANSI) or 2 (Avatar) for the rest.
  drop.ansi = Trimmed(lines[10]) != "0";
  if (!lines.Minutes(12, drop)) return std::nullopt;
  return drop;
}

DropFileKind KindOfDropFile(std::string_view name, std::string_view text) {
  if (size_t slash = name.find_last_of('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  if (SameLetters(name, "DOOR32.SYS")) return DropFileKind::Door32;
  if (SameLetters(name, "DOOR.SYS")) return DropFileKind::DoorSys;
  if (name.size() >= 11 && SameLetters(name.substr(0, 7), "DORINFO") &&
      SameLetters(name.substr(name.size() - 4), ".DEF")) {
    return DropFileKind::DorInfo;
  }
  auto first = Lines(text, 1);
  return !first.empty() && ComPort(first[0]) ? DropFileKind::DoorSys : DropFileKind::Door32;
}

std::optional<int> NodeOfDorInfo(std::string_view name) {
  if (size_t slash = name.find_last_of('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  if (name.size() == 12 && SameLetters(name.substr(0, 7), "DORINFO") && name[7] >= '1' &&
      name[7] <= '9' && SameLetters(name.substr(8), ".DEF")) {
    return name[7] - '0';
  }
  return std::nullopt;
}

std::optional<DropFile> ParseDropFile(std::string_view name, std::string_view text,
                                      std::string& error) {
  switch (KindOfDropFile(name, text)) {
    case DropFileKind::DoorSys:
      return ParseDoorSys(text, error);
    case DropFileKind::DorInfo:
      return ParseDorInfo(text, NodeOfDorInfo(name), error);
    case DropFileKind::Door32:
      break;
  }
  return ParseDoor32(text, error);
}

std::optional<std::string> ChooseDropFile(const std::vector<std::string>& names,
                                          std::string& error) {
  auto dorInfo = [](std::string_view name) {
    return name.size() == 12 && SameLetters(name.substr(0, 7), "DORINFO") &&
           SameLetters(name.substr(8), ".DEF");
  };
  const std::pair<const char*, bool (*)(std::string_view)> forms[] = {
      {"DOOR32.SYS", [](std::string_view name) { return SameLetters(name, "DOOR32.SYS"); }},
      {"DOOR.SYS", [](std::string_view name) { return SameLetters(name, "DOOR.SYS"); }},
      {"DORINFO?.DEF", dorInfo},
  };
  for (const auto& [form, matches] : forms) {
    std::vector<std::string> found;
    for (const std::string& name : names) {
      if (matches(name)) found.push_back(name);
    }
    if (found.size() == 1) return found[0];
    if (found.size() > 1) {
      std::sort(found.begin(), found.end());
      error = "it holds " + std::to_string(found.size()) + " files named " + form + " (" +
              Printable(found[0]) + ", " + Printable(found[1]) + "): name the one to read";
      return std::nullopt;
    }
  }
  error = "it holds no DOOR32.SYS, DOOR.SYS or DORINFO?.DEF";
  return std::nullopt;
}

}  // namespace platform
