// The keyboard side of a terminal, and of a caller's client: the bytes it
// sends, turned into the PC's key codes. One reading of them for the
// terminal and the door, free of curses and of the line, so that every case
// can be checked from a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/device.h"

namespace platform {

// An OSC, DCS or APC string longer than this is not waited for any more:
// what came of it is dropped, and so is the rest of it as it comes, up to
// its end or a pause (the device's wait for the rest of a sequence).
inline constexpr size_t kLongestStringSequence = 256;

// A cursor position report, ESC [ row ; column R, 1-based.
struct CursorReport {
  int row = 0;
  int column = 0;
  bool operator==(const CursorReport&) const = default;
};

// What bytes above 127 are: UTF-8, the code page 437 characters a board
// client sends as they are, or nothing (a terminal in another encoding).
enum class HighBytes { Utf8, Cp437, Ignored };

struct KeyDecoding {
  HighBytes high = HighBytes::Utf8;
  // The decoding before ended inside a string too long to wait for.
  bool inString = false;
  // Decoding stops after this many keys, the rest unused.
  size_t mostKeys = SIZE_MAX;
  // How many questions where the cursor is wait for their answers: that
  // many cursor position reports are answers, and any after them keys
  // (ESC [ 1 ; 2 R is also Shift+F3).
  size_t answersAwaited = 0;
};

struct DecodedKeys {
  std::vector<PcKey> keys;
  std::vector<CursorReport> answers;
  size_t used = 0;        // bytes taken; the rest is the start of a key still arriving
  bool inString = false;  // the bytes ended inside such a string
};

// Decodes what the terminal sent. Escape sequences are read whole: a known
// key in either its ESC [ or its ESC O form, keypad keys in application mode
// among them, and the keys BBS clients send their own way; anything else
// (mouse reports, focus, paste markers, OSC, DCS, APC) is dropped whole. An
// unfinished sequence or character at the end is left unused, unless
// timedOut: then an Esc alone is the Esc key and anything else unfinished is
// dropped.
DecodedKeys DecodeKeys(std::string_view bytes, bool timedOut, const KeyDecoding& how = {});

// A whole escape sequence, without its ESC ("[A", "OM", "[1;5C", "[15~").
std::optional<PcKey> PcKeyOfSequence(std::string_view sequence);

// A typed character (Unicode), by its code page 437 byte. Enter and Ctrl-J
// give 13; Backspace, as ^H or DEL, gives 8.
std::optional<PcKey> PcKeyOfCharacter(char32_t character);

}  // namespace platform
