/*
 * Makes text fit for one line of output by writing control bytes and backslashes as hex escapes.
 */
#include "devices/posix/printable.h"

namespace platform {

std::string Printable(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  for (char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    // ESC (0x1B) becomes \x1b; a backslash becomes \x5c, so typed text cannot imitate an escape.
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0) || byte == '\\') {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += character;
    }
  }
  return shown;
}

}  // namespace platform
