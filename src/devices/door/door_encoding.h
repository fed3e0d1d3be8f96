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

// A UTF-8 caller's bytes as the code page 437 bytes the keys decoder takes.
// ASCII passes as it is; a character the code page has becomes its byte (é
// 0x82); one it lacks, a malformed sequence and a stray continuation byte are
// dropped. A sequence split between reads is completed by the next.
class Utf8CallerInput {
 public:
  std::string Feed(std::string_view bytes);

 private:
  char32_t glyph_ = 0;
  int missing_ = 0;  // continuation bytes still to come
  int length_ = 0;   // the whole sequence's length, for overlong forms
};

}  // namespace platform
