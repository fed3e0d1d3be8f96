// The benchmark's yardsticks: the fewest bytes a terminal of type $TERM must
// be sent for what the program shows, worked out from the terminal's own
// strings. For each picture the program presents in turn (the first screen,
// the idle shimmer's frames, an arrow key's frames) it finds, by dynamic
// programming over the cells in reading order, the cheapest way to bring the
// terminal from the picture before: every cell whose look changes is written,
// reached by the cheapest move the terminal has or by writing the cells in
// between again as they stand, with a colour string only where the colour
// that cell shows differs from the one in use (a blank shows only its
// background; every cell shows its background). The first screen also
// counts what any full-screen program must send first: the alternate screen
// (smcup), the cursor off (civis), the attributes reset (sgr0), the
// background and a clear. (The keypad's application mode, smkx, is not
// needed: the program reads both forms of the cursor keys.)
//
// It works the minimum out under two rules and prints both:
// - "old": the entry's strings each sent whole, and the moves along a row
//   (cup, hpa, cuf, cuf1, cub, cub1, cr);
// - "new": what the terminal takes besides: SGR strings sent as one
//   sequence where setaf and setab are each one (CSI ... m), REP (rep) for a
//   run of one look whose glyph is one byte (the entry's rep names its
//   character as one, and tmux repeats only plain ASCII), ECH (ech) for a run of blanks where the
//   background erases (bce), and every cursor move the entry has (vpa, cud, cuu, cud1, cuu1, home,
//   nel too; those that hold a line feed excepted, which the terminal's output processing may send
//   as CR LF).
// and the minimum of the door's first screen for an ANSI-BBS client of 80 x
// 25 under what those clients take (CUP, CUF, CUB, CUU, CUD, CR, CR LF, one
// SGR of 0, 1, 5, 3x and 4x; no REP or ECH, which ANSI.SYS and its heirs do
// not know), beside the bytes the door's own writer sends for it.
//
// Prints "name value" lines: first_screen, arrow, idle_cycle (the bytes of
// one five-colour shimmer cycle) under the new rule, the same with "_old",
// idle_writes (how many of a cycle's frames send anything), door_first and
// door_minimum, and white (the white foreground's string, in hex, so that
// the benchmark can press the key at the same moment).
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "devices/door/door_ansi.h"
#include "devices/terminal/terminal_look.h"
#include "devices/terminal/terminfo.h"
#include "devices/test/test_device.h"
#include "forms/main.h"
#include "pc/cp437.h"
#include "pc/dos.h"

namespace {

using platform::CellLook;
using platform::kScreenColumns;
using platform::kScreenRows;
constexpr int kCells = kScreenColumns * kScreenRows;
constexpr size_t kNever = 1u << 30;

std::string Expand(const char* name, int first = 0, int second = 0) {
  const char* capability = tigetstr(name);
  if (capability == nullptr || capability == reinterpret_cast<const char*>(-1)) return "";
  return platform::WithoutPadding(tiparm(capability, first, second));
}

// A style as the DP tells styles apart: colours (-1 the terminal's
// default, or for the door "any") and attributes as bits (-1 not known).
struct Style {
  int foreground = -1, background = -1;
  int attributes = -1;
  bool operator<(const Style& other) const {
    return std::tie(foreground, background, attributes) <
           std::tie(other.foreground, other.background, other.attributes);
  }
};

// What a terminal takes, as costs.
class Rules {
 public:
  virtual ~Rules() = default;
  // The cheapest move from cell `from` (-1: not known) to cell `to`.
  virtual size_t MoveCost(int from, int to) const = 0;
  // Writing a cell of the look from a style (glyph included); the style after.
  virtual size_t WriteCost(Style& style, const CellLook& look) const = 0;
  virtual size_t GlyphLength(const CellLook& look) const = 0;
  // REP of the last character written, count more times; kNever without it.
  virtual size_t RepeatCost(int) const { return kNever; }
  // ECH of count cells; kNever without it or for a look it cannot blank.
  virtual size_t EraseCost(const CellLook&, int) const { return kNever; }
  // Whether writing the look leaves the cursor's place unknown.
  virtual bool LosesCursor(const CellLook&) const { return false; }
};

// A terminal by its terminfo entry, under the old rule or the new one.
class TerminfoRules : public Rules {
 public:
  explicit TerminfoRules(bool all) : all_(all) {
    bce_ = tigetflag("bce") > 0;
    auto sgr = [](const char* name) {
      for (int color : {0, 1, 7, 8, 15, 255}) {
        const std::string bytes = Expand(name, color);
        if (bytes.size() < 3 || bytes.compare(0, 2, "\x1b[") != 0 || bytes.back() != 'm') {
          return false;
        }
        if (bytes.find_first_not_of("0123456789;", 2) != bytes.size() - 1) return false;
      }
      return true;
    };
    combined_ = all && sgr("setaf") && sgr("setab");
    const std::string rep = Expand("rep", 'x', 2);
    rep_ = all && rep.size() > 1 && rep[0] == 'x';
  }

