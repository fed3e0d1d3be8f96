// The benchmark's yardsticks: the fewest bytes a terminal of type $TERM must
// be sent for what the program shows, worked out from the terminal's own
// strings. For each picture the program presents in turn (the first screen,
// the idle shimmer's frames, an arrow key's frames) it finds, by dynamic
// programming over the cells in reading order, the cheapest way to bring the
// terminal from the picture before: every cell whose look changes is written,
// reached by the cheapest move the terminal has (cup, hpa, cuf, cuf1, cub,
// cub1, cr) or by writing the cells in between again as they stand, with a
// colour string only where the colour that cell shows differs from the one
// in use (a blank shows only its background; every cell shows its
// background). The first screen also counts what any full-screen program
// must send first: the alternate screen (smcup), the cursor off (civis), the
// attributes reset (sgr0), the background and a clear. (The keypad's
// application mode, smkx, is not needed: the program reads both forms of
// the cursor keys.) REP, ECH and the line moves are not counted, as the program does
// not use them.
//
// Prints "name value" lines: first_screen, idle_cycle (the bytes of one
// five-colour shimmer cycle), idle_writes (how many of its frames send
// anything), arrow (a Down key pressed while the option glows white, up to
// the moved option's first glow) and white (the white foreground's string,
// in hex, so that the benchmark can press the key at the same moment).
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "devices/terminal/terminal_look.h"
#include "devices/test/test_device.h"
#include "forms/main.h"
#include "pc/cp437.h"
#include "pc/dos.h"

