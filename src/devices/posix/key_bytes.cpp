#include "devices/posix/key_bytes.h"

#include <cstdint>
#include <utility>

#include "devices/posix/utf8.h"
#include "pc/cp437.h"
#include "pc/keyboard.h"
#include "pc/pc_keys.h"

namespace platform {
namespace {

using namespace keys;

constexpr char kEscByte = 0x1B;

PcKey Extended(int scan) {
  return PcKey{0, static_cast<uint8_t>(scan)};
}

// Terminals send Alt with a key as Esc before the key's own byte.
std::optional<PcKey> AltOf(unsigned char byte) {
  if (byte >= 0x80) return std::nullopt;
  const std::optional<PcKey> key = PcKeyOfCharacter(byte);
  return key ? AltKeyOf(*key) : std::nullopt;
}

// An extended key as the PC gives it alone and with each modifier; 0 where
// the PC has no such combination.
struct KeyRow {
  uint8_t plain, shift, ctrl, alt;
};

constexpr KeyRow kUpRow{kUp, kUp, kCtrlUp, kAltUp};
constexpr KeyRow kDownRow{kDown, kDown, kCtrlDown, kAltDown};
constexpr KeyRow kLeftRow{kLeft, kLeft, kCtrlLeft, kAltLeft};
constexpr KeyRow kRightRow{kRight, kRight, kCtrlRight, kAltRight};
constexpr KeyRow kHomeRow{kHome, kHome, kCtrlHome, kAltHome};
constexpr KeyRow kEndRow{kEnd, kEnd, kCtrlEnd, kAltEnd};
constexpr KeyRow kPageUpRow{kPageUp, kPageUp, kCtrlPageUp, kAltPageUp};
constexpr KeyRow kPageDownRow{kPageDown, kPageDown, kCtrlPageDown, kAltPageDown};
constexpr KeyRow kInsertRow{kInsert, kInsert, kCtrlInsert, kAltInsert};
constexpr KeyRow kDeleteRow{kDelete, kDelete, kCtrlDelete, kAltDelete};
constexpr KeyRow kCenterRow{kCenter, kCenter, kCtrlCenter, 0};

constexpr KeyRow FunctionRow(int n) {  // F1 to F12
  if (n >= 11) {
    return KeyRow{static_cast<uint8_t>(kF11 + n - 11), static_cast<uint8_t>(kShiftF11 + n - 11),
                  static_cast<uint8_t>(kCtrlF11 + n - 11), static_cast<uint8_t>(kAltF11 + n - 11)};
  }
  return KeyRow{static_cast<uint8_t>(kF1 + n - 1), static_cast<uint8_t>(kShiftF1 + n - 1),
                static_cast<uint8_t>(kCtrlF1 + n - 1), static_cast<uint8_t>(kAltF1 + n - 1)};
}

// The key a sequence ends with, by its final byte: xterm's and the VT100's
// cursor and function keys, and rxvt's Shift (lower case after ESC [) and
// Ctrl (lower case after ESC O) arrows.
struct FinalKey {
  char final;
  KeyRow row;
};
constexpr FinalKey kFinalKeys[] = {
    {'A', kUpRow},         {'B', kDownRow},       {'C', kRightRow},      {'D', kLeftRow},
    {'H', kHomeRow},       {'F', kEndRow},        {'E', kCenterRow},     {'G', kCenterRow},
    {'P', FunctionRow(1)}, {'Q', FunctionRow(2)}, {'R', FunctionRow(3)}, {'S', FunctionRow(4)},
};

// The keys of the VT220 style, ESC [ number ~.
struct NumberedKey {
  int number;
  KeyRow row;
};
constexpr NumberedKey kNumberedKeys[] = {
    {1, kHomeRow},        {2, kInsertRow},       {3, kDeleteRow},       {4, kEndRow},
    {5, kPageUpRow},      {6, kPageDownRow},     {7, kHomeRow},         {8, kEndRow},
    {11, FunctionRow(1)}, {12, FunctionRow(2)},  {13, FunctionRow(3)},  {14, FunctionRow(4)},
    {15, FunctionRow(5)}, {17, FunctionRow(6)},  {18, FunctionRow(7)},  {19, FunctionRow(8)},
    {20, FunctionRow(9)}, {21, FunctionRow(10)}, {23, FunctionRow(11)}, {24, FunctionRow(12)},
};

// The numeric keypad in application mode, ESC O and a letter: the PC gives
// the character printed on the key (NumLock on).
constexpr struct {
  char final;
  uint8_t character;
} kKeypadKeys[] = {
    {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'},
    {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'n', '.'}, {'k', '+'},
    {'m', '-'}, {'j', '*'}, {'o', '/'}, {'X', '='}, {'l', '+'},  // the VT100's comma sits where the
                                                                 // PC has '+'
};

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4).
std::optional<PcKey> WithModifier(const KeyRow& row, int modifier) {
  int bits = modifier > 0 ? modifier - 1 : 0;
  uint8_t scan = (bits & 2)   ? row.alt
                 : (bits & 4) ? ((bits & 1) ? 0 : row.ctrl)
                 : (bits & 1) ? row.shift
                              : row.plain;
  if (scan == 0) return std::nullopt;
  return Extended(scan);
}

bool IsFinal(unsigned char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// The parameters of a sequence, "1;5" → 1, 5; false when they are not
// plain numbers (private markers such as '<' or '?').
bool Numbers(std::string_view parameters, int& first, int& second) {
  first = second = -1;
  int* into = &first;
  for (char character : parameters) {
    if (character == ';') {
      if (into == &second) return false;
      into = &second;
    } else if (character >= '0' && character <= '9') {
      *into = (*into < 0 ? 0 : *into * 10) + (character - '0');
      if (*into > 9999) return false;
    } else {
      return false;
    }
  }
  return true;
}

// How one escape sequence at the start of bytes reads.
struct Escape {
  // InString: a string too long to wait for, dropped as far as it came; the
  // rest of it is dropped as it comes.
  enum Kind { Incomplete, Key, Ignored, InString } kind;
  size_t length = 0;
  std::optional<PcKey> key;
  // ESC [ row ; column R: a cursor position report, or a key (Shift+F3 as
  // ESC [ 1 ; 2 R) where no answer is awaited.
  std::optional<CursorReport> report = std::nullopt;
};

Escape Esc() {
  return {Escape::Key, 1, PcKey{kEsc, kEscScan}};
}

// ESC [ or ESC O, up to the final byte.
Escape ControlSequence(std::string_view bytes, bool timedOut) {
  size_t at = 2;
  while (at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x3F) ++at;
  if (bytes[1] == '[') {
    while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x2F) ++at;
  }
  if (at == bytes.size()) {
    if (!timedOut) return {Escape::Incomplete, 0, std::nullopt};
    // ESC O alone was Alt+O; ESC [ alone the Esc key and a '['.
    if (at == 2) return bytes[1] == 'O' ? Escape{Escape::Key, 2, AltOf('O')} : Esc();
    return {Escape::Ignored, at, std::nullopt};
  }
  if (!IsFinal(static_cast<unsigned char>(bytes[at]))) {
    // Broken off by a byte that cannot be in it: what came so far is dropped.
    return {Escape::Ignored, at, std::nullopt};
  }
  Escape escape{Escape::Key, at + 1, PcKeyOfSequence(bytes.substr(1, at))};
  int row = 0, column = 0;
  if (bytes[1] == '[' && bytes[at] == 'R' && Numbers(bytes.substr(2, at - 2), row, column) &&
      row >= 0 && column >= 0) {
    escape.report = CursorReport{row, column};
  }
  return escape;
}

// Where the inside of an OSC, DCS, APC, PM or SOS string that starts at
// from ends: past the ST (ESC \) or, in practice, BEL that ends it, or at
// any other escape, which cuts it short and starts afresh. npos when bytes
// end first; an ESC at the very end may be the start of ST.
size_t StringEnd(std::string_view bytes, size_t from) {
  for (size_t at = from; at < bytes.size(); ++at) {
    if (bytes[at] == 0x07) return at + 1;
    if (bytes[at] == kEscByte) {
      if (at + 1 == bytes.size()) break;
      return bytes[at + 1] == '\\' ? at + 2 : at;
    }
  }
  return std::string_view::npos;
}

// Of bytes that end inside a string, the part that can be dropped now.
size_t DroppableOfString(std::string_view bytes) {
  return !bytes.empty() && bytes.back() == kEscByte ? bytes.size() - 1 : bytes.size();
}

Escape StringSequence(std::string_view bytes, bool timedOut) {
  const size_t end = StringEnd(bytes, 2);
  if (end != std::string_view::npos) return {Escape::Ignored, end, std::nullopt};
  if (!timedOut) {
    if (bytes.size() < kLongestStringSequence) return {Escape::Incomplete, 0, std::nullopt};
    return {Escape::InString, DroppableOfString(bytes), std::nullopt};
  }
  // Nothing after ESC P: it was Alt+P.
  if (bytes.size() == 2) return {Escape::Key, 2, AltOf(static_cast<unsigned char>(bytes[1]))};
  return {Escape::Ignored, bytes.size(), std::nullopt};
}

Escape ReadEscape(std::string_view bytes, bool timedOut) {
  if (bytes.size() == 1) return timedOut ? Esc() : Escape{Escape::Incomplete, 0, std::nullopt};
  const unsigned char kind = static_cast<unsigned char>(bytes[1]);
  if (kind == '[' && bytes.size() >= 3 && (bytes[2] == 'M' || bytes[2] == '[')) {
    // An X10 mouse report: ESC [ M and three raw bytes. The Linux console's
    // F1 to F5: ESC [ [ and a letter.
    const size_t length = bytes[2] == 'M' ? 6 : 4;
    if (bytes.size() < length) {
      return timedOut ? Escape{Escape::Ignored, bytes.size(), std::nullopt}
                      : Escape{Escape::Incomplete, 0, std::nullopt};
    }
    if (bytes[2] == 'M') return {Escape::Ignored, length, std::nullopt};
    if (bytes[3] >= 'A' && bytes[3] <= 'E') {
      return {Escape::Key, length, Extended(kF1 + bytes[3] - 'A')};
    }
    return {Escape::Ignored, length, std::nullopt};
  }
  if (kind == '[' || kind == 'O') return ControlSequence(bytes, timedOut);
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
    return StringSequence(bytes, timedOut);
  }
  if (auto alt = AltOf(kind)) return {Escape::Key, 2, alt};
  // Esc, then a key of its own.
  return Esc();
}

}  // namespace