  size_t MoveCost(int from, int to) const override {
    const int row = to / kScreenColumns, column = to % kScreenColumns;
    size_t best = Length("cup", row, column);
    auto via = [&](size_t first, int fromRow, int fromColumn) {
      if (first >= kNever) return;
      best = std::min(best, first + Vertical(fromRow, row) + Horizontal(fromColumn, column));
    };
    if (from >= 0) {
      const int fromRow = from / kScreenColumns, fromColumn = from % kScreenColumns;
      via(0, fromRow, fromColumn);
      via(Offered("cr"), fromRow, 0);
      if (all_ && row > fromRow) via(Movement("nel"), fromRow + 1, 0);
    }
    if (all_) via(Offered("home"), 0, 0);
    return best;
  }

  size_t WriteCost(Style& style, const CellLook& look) const override {
    return GlyphLength(look) + StyleCost(style, look);
  }

  size_t GlyphLength(const CellLook& look) const override {
    const char32_t glyph = platform::GlyphOf(look.character);
    return glyph < 0x80 ? 1 : glyph < 0x800 ? 2 : 3;
  }

  size_t RepeatCost(int count) const override {
    return rep_ ? Expand("rep", 'x', count + 1).size() - 1 : kNever;
  }

  size_t EraseCost(const CellLook& look, int count) const override {
    if (!all_ || !bce_ || look.character != ' ' || look.background < 0 || look.reverse) {
      return kNever;
    }
    return Offered("ech", count);
  }

  // The colours and attributes to change, as the strings sent for them.
  size_t StyleCost(Style& style, const CellLook& look) const {
    std::vector<std::string> parts;
    const int attributes = look.bold | look.dim << 1 | look.reverse << 2 | look.blink << 3;
    if (style.attributes != attributes) {
      parts.push_back(Expand("sgr0"));
      if (look.bold) parts.push_back(Expand("bold"));
      if (look.dim) parts.push_back(Expand("dim"));
      if (look.reverse) parts.push_back(Expand("rev"));
      if (look.blink) parts.push_back(Expand("blink"));
      style = Style{-1, -1, attributes};
    }
    if (look.character != ' ' && look.foreground >= 0 && style.foreground != look.foreground) {
      parts.push_back(Expand("setaf", look.foreground));
      style.foreground = look.foreground;
    }
    if (look.background >= 0 && style.background != look.background) {
      parts.push_back(Expand("setab", look.background));
      style.background = look.background;
    }
    return Joined(parts).size();
  }

  // The strings as sent: under the new rule, SGR sequences that follow one
  // another as one.
  std::string Joined(const std::vector<std::string>& parts) const {
    std::string out, parameters;
    bool open = false;
    auto close = [&] {
      if (open) out += "\x1b[" + parameters + "m";
      open = false;
    };
    for (const std::string& part : parts) {
      const size_t csi = part.rfind("\x1b[");
      const bool sgr = combined_ && csi != std::string::npos && part.size() >= csi + 3 &&
                       part.back() == 'm' &&
                       part.find_first_not_of("0123456789;", csi + 2) == part.size() - 1;
      if (!sgr) {
        close();
        out += part;
        continue;
      }
      if (csi > 0) close(), out += part.substr(0, csi);
      std::string own = part.substr(csi + 2, part.size() - csi - 3);
      if (!open) {
        parameters = own;
        open = true;
      } else {
        parameters = (parameters.empty() ? "0" : parameters) + ";" + (own.empty() ? "0" : own);
      }
    }
    close();
    return out;
  }

