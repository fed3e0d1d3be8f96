/*
 * Turns a text cell's character and attribute byte into glyph, colours and flags for one colour
 * depth. ColorDepthOf picks the depth and LookOf applies it to a cell. The palette search behind
 * NearestPaletteEntry also fills kPaletteEntries once, so LookOf only indexes tables for the
 * 256-colour case. Nothing here keeps mutable state, so calls may come in any order.
 */
#include "devices/terminal/terminal_look.h"

#include <array>
#include <string_view>

#include "pc/view.h"

namespace platform {

// Defined constant so that the palette's nearest entries are worked out by
// the compiler: at start-up the search took longer than the first screen.
constexpr uint32_t kPcRgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

// entry must be 16 to 255: below 16 the cube index would be negative.
constexpr uint32_t PaletteRgb(int entry) {
  if (entry >= 232) {
    uint32_t grey = 8 + 10 * static_cast<uint32_t>(entry - 232);
    return grey << 16 | grey << 8 | grey;
  }
  constexpr uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  int cube = entry - 16;
  // Red counts in 36s, green in 6s, blue in ones: entry 130 is cube 114, so levels 3, 1, 0 and
  // 0xAF5F00.
  return kLevels[cube / 36] << 16 | kLevels[cube / 6 % 6] << 8 | kLevels[cube % 6];
}

constexpr long Distance(uint32_t a, uint32_t b) {
  long total = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    long difference =
        static_cast<long>((a >> shift) & 0xFF) - static_cast<long>((b >> shift) & 0xFF);
    total += difference * difference;
  }
  return total;
}

constexpr int Nearest(uint32_t rgb) {
  int best = 16;
  for (int entry = 17; entry < 256; ++entry) {
    // Strictly less, so on a tie the lowest entry stays. 0xAA5500 gives 130, at distance 25 + 100
    // + 0.
    if (Distance(PaletteRgb(entry), rgb) < Distance(PaletteRgb(best), rgb)) best = entry;
  }
  return best;
}

constexpr std::array<int, 16> kPaletteEntries = [] {
  std::array<int, 16> entries{};
  for (int color = 0; color < 16; ++color) entries[color] = Nearest(kPcRgb[color]);
  return entries;
}();

}  // namespace

int NearestPaletteEntry(uint32_t rgb) {
  return Nearest(rgb);
}

ColorDepth ColorDepthOf(int colors, const char* noColor, const char* colorTerm) {
  // Tested before COLORTERM, which therefore cannot lift an entry with under 8 colours, -1
  // included. An empty NO_COLOR counts as unset.
  if ((noColor != nullptr && *noColor != '\0') || colors < 8) return ColorDepth::Monochrome;
  const std::string_view asked = colorTerm != nullptr ? colorTerm : "";
  if (asked == "truecolor" || asked == "24bit" || colors >= 0x1000000) return ColorDepth::Direct;
  if (colors >= 256) return ColorDepth::Palette256;
  return colors >= 16 ? ColorDepth::Sixteen : ColorDepth::Eight;
}

CellLook LookOf(uint8_t character, uint8_t attribute, ColorDepth depth) {
  int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  CellLook look;
  look.character = character;
  look.blink = (attribute & 0x80) != 0;
  if (ShowsBackgroundOnly(character, attribute)) {
    look.character = ' ';
    look.blink = false;
    // One fixed foreground makes such cells compare equal; 7 also keeps bold off at depth Eight.
    foreground = depth == ColorDepth::Monochrome ? background : 7;
  }
  switch (depth) {
    case ColorDepth::Monochrome:
      look.reverse = background != 0;
      // Without colours, 9-15 become bold and 8 dim; 0-7 stay plain.
      look.bold = foreground >= 9 && look.character != ' ';
      look.dim = foreground == 8 && look.character != ' ';
      break;
    case ColorDepth::Eight:
      // The mask folds a bright colour onto its base one; bold carries the brightness.
      look.foreground = AnsiColorOf(foreground) & 7;
      look.bold = foreground >= 8 && look.character != ' ';
      look.background = AnsiColorOf(background);
      break;
    case ColorDepth::Sixteen:
      look.foreground = AnsiColorOf(foreground);
      look.background = AnsiColorOf(background);
      break;
    case ColorDepth::Palette256:
      // Indexed by the PC's colour number, the order of kPcRgb, so without AnsiColorOf.
      look.foreground = kPaletteEntries[foreground];
      look.background = kPaletteEntries[background];
      break;
    case ColorDepth::Direct:
      // Sent as 38;2;R;G;B, so a true black is black, not the theme's colour 0.
      look.foreground = static_cast<int>(kPcRgb[foreground]);
      look.background = static_cast<int>(kPcRgb[background]);
      break;
  }
  return look;
}

}  // namespace platform
