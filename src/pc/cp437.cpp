/*
 * Finds a character's code page byte by searching the glyph table: é gives 0x82, 日 nothing.
 */
#include "pc/cp437.h"

namespace platform {

std::optional<uint8_t> Cp437Of(char32_t glyph) {
  if (glyph >= 0x20 && glyph < 0x7F) return static_cast<uint8_t>(glyph);
  for (int byte = 0x7F; byte <= 0xFF; ++byte) {
    if (kCp437Glyphs[byte] == glyph) return static_cast<uint8_t>(byte);
  }
  return std::nullopt;
}

}  // namespace platform
