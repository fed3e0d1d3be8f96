// UTF-8 as terminals and callers' clients send it, one character at a time:
// the one reading of it the terminal's keys, the door's UTF-8 callers and
// the door's guess at a caller's terminal share.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

struct Utf8Character {
  // Whole: a character. Short: the bytes end inside one that may yet come
  // whole. Broken: no character (a stray continuation, a byte no UTF-8 has,
  // a sequence cut off by another byte, an overlong form, a surrogate,
  // anything past U+10FFFF): length bytes are to be passed over.
  enum Kind { Whole, Short, Broken } kind = Broken;
  char32_t character = 0;
  size_t length = 0;
};

// The character at the start of bytes, which is not empty.
Utf8Character ReadUtf8(std::string_view bytes);

}  // namespace platform