 private:
  static size_t Length(const char* name, int first = 0, int second = 0) {
    const auto key = std::make_tuple(std::string(name), first, second);
    static std::map<std::tuple<std::string, int, int>, size_t> known;
    auto found = known.find(key);
    if (found == known.end()) found = known.emplace(key, Expand(name, first, second).size()).first;
    return found->second;
  }
  // The cost of a string the terminal may lack.
  static size_t Offered(const char* name, int first = 0) {
    const size_t length = Length(name, first);
    return length == 0 ? kNever : length;
  }
  // A move that the line discipline cannot change.
  static size_t Movement(const char* name, int first = 0) {
    return Expand(name, first).find('\n') == std::string::npos ? Offered(name, first) : kNever;
  }
  size_t Vertical(int from, int to) const {
    if (from == to) return 0;
    if (!all_) return kNever;
    size_t best = Offered("vpa", to);
    if (to > from)
      return std::min({best, Movement("cud", to - from), (to - from) * Movement("cud1")});
    return std::min({best, Movement("cuu", from - to), (from - to) * Movement("cuu1")});
  }
  size_t Horizontal(int from, int to) const {
    if (from == to) return 0;
    size_t best = Offered("hpa", to);
    if (to > from)
      return std::min({best, Offered("cuf", to - from), (to - from) * Offered("cuf1")});
    return std::min({best, Offered("cub", from - to), (from - to) * Offered("cub1")});
  }

  bool all_, bce_ = false, combined_ = false, rep_ = false;
};

// An ANSI-BBS client of 80 x 25. Colours are PC colours; a look's -1
// colour is one it does not show (a blank's foreground, a full block's
// background).
class AnsiBbsRules : public Rules {
 public:
  size_t MoveCost(int from, int to) const override {
    const int row = to / kScreenColumns, column = to % kScreenColumns;
    // CUP leaves out what is 1.
    size_t best = 3 + (row > 0 || column > 0 ? Digits(row + 1) : 0) +
                  (column > 0 ? 1 + Digits(column + 1) : 0);
    if (from < 0) return best;
    const int fromRow = from / kScreenColumns, fromColumn = from % kScreenColumns;
    auto counted = [](int count) { return count == 1 ? size_t{3} : 3 + Digits(count); };
    auto horizontal = [&](int start) {
      return start == column ? 0 : counted(std::abs(column - start));
    };
    const size_t vertical = row == fromRow ? 0 : counted(std::abs(row - fromRow));
    best = std::min(best, vertical + horizontal(fromColumn));
    best = std::min(best, 1 + vertical + horizontal(0));               // CR
    if (row == fromRow + 1) best = std::min(best, 2 + horizontal(0));  // CR LF
    return best;
  }

  size_t WriteCost(Style& style, const CellLook& look) const override {
    // The door's style: foreground 0-15, background 0-7, attributes the blink.
    const bool blank = look.foreground < 0;
    int foreground = blank ? style.foreground : look.foreground;
    bool blink = blank ? style.attributes == 1 : look.blink;
    size_t parameters = 0, count = 0;
    auto add = [&](size_t length) { parameters += length, ++count; };
    // Bold and blink end only with a reset of everything.
    if (style.attributes < 0 || (style.foreground >= 8 && foreground < 8) ||
        (style.attributes == 1 && !blink)) {
      add(1);
      style = Style{7, 0, 0};
      if (blank) foreground = 7, blink = false;
    }
    const int background = look.background < 0 ? style.background : look.background;
    if (foreground >= 8 && style.foreground < 8) add(1);
    if (blink && style.attributes != 1) add(1);
    if ((foreground & 7) != (style.foreground & 7)) add(2);
    if (background != style.background) add(2);
    style = Style{foreground, background, blink ? 1 : 0};
    return 1 + (count > 0 ? 3 + parameters + count - 1 : 0);
  }

  size_t GlyphLength(const CellLook&) const override { return 1; }

  // Some clients (luit) leave out the pictures of the control bytes.
  bool LosesCursor(const CellLook& look) const override { return look.character < 0x20; }

