// What the door finds out about a caller's terminal before the first screen:
// its size, from whichever source has it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/posix/key_bytes.h"
#include "pc/view.h"

namespace platform {

struct ScreenSize {
  int rows = 24;
  int columns = 80;
  std::string_view source = "assumed";  // "telnet", "terminal", "drop file", "probe", "assumed"
  bool operator==(const ScreenSize&) const = default;
};

struct SizeSources {
  std::optional<ScreenSize> telnet;    // NAWS
  std::optional<ScreenSize> terminal;  // TIOCGWINSZ of a connection that is a terminal
  std::optional<CursorReport> probe;   // the answer to a move to row and column 255
  // DOOR.SYS: rows only. It is the caller's paging setting on the board (how
  // many lines before "more?"), often left at the form's 23 whatever the
  // screen: the last resort.
  std::optional<int> pageLength;
};

// The first source that knows, in the order above; a source's zero is no
// answer, and a probe answer under 10 either way is none (some clients answer
// 1 x 1). Without any, 80 x 24.
ScreenSize ChooseScreenSize(const SizeSources& sources);

inline bool FitsQuestionnaire(const ScreenSize& size) {
  return ShowsThePcScreen(size.columns, size.rows);
}

// The one line a caller with a smaller screen gets.
std::string TooSmallLine(const ScreenSize& size);

}  // namespace platform