namespace {

using platform::CellLook;
using platform::kScreenColumns;
using platform::kScreenRows;
constexpr int kCells = kScreenColumns * kScreenRows;

std::string Expand(const char* name, int first = 0, int second = 0) {
  const char* capability = tigetstr(name);
  if (capability == nullptr || capability == reinterpret_cast<const char*>(-1)) return "";
  return tiparm(capability, first, second);
}

size_t Length(const char* name, int first = 0, int second = 0) {
  return Expand(name, first, second).size();
}

constexpr size_t kNever = 1u << 30;

// The cost of a string the terminal may lack.
size_t Offered(const char* name, int first = 0) {
  size_t length = Length(name, first);
  return length == 0 ? kNever : length;
}

size_t Forward(int count) {
  if (count == 0) return 0;
  return std::min(Offered("cuf", count), count * Offered("cuf1"));
}

// The cheapest move from cell `from` (-1: the cursor's place is not known)
// to cell `to`.
size_t MoveCost(int from, int to) {
  const int row = to / kScreenColumns, column = to % kScreenColumns;
  size_t best = Length("cup", row, column);
  if (from < 0 || from / kScreenColumns != row) return best;
  const int distance = column - from % kScreenColumns;
  if (distance == 0) return 0;
  best = std::min(best, Offered("hpa", column));
  if (distance > 0) return std::min(best, Forward(distance));
  best = std::min(best, std::min(Offered("cub", -distance), -distance * Offered("cub1")));
  return std::min(best, Offered("cr") + Forward(column));
}

struct Style {
  int foreground = -1, background = -1;  // -1: the terminal's default
  int attributes = -1;                   // bits: bold, dim, reverse, blink; -1 not known
  bool operator<(const Style& other) const {
    return std::tie(foreground, background, attributes) <
           std::tie(other.foreground, other.background, other.attributes);
  }
};

int AttributesOf(const CellLook& look) {
  return look.bold | look.dim << 1 | look.reverse << 2 | look.blink << 3;
}

size_t GlyphLength(uint8_t character) {
  char32_t glyph = platform::GlyphOf(character);
  return glyph < 0x80 ? 1 : glyph < 0x800 ? 2 : 3;
}

// What writing a cell of the given look costs from a style, and the style after.
size_t WriteCost(Style& style, const CellLook& look) {
  size_t cost = GlyphLength(look.character);
  const int attributes = AttributesOf(look);
  if (style.attributes != attributes) {
    cost += Length("sgr0");
    if (look.bold) cost += Length("bold");
    if (look.dim) cost += Length("dim");
    if (look.reverse) cost += Length("rev");
    if (look.blink) cost += Length("blink");
    style = Style{-1, -1, attributes};
  }
  if (look.character != ' ' && look.foreground >= 0 && style.foreground != look.foreground) {
    cost += Length("setaf", look.foreground);
    style.foreground = look.foreground;
  }
  if (look.background >= 0 && style.background != look.background) {
    cost += Length("setab", look.background);
    style.background = look.background;
  }
  return cost;
}

// Where the drawing leaves the terminal: the cursor's cell (-1 not known) and style.
struct State {
  int cursor = -1;
  Style style;
};

// The fewest bytes to bring the terminal from showing `shown` to showing
// `target`, starting from `state`; state becomes where the cheapest way ends.
size_t Cheapest(const std::vector<CellLook>& shown, const std::vector<CellLook>& target,
                State& state) {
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
  // A move may end a few cells short and write those again instead.
  auto jumps = [&](int from, int cell, const Style& style, size_t cost) {
    const int to = next[cell];
    for (int target = std::max(cell, to - 3); target <= to; ++target) {
      if (target != from) relax(true, target, style, cost + MoveCost(from, target));
    }
  };
  if (state.cursor >= 0 && state.cursor <= next[0]) relax(true, state.cursor, state.style, 0);
  jumps(state.cursor, 0, state.style, 0);
  size_t answer = kNever;
  for (int cell = 0; cell <= kCells; ++cell) {
    for (int known = 1; known >= 0; --known) {
      for (const auto& [style, cost] : best[known][cell]) {
        if (next[cell] == kCells) {
          if (cost < answer) answer = cost, state = {known ? cell : -1, style};
          continue;
        }
        if (known) {
          Style after = style;
          const size_t write = WriteCost(after, target[cell]);
          // Past the last column the cursor waits to wrap: its place is not known.
          relax((cell + 1) % kScreenColumns != 0, cell + 1, after, cost + write);
        }
        if (!known || next[cell] != cell) jumps(known ? cell : -1, cell, style, cost);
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
  const CellLook blank = platform::LookOf(' ', 0x07, depth);

  // Idle: the first screen, then the shimmer for two whole cycles.
  platform::TestDevice idle;
  idle.After(60 * 11 + 30).Press(platform::kEsc);
  const auto frames = Run(idle);
  size_t first = Length("smcup") + Length("civis") + Length("sgr0") + Length("clear");
  State state{0, Style{-1, -1, 0}};
  if (blank.background >= 0) {
    first += Length("setab", blank.background);
    state.style.background = blank.background;
  }
  const bool erases = tigetflag("bce") > 0 || blank.background < 0;
  std::vector<CellLook> shown(kCells, erases ? blank : CellLook{0});
  std::vector<CellLook> picture = Looks(frames[0].screen.data(), depth);
  first += Cheapest(shown, picture, state);
  // The frames at 0, 60, ... ms; the second cycle (300-540 ms) counts.
  size_t cycle = 0;
  int writes = 0;
  for (size_t frame = 1; frame < frames.size() && frames[frame].time < 600; ++frame) {
    std::vector<CellLook> now = Looks(frames[frame].screen.data(), depth);
    const size_t bytes = Cheapest(picture, now, state);
    if (frames[frame].time >= 300) cycle += bytes, writes += bytes > 0;
    picture = now;
  }

  // An arrow: Down pressed during the white glow (120-180 ms), up to the
  // frame in which the second option first shows.
  platform::TestDevice arrow;
  arrow.After(130).Press(platform::kDown).After(400).Press(platform::kEsc);
  const auto moved = Run(arrow);
  size_t arrowBytes = 0;
  State arrowState{0, Style{-1, -1, 0}};
  picture = Looks(moved[0].screen.data(), depth);
  Cheapest(std::vector<CellLook>(kCells, blank), picture, arrowState);
  for (size_t frame = 1; frame < moved.size(); ++frame) {
    std::vector<CellLook> now = Looks(moved[frame].screen.data(), depth);
    const size_t bytes = Cheapest(picture, now, arrowState);
    if (moved[frame].time > 130) arrowBytes += bytes;
    picture = now;
    if (moved[frame].time > 130 && Shows(now, "distro apply")) break;
  }
  std::string white;
  for (unsigned char byte : Expand("setaf", platform::LookOf('x', 0x0F, depth).foreground)) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    white += hex;
  }
  std::printf("first_screen %zu\nidle_cycle %zu\nidle_writes %d\narrow %zu\nwhite %s\n", first,
              cycle, writes, arrowBytes, white.c_str());
  return 0;
}
