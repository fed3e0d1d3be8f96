// The keyboard side of a terminal: the bytes it sends, turned into the PC's
// key codes. Free of curses and of the terminal itself, so that every case
// can be checked from a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/device.h"

namespace platform {

// How long the rest of an escape sequence may take to arrive: after it an Esc
// is the Esc key, and an unfinished sequence is dropped.
inline constexpr int kEscapeWaitMs = 25;
// An OSC, DCS or APC string longer than this is not waited for any more:
// what came of it is dropped, and so is the rest of it as it comes, up to
// its end or a pause of kEscapeWaitMs.
inline constexpr size_t kLongestStringSequence = 256;

struct DecodedKeys {
  std::vector<PcKey> keys;
  size_t used = 0;        // bytes taken; the rest is the start of a key still arriving
  bool inString = false;  // the bytes ended inside such a string
};

// Decodes what the terminal sent. Escape sequences are read whole: a known
// key in either its ESC [ or its ESC O form, keypad keys in application mode
// among them; anything else (mouse reports, focus, paste markers, OSC, DCS,
// APC) is dropped whole. An unfinished sequence or character at the end is
// left unused, unless timedOut: then an Esc alone is the Esc key and
// anything else unfinished is dropped. Without utf8, bytes above 127 are
// ignored. inString carries on from a decoding that ended inside a string
// too long to wait for. Decoding stops after mostKeys keys, the rest unused.
DecodedKeys DecodeKeys(std::string_view bytes, bool timedOut, bool utf8 = true,
                       bool inString = false, size_t mostKeys = SIZE_MAX);

// A whole escape sequence, without its ESC ("[A", "OM", "[1;5C", "[15~").
std::optional<PcKey> PcKeyOfSequence(std::string_view sequence);

// A typed character (Unicode), by its code page 437 byte. Enter and Ctrl-J
// give 13; Backspace, as ^H or DEL, gives 8.
std::optional<PcKey> PcKeyOfCharacter(char32_t character);

}  // namespace platform