 private:
  static size_t Digits(int number) { return std::to_string(number).size(); }
};

// Where the drawing leaves the terminal: the cursor's cell (-1 not known) and style.
struct State {
  int cursor = -1;
  Style style;
};

// The fewest bytes to bring the terminal from showing `shown` to showing
// `target`, starting from `state`; state becomes where the cheapest way ends.
size_t Cheapest(const Rules& rules, const std::vector<CellLook>& shown,
                const std::vector<CellLook>& target, State& state) {
  std::vector<int> next(kCells + 1, kCells);  // the next cell that must be written
  for (int cell = kCells - 1; cell >= 0; --cell) {
    next[cell] = shown[cell] == target[cell] ? next[cell + 1] : cell;
  }
  if (next[0] == kCells) return 0;
  // best[known][cell]: style -> bytes, with every changed cell before `cell`
  // written and the cursor at `cell` (known) or anywhere (not known).
  std::vector<std::map<Style, size_t>> best[2] = {std::vector<std::map<Style, size_t>>(kCells + 1),
                                                  std::vector<std::map<Style, size_t>>(kCells + 1)};
  auto relax = [&](bool known, int cell, const Style& style, size_t cost) {
    auto [at, added] = best[known][cell].emplace(style, cost);
    if (!added && cost < at->second) at->second = cost;
  };
  size_t answer = kNever;
  // From the cursor at `from`, every changed cell before `cell` written: a
  // move to the next cell to write, or a few cells short of it to write
  // those again; or the end.
  auto jumps = [&](int from, int cell, const Style& style, size_t cost) {
    const int to = next[cell];
    if (to == kCells) {
      if (cost < answer) answer = cost, state = {from, style};
      return;
    }
    for (int target = std::max(cell, to - 3); target <= to; ++target) {
      if (target != from) relax(true, target, style, cost + rules.MoveCost(from, target));
    }
  };
  if (state.cursor >= 0 && state.cursor <= next[0]) relax(true, state.cursor, state.style, 0);
  jumps(state.cursor, 0, state.style, 0);
  for (int cell = 0; cell <= kCells; ++cell) {
    // Not known first: from there a move may reach this very cell.
    for (int known = 0; known <= 1; ++known) {
      for (const auto& [style, cost] : best[known][cell]) {
        if (next[cell] == kCells) {
          if (cost < answer) answer = cost, state = {known ? cell : -1, style};
          continue;
        }
        if (!known) {
          jumps(-1, cell, style, cost);
          continue;
        }
        const CellLook& look = target[cell];
        Style after = style;
        const size_t write = rules.WriteCost(after, look);
        // Past the last column the cursor waits to wrap: its place is not known.
        const bool keeps = (cell + 1) % kScreenColumns != 0 && !rules.LosesCursor(look);
        relax(keeps, cell + 1, after, cost + write);
        if (next[cell] != cell) jumps(cell, cell, style, cost);
        // A run of this look to the end of the row: REP, or ECH for blanks
        // (which leaves the cursor where it was).
        const int rowEnd = (cell / kScreenColumns + 1) * kScreenColumns;
        const size_t glyph = rules.GlyphLength(look);
        for (int end = cell + 2; end <= rowEnd && target[end - 1] == look; ++end) {
          const size_t repeat = glyph == 1 ? rules.RepeatCost(end - cell - 1) : kNever;
          if (repeat < kNever) relax(end % kScreenColumns != 0, end, after, cost + write + repeat);
          const size_t erase = rules.EraseCost(look, end - cell);
          if (erase < kNever) jumps(cell, end, after, cost + write - glyph + erase);
        }
        const size_t erase = rules.EraseCost(look, 1);
        if (erase < kNever) jumps(cell, cell + 1, after, cost + write - glyph + erase);
      }
    }
  }
  return answer;
}

std::vector<CellLook> Looks(const uint8_t* screen, platform::ColorDepth depth) {
  std::vector<CellLook> looks(kCells);
  for (int cell = 0; cell < kCells; ++cell) {
    looks[cell] = platform::LookOf(screen[cell * 2], screen[cell * 2 + 1], depth);
  }
  return looks;
}

// The cells as an ANSI-BBS client shows them.
std::vector<CellLook> AnsiLooks(const uint8_t* screen) {
  std::vector<CellLook> looks(kCells);
  for (int cell = 0; cell < kCells; ++cell) {
    const platform::AnsiLook ansi = platform::AnsiLookOf(screen[cell * 2], screen[cell * 2 + 1]);
    CellLook& look = looks[cell];
    look.character = ansi.character;
    look.foreground = ansi.foreground == platform::AnsiLook::kAny ? -1 : ansi.foreground;
    look.background = ansi.background == platform::AnsiLook::kAny ? -1 : ansi.background;
    look.blink = ansi.blink;
  }
  return looks;
}

// Whether the text can be seen on the screen.
bool Shows(const std::vector<CellLook>& looks, const std::string& text) {
  std::string seen;
  for (const CellLook& look : looks) seen += static_cast<char>(look.character);
  return seen.find(text) != std::string::npos;
}

// The pictures the program presents on the scripted device.
std::vector<platform::TestDevice::Frame> Run(platform::TestDevice& device) {
  char directory[] = "/tmp/quendal-minimum-XXXXXX";
  if (mkdtemp(directory) == nullptr || chdir(directory) != 0) std::exit(2);
  device.RecordFrames(true);
  platform::RunProcess(device, QuendalProgram);
  std::remove("QUENDAL.TXT");
  if (chdir("/") != 0 || rmdir(directory) != 0) std::exit(2);
  return device.Frames();
}

struct Figures {
  size_t first = 0, cycle = 0, arrow = 0;
  int writes = 0;
};

Figures Minimum(const TerminfoRules& rules, platform::ColorDepth depth,
                const std::vector<platform::TestDevice::Frame>& frames,
                const std::vector<platform::TestDevice::Frame>& moved) {
  const CellLook blank = platform::LookOf(' ', 0x07, depth);
  Figures figures;
  Style start{-1, -1, 0};
  std::vector<std::string> opening = {Expand("sgr0")};
  if (blank.background >= 0) {
    opening.push_back(Expand("setab", blank.background));
    start.background = blank.background;
  }
  figures.first = Expand("smcup").size() + Expand("civis").size() + rules.Joined(opening).size() +
                  Expand("clear").size();
  State state{0, start};
  const bool erases = tigetflag("bce") > 0 || blank.background < 0;
  std::vector<CellLook> picture = Looks(frames[0].screen.data(), depth);
  figures.first +=
      Cheapest(rules, std::vector<CellLook>(kCells, erases ? blank : CellLook{0}), picture, state);
  // The frames at 0, 60, ... ms; the second cycle (300-540 ms) counts.
  for (size_t frame = 1; frame < frames.size() && frames[frame].time < 600; ++frame) {
    std::vector<CellLook> now = Looks(frames[frame].screen.data(), depth);
    const size_t bytes = Cheapest(rules, picture, now, state);
    if (frames[frame].time >= 300) figures.cycle += bytes, figures.writes += bytes > 0;
    picture = now;
  }
  // An arrow: up to the frame in which the second option first shows.
  State arrowState{0, Style{-1, -1, 0}};
  picture = Looks(moved[0].screen.data(), depth);
  Cheapest(rules, std::vector<CellLook>(kCells, blank), picture, arrowState);
  for (size_t frame = 1; frame < moved.size(); ++frame) {
    std::vector<CellLook> now = Looks(moved[frame].screen.data(), depth);
    const size_t bytes = Cheapest(rules, picture, now, arrowState);
    if (moved[frame].time > 130) figures.arrow += bytes;
    picture = now;
    if (moved[frame].time > 130 && Shows(now, "distro apply")) break;
  }
  return figures;
}

}  // namespace

