/*
 * Walks the text one UTF-8 reading at a time and either copies the bytes of that reading or
 * escapes them all.
 */
#include "devices/posix/printable.h"

#include "devices/posix/utf8.h"

namespace platform {

std::string Printable(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  auto escape = [&](std::string_view bytes) {
    for (const char character : bytes) {
      const auto byte = static_cast<unsigned char>(character);
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    }
  };
  for (size_t at = 0; at < text.size();) {
    const Utf8Character read = ReadUtf8(text.substr(at));
    const std::string_view bytes =
        text.substr(at, read.kind == Utf8Character::Short ? text.size() - at : read.length);
    const char32_t character = read.character;
    // The backslash is escaped as well, so that a literal \x1b in the text comes out as \x5cx1b
    // and cannot pass for an escaped byte.
    if (read.kind != Utf8Character::Whole || character < 0x20 || character == 0x7F ||
        (character >= 0x80 && character < 0xA0) || character == '\\') {
      escape(bytes);
    } else {
      shown += bytes;
    }
    at += bytes.size();
  }
  return shown;
}

}  // namespace platform
