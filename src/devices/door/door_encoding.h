// The two kinds of terminal callers come with: board clients that show code
// page 437 bytes as they are, and every other terminal, which takes UTF-8.
// For a UTF-8 caller the door's screen bytes become the PC's glyphs in UTF-8
// and what the caller types becomes the PC's characters again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class CallerEncoding { Cp437, Utf8 };
// What --encoding asks for: one of the two, or found out from the client.
enum class EncodingChoice { Cp437, Utf8, Auto };

std::optional<EncodingChoice> ParseEncodingChoice(std::string_view name);
// "CP437" or "UTF-8", as the log says it.
const char* EncodingName(CallerEncoding encoding);

// The column (1-based) the client reports after the door put the cursor in
// column 1 and sent one two-byte UTF-8 character: a UTF-8 terminal has drawn
// one character, a code page 437 one two. No answer, or one that fits
// neither, is taken as code page 437, the boards' own default.
CallerEncoding EncodingOfProbe(std::optional<int> reportedColumn);

// The ANSI writer's bytes for a UTF-8 caller. The writer sends each screen
// character as its code page 437 byte and never uses the bytes ESC, CR and LF
// for one, so those and printable ASCII pass as they are; every other byte is
// a screen character and goes as its glyph.
std::string Utf8ForCaller(std::string_view writerBytes);

// What one read of a caller's bytes says of a terminal that answered no
// question where its cursor is. A board client sends one byte a key, and
// code page 437 text has letters in the upper half (é 0x82) that UTF-8 takes
// for stray continuation bytes: a read whose bytes above 127 are all whole
// UTF-8 characters, one at least, is a UTF-8 terminal's typing (one é key
// sends C3 A9 at once, where a board client's ├ and ⌐ come as two keys);
// a byte that breaks UTF-8 is a code page 437 caller's.
enum class Utf8Evidence { None, ForUtf8, Against };
Utf8Evidence Utf8EvidenceOf(std::string_view oneRead);
// How many bytes the UTF-8 character that data ends inside still lacks, by
// its first byte (0: data ends with no character begun).
size_t Utf8Missing(std::string_view data);

}  // namespace platform
