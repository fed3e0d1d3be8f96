// How a PC text cell looks on a terminal: its glyph, and its colours in what
// the terminal can show. Free of curses, so that it can be checked alone.
#pragma once

#include <cstdint>

namespace platform {

enum class ColorDepth {
  Monochrome,  // no colours, or NO_COLOR: bold, dim, reverse
  Eight,       // the eight ANSI colours; bright foregrounds as bold
  Sixteen,     // the sixteen ANSI colours
  Palette256,  // the nearest fixed entries of the 256-colour palette
  Direct,      // 24-bit colour
};

// The depth to draw with, from the terminal entry's number of colours
// ("colors", -1 when it has none) and the environment's NO_COLOR and
// COLORTERM (nullptr when unset). NO_COLOR wins; COLORTERM=truecolor or
// 24bit lifts an entry that has colours to 24-bit colour.
ColorDepth ColorDepthOf(int colors, const char* noColor, const char* colorTerm);

// The PC's sixteen text colours as its display shows them, 0xRRGGBB.
extern const uint32_t kPcRgb[16];

// The entry of the 256-colour palette (16-255: the colour cube and the grey
// ramp, which do not follow the terminal's theme) nearest to rgb.
int NearestPaletteEntry(uint32_t rgb);

struct CellLook {
  uint8_t character;    // code page 437; a blank where nothing can be seen
  int foreground = -1;  // a terminal colour number (or 0xRRGGBB for Direct); -1 none
  int background = -1;
  bool bold = false, dim = false, reverse = false, blink = false;
  bool operator==(const CellLook&) const = default;
};

// What one cell of the text memory looks like at the given depth. A cell that
// shows its background only (pc/view.h) is a blank, whose foreground does
// not matter: blanks look the same whatever their foreground.
CellLook LookOf(uint8_t character, uint8_t attribute, ColorDepth depth);

}  // namespace platform
