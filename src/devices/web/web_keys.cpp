/*
 * Turns a browser's key events into PC keys, each a character byte and a scan code, and writes the
 * same rules out as JavaScript for the page. PcKeyOf first looks the event up in Index, made from
 * KeyTable by key code, NumLock and modifiers, and otherwise takes the typed character through
 * code page 437 with a scan code from TextKeyScans. PageKeyScript prints these tables and asks
 * IsPaste for the chords, so both sides follow one source. The tables are built on first use and
 * only read afterwards.
 */
#include "devices/web/web_keys.h"

#include <map>

#include "pc/cp437.h"
#include "pc/pc_keys.h"

namespace platform::web {
namespace {

// Plain, Shift, Ctrl, Alt: the four codes a key gives; 0xFF: none.
struct Variants {
  PcKey plain, shift, ctrl, alt;
};
constexpr PcKey kNone{0xFF, 0xFF};

// A zero character byte marks a key that types no character; the program tells such keys apart by
// the second byte.
PcKey Ext(uint8_t scan) {
  return {0, scan};
}

void Add(std::vector<KeyEntry>& table, const std::string& code, bool numLock, int modifiers,
         PcKey key) {
  // A combination left out here is missed by the lookup in PcKeyOf, which then goes on to its rule
  // for typed characters instead of giving kNone as a key.
  if (key == kNone) return;
  table.push_back({code, numLock, modifiers, key});
}

// A key that gives the same with Shift added to Ctrl or Alt.
void AddVariants(std::vector<KeyEntry>& table, const std::string& code, const Variants& v,
                 bool numLock = false) {
  // Ctrl and Alt together get no entry, which leaves that pair to the typed character in PcKeyOf:
  // browsers on Windows report AltGr as both.
  Add(table, code, numLock, 0, v.plain);
  Add(table, code, numLock, kShift, v.shift);
  Add(table, code, numLock, kCtrl, v.ctrl);
  Add(table, code, numLock, kCtrl | kShift, v.ctrl);
  Add(table, code, numLock, kAlt, v.alt);
  Add(table, code, numLock, kAlt | kShift, v.alt);
}

std::vector<KeyEntry> MakeTable() {
  using namespace keys;
  std::vector<KeyEntry> table;
  struct Cursor {
    const char* grey;
    const char* pad;
    uint8_t scan, ctrl, alt;
    char digit;
  };
  const Cursor cursor[] = {
      {"ArrowUp", "Numpad8", kUp, kCtrlUp, kAltUp, '8'},
      {"ArrowDown", "Numpad2", kDown, kCtrlDown, kAltDown, '2'},
      {"ArrowLeft", "Numpad4", kLeft, kCtrlLeft, kAltLeft, '4'},
      {"ArrowRight", "Numpad6", kRight, kCtrlRight, kAltRight, '6'},
      {"Home", "Numpad7", kHome, kCtrlHome, kAltHome, '7'},
      {"End", "Numpad1", kEnd, kCtrlEnd, kAltEnd, '1'},
      {"PageUp", "Numpad9", kPageUp, kCtrlPageUp, kAltPageUp, '9'},
      {"PageDown", "Numpad3", kPageDown, kCtrlPageDown, kAltPageDown, '3'},
      {"Insert", "Numpad0", kInsert, kCtrlInsert, kAltInsert, '0'},
      {"Delete", "NumpadDecimal", kDelete, kCtrlDelete, kAltDelete, '.'},
  };
  for (const Cursor& key : cursor) {
    // The grey keys have their Alt codes; the keypad's Alt is the BIOS's
    // Alt+digits entry, which a browser cannot give.
    AddVariants(table, key.grey, {Ext(key.scan), Ext(key.scan), Ext(key.ctrl), Ext(key.alt)});
    // With Alt there is no entry, and PcKeyOf gives nothing for Alt alone, so Alt with a keypad
    // key sends no key.
    AddVariants(table, key.pad, {Ext(key.scan), Ext(key.scan), Ext(key.ctrl), kNone});
    // NumLock on: the digit with the keypad key's scan code.
    Add(table, key.pad, true, 0, {static_cast<uint8_t>(key.digit), key.scan});
  }
  AddVariants(table, "Numpad5", {Ext(kCenter), Ext(kCenter), Ext(kCtrlCenter), kNone});
  Add(table, "Numpad5", true, 0, {'5', kCenter});
  const PcKey enter{kEnter, kEnterScan};
  // Both Enter keys give the same codes; with Ctrl the character is 10, a line feed, in place of
  // Enter's own.
  for (const char* code : {"Enter", "NumpadEnter"}) {
    AddVariants(table, code, {enter, enter, {10, kEnterScan}, Ext(kAltEnter)});
  }
  AddVariants(table, "NumpadAdd", {{'+', 78}, {'+', 78}, Ext(144), Ext(78)});
  AddVariants(table, "NumpadSubtract", {{'-', 74}, {'-', 74}, Ext(142), Ext(74)});
  AddVariants(table, "NumpadMultiply", {{'*', 55}, {'*', 55}, Ext(150), Ext(55)});
  AddVariants(table, "NumpadDivide", {{'/', 53}, {'/', 53}, Ext(149), Ext(164)});
  AddVariants(table, "Escape",
              {{kEsc, kEscScan}, {kEsc, kEscScan}, {kEsc, kEscScan}, Ext(kEscScan)});
  AddVariants(table, "Backspace",
              {{kBackspace, kBackspaceScan},
               {kBackspace, kBackspaceScan},
               {127, kBackspaceScan},
               Ext(kAltBackspace)});
  // Shift+Tab keeps Tab's scan code but has a zero character byte, which is how a program tells it
  // from Tab.
  AddVariants(table, "Tab", {{kTab, kTabScan}, Ext(kTabScan), Ext(148), Ext(kAltTab)});
  // F1 to F10 and F11 to F12 are two separate runs of codes, so the last two count from kF11:
  // index 11 is "F12" and gives kF11 + 1.
  for (int index = 0; index < 12; ++index) {
    const std::string code = std::string("F").append(std::to_string(index + 1));
    const Variants function = index < 10
                                  ? Variants{Ext(static_cast<uint8_t>(kF1 + index)),
                                             Ext(static_cast<uint8_t>(kShiftF1 + index)),
                                             Ext(static_cast<uint8_t>(kCtrlF1 + index)),
                                             Ext(static_cast<uint8_t>(kAltF1 + index))}
                                  : Variants{Ext(static_cast<uint8_t>(kF11 + index - 10)),
                                             Ext(static_cast<uint8_t>(kShiftF11 + index - 10)),
                                             Ext(static_cast<uint8_t>(kCtrlF11 + index - 10)),
                                             Ext(static_cast<uint8_t>(kAltF11 + index - 10))};
    // Shift with Ctrl or Alt keeps the Ctrl or Alt code.
    AddVariants(table, code, function);
  }
  // Only Ctrl and Alt are entered. Plain and shifted letters depend on the keyboard's layout and
  // come from the typed character. Ctrl+C is letter 2 and gives character 3.
  for (int letter = 0; letter < 26; ++letter) {
    const std::string code = std::string("Key") + static_cast<char>('A' + letter);
    const uint8_t scan = kLetterScan[letter];
    Add(table, code, false, kCtrl, {static_cast<uint8_t>(letter + 1), scan});
    Add(table, code, false, kCtrl | kShift, {static_cast<uint8_t>(letter + 1), scan});
    Add(table, code, false, kAlt, Ext(scan));
    Add(table, code, false, kAlt | kShift, Ext(scan));
  }
  const char* altRow[] = {"Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6",
                          "Digit7", "Digit8", "Digit9", "Digit0", "Minus",  "Equal"};
  // The codes run on from kAlt1 in the order of altRow, so the order of that list matters:
  // "Digit0" is index 9 and gives kAlt1 + 9, "Equal" kAlt1 + 11.
  for (int index = 0; index < 12; ++index) {
    Add(table, altRow[index], false, kAlt, Ext(static_cast<uint8_t>(kAlt1 + index)));
    Add(table, altRow[index], false, kAlt | kShift, Ext(static_cast<uint8_t>(kAlt1 + index)));
  }
  // Ctrl-@ and the other control characters the PC types from punctuation.
  for (int modifiers : {kCtrl, kCtrl | kShift}) {
    Add(table, "Digit2", false, modifiers, Ext(kCtrlAtScan));
    Add(table, "Space", false, modifiers, Ext(kCtrlAtScan));
    // The first number is the ASCII code less 64: '[' is 91 and gives 27, '_' is 95 and gives 31.
    // The second is the key's scan code, the same as in TextKeyScans.
    Add(table, "BracketLeft", false, modifiers, {27, 26});
    Add(table, "Backslash", false, modifiers, {28, 43});
    Add(table, "BracketRight", false, modifiers, {29, 27});
    Add(table, "Digit6", false, modifiers, {30, 7});
    Add(table, "Minus", false, modifiers, {31, 12});
  }
  // Two zeros are a real entry here, unlike kNone, which Add would drop.
  Add(table, "Pause", false, kCtrl, {0, 0});
  Add(table, "Pause", false, kCtrl | kShift, {0, 0});
  return table;
}

const std::map<std::string, PcKey, std::less<>>& Index() {
  static const std::map<std::string, PcKey, std::less<>> index = [] {
    std::map<std::string, PcKey, std::less<>> made;
    for (const KeyEntry& entry : KeyTable()) {
      // Numpad8 with NumLock on and no modifier becomes "Numpad8#/0", with it off "Numpad8/0".
      // PcKeyOf builds its names the same way and PageKeyScript prints them, so the form must
      // change in all of these together.
      made[entry.code + (entry.numLock ? "#" : "") + "/" + std::to_string(entry.modifiers)] =
          entry.key;
    }
    return made;
  }();
  return index;
}

// One code point from UTF-8 text that holds exactly one, or nothing.
std::optional<char32_t> OnlyCharacter(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = lead < 0x80         ? 1
                  : (lead >> 5) == 6  ? 2
                  : (lead >> 4) == 14 ? 3
                  : (lead >> 3) == 30 ? 4
                                      : 0;
  // Browsers name keys that type nothing with whole words, such as "Shift"; the length test turns
  // those away, since the first byte promises one byte and there are five.
  if (length == 0 || text.size() != length) return std::nullopt;
  // The mask keeps the lead byte's own bits. For "é", bytes C3 A9, the length is 2, C3 & 1F is 3,
  // and 3 << 6 | 29 (hex) gives E9.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t at = 1; at < length; ++at) {
    const auto next = static_cast<unsigned char>(text[at]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = value << 6 | (next & 0x3F);
  }
  return value;
}

}  // namespace

const std::vector<KeyEntry>& KeyTable() {
  static const std::vector<KeyEntry> table = MakeTable();
  return table;
}

const std::vector<std::pair<std::string, uint8_t>>& TextKeyScans() {
  static const std::vector<std::pair<std::string, uint8_t>> scans = [] {
    std::vector<std::pair<std::string, uint8_t>> made = {
        {"Backquote", 41},     {"Minus", 12},     {"Equal", 13},     {"BracketLeft", 26},
        {"BracketRight", 27},  {"Backslash", 43}, {"Semicolon", 39}, {"Quote", 40},
        {"Comma", 51},         {"Period", 52},    {"Slash", 53},     {"Space", 57},
        {"IntlBackslash", 86},
    };
    // In the order of the keys, not of the values: '1' has scan code 2 and '0', the last, has 11.
    const char* digits = "1234567890";
    for (int index = 0; index < 10; ++index) {
      made.push_back({std::string("Digit") + digits[index], static_cast<uint8_t>(2 + index)});
    }
    for (int letter = 0; letter < 26; ++letter) {
      made.push_back(
          {std::string("Key") + static_cast<char>('A' + letter), keys::kLetterScan[letter]});
    }
    return made;
  }();
  return scans;
}

bool IsPaste(const KeyEvent& event) {
  const int modifiers =
      (event.shift ? kShift : 0) | (event.ctrl ? kCtrl : 0) | (event.alt ? kAlt : 0);
  if (event.meta) return event.code == "KeyV" && modifiers == 0;
  // The modifiers must match exactly. Ctrl+Shift+V is no paste, so it still reaches the table and
  // gives character 22, which Ctrl+V itself can no longer send.
  return (event.code == "KeyV" && modifiers == kCtrl) ||
         (event.code == "Insert" && modifiers == kShift);
}

std::optional<PcKey> PcKeyOf(const KeyEvent& event) {
  if (event.meta || IsPaste(event)) return std::nullopt;
  // The event's key tells the state of NumLock: a keypad key that types a digit or a separator has
  // it on. A layout whose keypad types ',' is covered too, and the table then gives '.'.
  const bool digitLike = event.key.size() == 1 && ((event.key[0] >= '0' && event.key[0] <= '9') ||
                                                   event.key[0] == '.' || event.key[0] == ',');
  const bool numLock = event.code.starts_with("Numpad") && digitLike;
  const int modifiers =
      (event.shift ? kShift : 0) | (event.ctrl ? kCtrl : 0) | (event.alt ? kAlt : 0);
  std::string name(event.code);
  name += numLock ? "#/" : "/";
  name += std::to_string(modifiers);
  // The table goes first, because keys such as Enter and the Ctrl letters have codes that their
  // typed text does not give.
  if (auto hit = Index().find(name); hit != Index().end()) return hit->second;
  // Ctrl or Alt alone with no entry gives nothing, rather than the bare letter. Both together go
  // on as AltGr: on a German keyboard AltGr+Q types '@' and gives 64 with the scan code of KeyQ.
  if (event.ctrl != event.alt) return std::nullopt;
  const std::optional<char32_t> character = OnlyCharacter(event.key);
  if (!character) return std::nullopt;
  const std::optional<uint8_t> byte = Cp437Of(*character);
  // A character outside the code page, such as '€', sends no key.
  if (!byte) return std::nullopt;
  // Stays 0 when the key's code is not in the list, as for NumpadEqual.
  uint8_t scan = 0;
  for (const auto& [code, keyScan] : TextKeyScans()) {
    if (code == event.code) scan = keyScan;
  }
  return PcKey{*byte, scan};
}

std::string PageKeyScript() {
  std::string out = "const KEYS={";
  // Names go between quotes unescaped, which holds while they consist of letters, digits, '#' and
  // '/'. JavaScript allows the comma left after the last entry, here and in the lists below.
  for (const auto& [name, key] : Index()) {
    out.append("\"").append(name).append("\":[").append(std::to_string(key.ascii)).append(",");
    out.append(std::to_string(key.scan)).append("],");
  }
  out += "};\nconst SCANS={";
  for (const auto& [code, scan] : TextKeyScans())
    out.append("\"").append(code).append("\":").append(std::to_string(scan)).append(",");
  out += "};\nconst CP437=new Map([";
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    const char32_t glyph = kCp437Glyphs[byte];
    // Where a glyph leads back to another byte this one is left out, so the page picks the same
    // byte for a character as PcKeyOf does.
    if (Cp437Of(glyph) != byte) continue;
    out.append("[").append(std::to_string(static_cast<unsigned>(glyph))).append(",");
    out.append(std::to_string(byte)).append("],");
  }
  out += "]);\n";
  // The chords that paste, by the same rule as IsPaste: the code, then "/"
  // (or "/m" with Cmd) and the other modifiers.
  out += "const PASTE=new Set([";
  for (const char* code : {"KeyV", "Insert"}) {
    for (bool meta : {false, true}) {
      // Runs through every combination of the three modifier bits and lets IsPaste choose; Cmd+V,
      // for one, comes out as "KeyV/m0".
      for (int modifiers = 0; modifiers <= (kShift | kCtrl | kAlt); ++modifiers) {
        KeyEvent event;
        event.code = code;
        event.shift = modifiers & kShift;
        event.ctrl = modifiers & kCtrl;
        event.alt = modifiers & kAlt;
        event.meta = meta;
        if (!IsPaste(event)) continue;
        out.append("\"").append(code).append(meta ? "/m" : "/").append(std::to_string(modifiers));
        out += "\",";
      }
    }
  }
  out += "]);\n";
  return out;
}

}  // namespace platform::web