DecodedKeys DecodeKeys(std::string_view bytes, bool timedOut, const KeyDecoding& how) {
  DecodedKeys decoded;
  size_t at = 0;
  if (how.inString) {
    // Dropped up to the string's end; bytes that came before a pause were
    // still the string, and the pause ends it.
    at = StringEnd(bytes, 0);
    if (at == std::string_view::npos) {
      decoded.inString = !timedOut;
      decoded.used = timedOut ? bytes.size() : DroppableOfString(bytes);
      return decoded;
    }
  }
  // Each step makes one key at the most.
  while (at < bytes.size() && decoded.keys.size() < how.mostKeys) {
    const unsigned char byte = static_cast<unsigned char>(bytes[at]);
    if (byte == kEscByte) {
      Escape escape = ReadEscape(bytes.substr(at), timedOut);
      if (escape.kind == Escape::Incomplete) break;
      if (escape.report && decoded.answers.size() < how.answersAwaited) {
        decoded.answers.push_back(*escape.report);
      } else if (escape.key) {
        decoded.keys.push_back(*escape.key);
      }
      at += escape.length;
      if (escape.kind == Escape::InString) {
        decoded.inString = true;
        break;
      }
      continue;
    }
    if (byte < 0x80 || how.high == HighBytes::Cp437) {
      if (byte >= 0x80) {
        decoded.keys.push_back(PcKey{byte, 0});
      } else if (auto key = PcKeyOfCharacter(byte)) {
        decoded.keys.push_back(*key);
      }
      ++at;
      continue;
    }
    if (how.high == HighBytes::Ignored) {
      ++at;
      continue;
    }
    const Utf8Character character = ReadUtf8(bytes.substr(at));
    if (character.kind == Utf8Character::Short) {
      if (!timedOut) break;
      at = bytes.size();
      continue;
    }
    if (character.kind == Utf8Character::Whole) {
      if (auto key = PcKeyOfCharacter(character.character)) decoded.keys.push_back(*key);
    }
    at += character.length;
  }
  decoded.used = at;
  return decoded;
}