int main() {
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return 2;
  const int colors = tigetnum("colors");
  const platform::ColorDepth depth = colors >= 0x1000000 ? platform::ColorDepth::Direct
                                     : colors >= 256     ? platform::ColorDepth::Palette256
                                     : colors >= 16      ? platform::ColorDepth::Sixteen
                                     : colors >= 8       ? platform::ColorDepth::Eight
                                                         : platform::ColorDepth::Monochrome;

  // Idle: the first screen, then the shimmer for two whole cycles.
  platform::TestDevice idle;
  idle.After(60 * 11 + 30).Press(platform::kEsc);
  const auto frames = Run(idle);
  // An arrow: Down pressed during the white glow (120-180 ms).
  platform::TestDevice arrow;
  arrow.After(130).Press(platform::kDown).After(400).Press(platform::kEsc);
  const auto moved = Run(arrow);

  const Figures now = Minimum(TerminfoRules(true), depth, frames, moved);
  const Figures old = Minimum(TerminfoRules(false), depth, frames, moved);

  // The door's first screen: what its writer sends, and the least a client takes.
  platform::AnsiBbsWriter door;
  door.SetRows(kScreenRows);
  const auto& first = frames[0];
  const size_t doorFirst =
      door.Frame(first.screen.data(), first.cursorColumn, first.cursorRow, first.cursorHidden)
          .size();
  State doorState{-1, Style{7, 0, 0}};
  const size_t doorStart = std::string("\x1b[?25l\x1b[0m\x1b[2J").size();
  const CellLook blackBlank = {' ', -1, 0};
  const size_t doorMinimum =
      doorStart + Cheapest(AnsiBbsRules(), std::vector<CellLook>(kCells, blackBlank),
                           AnsiLooks(first.screen.data()), doorState);

  std::string white;
  for (unsigned char byte : Expand("setaf", platform::LookOf('x', 0x0F, depth).foreground)) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    white += hex;
  }
  std::printf(
      "first_screen %zu\narrow %zu\nidle_cycle %zu\nfirst_screen_old %zu\narrow_old %zu\n"
      "idle_cycle_old %zu\nidle_writes %d\ndoor_first %zu\ndoor_minimum %zu\nwhite %s\n",
      now.first, now.arrow, now.cycle, old.first, old.arrow, old.cycle, now.writes, doorFirst,
      doorMinimum, white.c_str());
  return 0;
}
