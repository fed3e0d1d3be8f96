// Prints the fewest bytes a terminal of type $TERM must be sent to show the
// program's first complete menu screen from a terminal in any state, and the
// fewest for one idle shimmer frame: every visible cell's glyph, one cursor
// move per run of visible cells in a row (or blanks over a gap, where fewer),
// and each colour change that the
// drawing order needs, of only the colour that changes. The benchmark sets
// what the program sends against these.
#include <curses.h>
#include <poll.h>
#include <term.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "forms/main.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/terminal_look.h"
#include "platform/test_device.h"

namespace {

size_t Length(const char* name, int first = 0, int second = 0) {
  const char* capability = tigetstr(name);
  if (capability == nullptr || capability == reinterpret_cast<const char*>(-1)) return 0;
  return std::string(tiparm(capability, first, second)).size();
}

size_t Utf8Length(char32_t glyph) {
  return glyph < 0x80 ? 1 : glyph < 0x800 ? 2 : 3;
}

}  // namespace

// The floor for idle CPU: wakes every 60 ms and writes an idle frame's bytes
// to standard output (the benchmark's pseudo-terminal).
int TimerLoop(double seconds) {
  const int sink = STDOUT_FILENO;
  const char frame[] = "\x1b[15;29H\x1b[38;5;248mmember apply";
  for (int wakes = 0; wakes < seconds / 0.060; ++wakes) {
    poll(nullptr, 0, 60);
    if (write(sink, frame, sizeof frame - 1) < 0) return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--timer-loop") return TimerLoop(std::atof(argv[2]));
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return 2;
  const int colors = tigetnum("colors");
  const platform::ColorDepth depth = colors >= 0x1000000 ? platform::ColorDepth::Direct
                                     : colors >= 256     ? platform::ColorDepth::Palette256
                                     : colors >= 16      ? platform::ColorDepth::Sixteen
                                                         : platform::ColorDepth::Eight;
  // The first frame the program presents: the menu picture, the first option glowing.
  char directory[] = "/tmp/quendal-minimum-XXXXXX";
  if (mkdtemp(directory) == nullptr || chdir(directory) != 0) return 2;
  platform::TestDevice device;
  device.RecordFrames(true);
  device.After(200).Press(platform::kEsc);
  platform::RunProcess(device, QuendalProgram);
  std::remove("QUENDAL.TXT");
  rmdir(directory);
  const uint8_t* screen = device.Frames().front().screen.data();

  const platform::CellLook blank = platform::LookOf(' ', 0x07, depth);
  size_t bytes =
      Length("sgr0") + Length("setab", blank.background) + Length("clear") + Length("civis");
  platform::CellLook current = blank;
  for (int row = 0; row < 25; ++row) {
    bool inRun = false;
    int last = -1;  // the last visible column of the row so far
    for (int column = 0; column < 80; ++column) {
      const platform::CellLook look = platform::LookOf(screen[(row * 80 + column) * 2],
                                                       screen[(row * 80 + column) * 2 + 1], depth);
      if (look == blank) {
        inRun = false;
        continue;
      }
      if (!inRun) {
        // A jump, or blanks written over a short gap where the background is black.
        size_t jump = Length("cup", row, column);
        size_t gap = last < 0 ? jump : static_cast<size_t>(column - last - 1);
        bytes += current.background == blank.background && gap < jump ? gap : jump;
      }
      inRun = true;
      last = column;
      if (look.character != ' ' && look.foreground != current.foreground) {
        bytes += Length("setaf", look.foreground);
        current.foreground = look.foreground;
      }
      if (look.character != 0xDB && look.background != current.background) {
        bytes += Length("setab", look.background);
        current.background = look.background;
      }
      bytes += Utf8Length(platform::GlyphOf(look.character));
    }
  }
  const size_t idle =
      Length("cup", 14, 26) + Length("setaf", platform::LookOf('m', 0x07, depth).foreground) + 16;
  std::printf("%zu %zu\n", bytes, idle);
  return 0;
}
