#include "devices/door/door_encoding.h"

#include "pc/cp437.h"

namespace platform {

std::optional<EncodingChoice> ParseEncodingChoice(std::string_view name) {
  if (name == "cp437") return EncodingChoice::Cp437;
  if (name == "utf8") return EncodingChoice::Utf8;
  if (name == "auto") return EncodingChoice::Auto;
  return std::nullopt;
}

const char* EncodingName(CallerEncoding encoding) {
  return encoding == CallerEncoding::Utf8 ? "UTF-8" : "CP437";
}

CallerEncoding EncodingOfProbe(std::optional<int> reportedColumn) {
  return reportedColumn == 2 ? CallerEncoding::Utf8 : CallerEncoding::Cp437;
}

std::string Utf8ForCaller(std::string_view writerBytes) {
  std::string out;
  out.reserve(writerBytes.size() + writerBytes.size() / 2);
  for (const char byte : writerBytes) {
    const auto value = static_cast<uint8_t>(byte);
    if ((value >= 0x20 && value < 0x7F) || value == 0x1B || value == '\r' || value == '\n') {
      out += byte;
    } else {
      AppendUtf8(out, GlyphOf(value));
    }
  }
  return out;
}

std::string Utf8CallerInput::Feed(std::string_view bytes) {
  std::string out;
  for (const char byte : bytes) {
    const auto value = static_cast<uint8_t>(byte);
    if (missing_ > 0) {
      if ((value & 0xC0) == 0x80) {
        glyph_ = glyph_ << 6 | (value & 0x3F);
        if (--missing_ > 0) continue;
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // Only a character of the code page's own (none is below 0x80 but
        // ASCII, which comes as itself) becomes its byte.
        if (glyph_ >= kLeast[length_] && glyph_ >= 0x80) {
          if (auto character = Cp437Of(glyph_); character && *character >= 0x80) {
            out += static_cast<char>(*character);
          }
        }
        continue;
      }
      // The sequence broke off: the byte is taken afresh.
      missing_ = 0;
    }
    if (value < 0x80) {
      out += byte;
    } else if ((value & 0xE0) == 0xC0) {
      glyph_ = value & 0x1F;
      length_ = 2;
      missing_ = 1;
    } else if ((value & 0xF0) == 0xE0) {
      glyph_ = value & 0x0F;
      length_ = 3;
      missing_ = 2;
    } else if ((value & 0xF8) == 0xF0) {
      glyph_ = value & 0x07;
      length_ = 4;
      missing_ = 3;
    }
    // Any other byte is no start of a character: dropped.
  }
  return out;
}

}  // namespace platform
