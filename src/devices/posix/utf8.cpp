#include "devices/posix/utf8.h"

namespace platform {

Utf8Character ReadUtf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {Utf8Character::Whole, lead, 1};
  // C0 and C1 lead only overlong forms of ASCII; F5 and up lead nothing.
  const size_t length = lead >= 0xF5   ? 0
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC2 ? 2
                                       : 0;
  if (length == 0) return {Utf8Character::Broken, 0, 1};
  char32_t character = lead & (0x7F >> length);
  for (size_t at = 1; at < length; ++at) {
    if (at == bytes.size()) return {Utf8Character::Short, 0, at};
    const auto next = static_cast<unsigned char>(bytes[at]);
    // Cut off: the byte that cut it is read afresh.
    if ((next & 0xC0) != 0x80) return {Utf8Character::Broken, 0, at};
    character = character << 6 | (next & 0x3F);
  }
  // The shortest form only: an é of three bytes (E0 83 A9) is no é.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (character < kLeast[length] || (character >= 0xD800 && character < 0xE000) ||
      character > 0x10FFFF) {
    return {Utf8Character::Broken, 0, length};
  }
  return {Utf8Character::Whole, character, length};
}

}  // namespace platform