std::optional<PcKey> PcKeyOfSequence(std::string_view sequence) {
  if (sequence.size() < 2 || (sequence[0] != '[' && sequence[0] != 'O')) return std::nullopt;
  const bool ss3 = sequence[0] == 'O';
  const char final = sequence.back();
  int first = 0, second = 0;
  if (!Numbers(sequence.substr(1, sequence.size() - 2), first, second)) return std::nullopt;
  if (ss3) {
    // ESC O takes at most a modifier (ESC O 5 A from older xterms).
    if (second >= 0) return std::nullopt;
    if (final == 'M') return PcKey{kEnter, kEnterScan};
    if (final == 'I') return PcKey{kTab, kTabScan};
    for (const auto& key : kKeypadKeys) {
      if (key.final == final) return PcKey{key.character, 0};
    }
    if (final >= 'a' && final <= 'd' && first < 0) {
      return WithModifier(kFinalKeys[final - 'a'].row, 5);
    }
    for (const auto& key : kFinalKeys) {
      if (key.final == final) return WithModifier(key.row, first);
    }
    return std::nullopt;
  }
  if (final == '~' || final == '^') {
    const int modifier = final == '^' ? 5 : second;
    for (const auto& key : kNumberedKeys) {
      if (key.number == first) return WithModifier(key.row, modifier);
    }
    return std::nullopt;
  }
  if (final == 'Z' && first < 0) return Extended(kTabScan);
  // SyncTERM's End, PageUp, PageDown and Insert, which no terminal sends as keys.
  if (first < 0) {
    for (const auto& [letter, scan] :
         {std::pair{'K', kEnd}, {'V', kPageUp}, {'U', kPageDown}, {'@', kInsert}}) {
      if (final == letter) return Extended(scan);
    }
  }
  if (final >= 'a' && final <= 'd' && first < 0)
    return WithModifier(kFinalKeys[final - 'a'].row, 2);
  // Either no parameters, or 1 and a modifier.
  if (!(first < 0 || (first == 1 && second >= 0))) return std::nullopt;
  for (const auto& key : kFinalKeys) {
    if (key.final == final) return WithModifier(key.row, second);
  }
  return std::nullopt;
}

std::optional<PcKey> PcKeyOfCharacter(char32_t character) {
  if (character == '\r' || character == '\n') return PcKey{kEnter, kEnterScan};
  if (character == 0x7F || character == 0x08) return PcKey{kBackspace, kBackspaceScan};
  if (character == 0x1B) return PcKey{kEsc, kEscScan};
  if (character == 0) return Extended(kCtrlAtScan);
  if (character < 0x20) return PcKey{static_cast<uint8_t>(character), 0};
  if (character >= 0x80 && character < 0xA0) return std::nullopt;  // C1 controls
  // ⌂ is no Delete: past ASCII only the code page's upper half.
  if (auto byte = Cp437Of(character); byte && (character < 0x80 || *byte >= 0x80)) {
    return PcKey{*byte, 0};
  }
  return std::nullopt;
}

}  // namespace platform
