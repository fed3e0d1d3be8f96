#include "devices/door/door_input.h"

#include <string>

#include "pc/pc_keys.h"

namespace platform {
namespace {

constexpr uint8_t kRedrawChar = 12;

}  // namespace

void ClientKeyDecoder::Feed(std::string_view bytes, std::vector<ClientKey>& out,
                            const AnswerTaker& answer) {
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
  Decode(false, out, answer);
}

void ClientKeyDecoder::Flush(std::vector<ClientKey>& out) {
  Decode(true, out, {});
}

void ClientKeyDecoder::Decode(bool timedOut, std::vector<ClientKey>& out,
                              const AnswerTaker& answer) {
  if (held_.empty() && !inString_) return;
  // A key at a time, so that each report comes in its place among the keys:
  // the reports a step brings came before its key.
  const std::string_view bytes = held_;
  size_t at = 0;
  for (;;) {
    const DecodedKeys step =
        DecodeKeys(bytes.substr(at), timedOut, {high_, inString_, 1, answer ? SIZE_MAX : 0});
    at += step.used;
    inString_ = step.inString;
    for (const CursorReport& report : step.answers) {
      if (answer(report)) continue;
      // Built by appending, as GCC's -Wrestrict in Release builds wants.
      std::string sequence = "[";
      sequence.append(std::to_string(report.row)).append(";");
      sequence.append(std::to_string(report.column)).append("R");
      if (const auto key = PcKeyOfSequence(sequence)) Put(*key, out);
    }
    for (const PcKey& key : step.keys) Put(key, out);
    if (step.keys.empty() || at == bytes.size()) break;
  }
  held_.erase(0, at);
}

void ClientKeyDecoder::Put(const PcKey& key, std::vector<ClientKey>& out) {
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

}  // namespace platform
