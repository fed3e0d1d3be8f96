#include "devices/door/door_input.h"

#include "pc/pc_keys.h"

namespace platform {
namespace {

constexpr uint8_t kRedrawChar = 12;

}  // namespace

void ClientKeyDecoder::Feed(std::string_view bytes, std::vector<ClientKey>& out,
                            size_t answersAwaited, std::vector<CursorReport>* answers) {
  for (const char byte : bytes) {
    // CR LF and telnet's CR NUL are one Enter; so are LF CR (and LF NUL) from
    // a client that ends lines the other way round. Two of one form are two.
    const char end = lineEnd_;
    lineEnd_ = 0;
    if ((end == '\r' && (byte == '\n' || byte == '\0')) ||
        (end == '\n' && (byte == '\r' || byte == '\0'))) {
      continue;
    }
    if (byte == '\0') continue;  // telnet's filler
    if (byte == '\r' || byte == '\n') lineEnd_ = byte;
    held_ += byte;
  }
  Decode(false, out, answersAwaited, answers);
}

void ClientKeyDecoder::Flush(std::vector<ClientKey>& out) {
  Decode(true, out, 0, nullptr);
}

void ClientKeyDecoder::Decode(bool timedOut, std::vector<ClientKey>& out, size_t answersAwaited,
                              std::vector<CursorReport>* answers) {
  if (held_.empty() && !inString_) return;
  const DecodedKeys decoded =
      DecodeKeys(held_, timedOut, {high_, inString_, SIZE_MAX, answers ? answersAwaited : 0});
  held_.erase(0, decoded.used);
  inString_ = decoded.inString;
  if (answers) answers->insert(answers->end(), decoded.answers.begin(), decoded.answers.end());
  for (const PcKey& key : decoded.keys) {
    // Only the bytes themselves give these two: Alt with C or L is an
    // extended key, and no UTF-8 character becomes a control.
    if (key == PcKey{keys::kCtrlBreakChar, 0}) {
      out.push_back({PcKey{}, true});
    } else if (key == PcKey{kRedrawChar, 0}) {
      out.push_back({PcKey{}, false, true});
    } else {
      out.push_back({key});
    }
  }
}

}  // namespace platform
