/*
 * Tells from a reported cursor column, or from the bytes of one read, whether a caller's terminal
 * takes UTF-8, and turns screen bytes into it. Nothing is kept between calls, so a character split
 * between reads is for the caller to join, by the count Utf8Missing gives.
 */
#include "devices/door/door_encoding.h"

#include <algorithm>

#include "devices/posix/utf8.h"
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

size_t Utf8Missing(std::string_view data) {
  // Steps back over continuation bytes to the character's first byte, three places at most, as an
  // unfinished character is no longer. Data ending in E2 94 finds E2 at back 2, length 3: one byte
  // is missing.
  for (size_t back = 1; back <= std::min<size_t>(3, data.size()); ++back) {
    const auto byte = static_cast<uint8_t>(data[data.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? length - back : 0;
  }
  return 0;
}

Utf8Evidence Utf8EvidenceOf(std::string_view oneRead) {
  bool whole = false;
  for (size_t at = 0; at < oneRead.size();) {
    const Utf8Character read = ReadUtf8(oneRead.substr(at));
    // One broken byte outweighs the whole characters before it.
    if (read.kind == Utf8Character::Broken) return Utf8Evidence::Against;
    // The rest of a character split off by the connection: no word either way.
    if (read.kind == Utf8Character::Short) break;
    // ASCII has length 1, so a read of it alone gives None.
    whole = whole || read.length > 1;
    at += read.length;
  }
  return whole ? Utf8Evidence::ForUtf8 : Utf8Evidence::None;
}

}  // namespace platform
