#include "devices/door/door_input.h"

#include <cstdlib>
#include <optional>

#include "pc/keyboard.h"
#include "pc/pc_keys.h"

namespace platform {
namespace {

namespace keys = platform::keys;

constexpr size_t kLongestSequence = 16;
constexpr uint8_t kRedrawChar = 12;

ClientKey Extended(uint8_t scan) {
  return {PcKey{0, scan}};
}
ClientKey Typed(uint8_t character) {
  return {PcKey{character, 0}};
}
constexpr ClientKey kEnterKey{PcKey{keys::kEnter, keys::kEnterScan}};
constexpr ClientKey kBackspaceKey{PcKey{keys::kBackspace, keys::kBackspaceScan}};
constexpr ClientKey kEscKey{PcKey{keys::kEsc, keys::kEscScan}};

// Clients send Alt with a key as Esc before the key's byte: the PC's Alt
// key, or none.
std::optional<ClientKey> AltKey(uint8_t byte) {
  PcKey key{byte, 0};
  if (byte == '\r') key = kEnterKey.key;
  if (byte == 0x08 || byte == 0x7F) key = kBackspaceKey.key;
  if (auto alt = AltKeyOf(key)) return ClientKey{*alt};
  return std::nullopt;
}

}  // namespace

void ClientKeyDecoder::EndSequence(uint8_t final, std::vector<ClientKey>& out) {
  state_ = State::Ground;
  switch (final) {
    case 'A':
      return out.push_back(Extended(keys::kUp));
    case 'B':
      return out.push_back(Extended(keys::kDown));
    case 'C':
      return out.push_back(Extended(keys::kRight));
    case 'D':
      return out.push_back(Extended(keys::kLeft));
    case 'H':
      return out.push_back(Extended(keys::kHome));
    case 'F':
    case 'K':  // SyncTERM's End
      return out.push_back(Extended(keys::kEnd));
    default:
      break;
  }
  if (introducer_ == 'O') {
    // The keypad in application mode.
    if (final == 'M') out.push_back(kEnterKey);
    if (final >= 'p' && final <= 'y') out.push_back(Typed(static_cast<uint8_t>('0' + final - 'p')));
    return;
  }
  switch (final) {
    case 'V':  // SyncTERM's PgUp, PgDn and Ins
      return out.push_back(Extended(keys::kPageUp));
    case 'U':
      return out.push_back(Extended(keys::kPageDown));
    case '@':
      return out.push_back(Extended(keys::kInsert));
    case '~':
      break;
    default:
      return;  // a sequence of no key here: ignored whole
  }
  switch (std::atoi(parameters_.c_str())) {
    case 1:
    case 7:
      return out.push_back(Extended(keys::kHome));
    case 2:
      return out.push_back(Extended(keys::kInsert));
    case 3:
      return out.push_back(Extended(keys::kDelete));
    case 4:
    case 8:
      return out.push_back(Extended(keys::kEnd));
    case 5:
      return out.push_back(Extended(keys::kPageUp));
    case 6:
      return out.push_back(Extended(keys::kPageDown));
    default:
      return;
  }
}

void ClientKeyDecoder::Take(uint8_t byte, std::vector<ClientKey>& out) {
  switch (state_) {
    case State::AfterReturn:
      state_ = State::Ground;
      // CR LF and telnet's CR NUL are one Enter.
      if (byte == '\n' || byte == 0) return;
      break;
    case State::AfterLineFeed:
      state_ = State::Ground;
      // So are LF CR (and LF NUL) from a client that ends lines the other way round.
      if (byte == '\r' || byte == 0) return;
      break;
    case State::Escape:
      if (byte == '[' || byte == 'O') {
        introducer_ = static_cast<char>(byte);
        parameters_.clear();
        state_ = State::Sequence;
        return;
      }
      if (auto alt = AltKey(byte)) {
        out.push_back(*alt);
        // Alt+Enter as CR LF or CR NUL is one key too.
        state_ = byte == '\r' ? State::AfterReturn : State::Ground;
        return;
      }
      out.push_back(kEscKey);
      state_ = State::Ground;
      break;
    case State::Sequence:
      if (introducer_ == '[' && byte >= 0x20 && byte <= 0x3F) {
        if (parameters_.size() < kLongestSequence) parameters_ += static_cast<char>(byte);
        return;
      }
      if (byte >= 0x40 && byte <= 0x7E) return EndSequence(byte, out);
      // A control in the middle cuts the sequence off; the control counts.
      state_ = State::Ground;
      break;
    case State::Ground:
      break;
  }
  switch (byte) {
    case '\r':
      out.push_back(kEnterKey);
      state_ = State::AfterReturn;
      return;
    case '\n':
      // A client on a cooked terminal (nc, ncat) sends Enter as a bare LF;
      // no form takes Ctrl-J.
      out.push_back(kEnterKey);
      state_ = State::AfterLineFeed;
      return;
    case kRedrawChar:
      return out.push_back({PcKey{}, false, true});
    case 0x08:
    case 0x7F:
      return out.push_back(kBackspaceKey);
    case 0x1B:
      state_ = State::Escape;
      return;
    case keys::kCtrlBreakChar:
      return out.push_back({PcKey{}, true});
    case 0x00:
      return;  // telnet's filler
    default:
      return out.push_back(Typed(byte));
  }
}

void ClientKeyDecoder::Feed(std::string_view bytes, std::vector<ClientKey>& out) {
  for (char byte : bytes) Take(static_cast<uint8_t>(byte), out);
}

void ClientKeyDecoder::Flush(std::vector<ClientKey>& out) {
  if (state_ == State::Escape) {
    out.push_back(kEscKey);
  } else if (state_ == State::Sequence && introducer_ == 'O' && parameters_.empty()) {
    out.push_back(*AltKey('O'));  // Esc O with nothing after it: Alt+O, not a keypad key
  } else if (state_ == State::Sequence) {
    out.push_back(kEscKey);
    out.push_back(Typed(static_cast<uint8_t>(introducer_)));
    for (char byte : parameters_) out.push_back(Typed(static_cast<uint8_t>(byte)));
  }
  if (state_ != State::AfterReturn && state_ != State::AfterLineFeed) state_ = State::Ground;
}

}  // namespace platform
