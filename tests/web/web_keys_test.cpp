// A browser's keyboard events as the PC keys the page sends.
#include "devices/web/web_keys.h"

#include <gtest/gtest.h>

#include <optional>

#include "pc/pc_keys.h"

namespace {

using platform::PcKey;
namespace keys = platform::keys;

// The answer depends on both strings: Numpad2 typing "2" and Numpad2 typing "ArrowDown" are
// different keys.
struct Case {
  const char* what;
  const char* code;
  const char* key;
  int modifiers;  // web::kShift, kCtrl, kAlt
  // Empty means the event yields no key at all. That differs from PcKey{0, 0}, which Ctrl+Pause
  // expects: a key is there, with both its bytes zero.
  std::optional<PcKey> expected;
};

constexpr int S = platform::web::kShift, C = platform::web::kCtrl, A = platform::web::kAlt;
// EventOf tests each modifier by its own bit, so this value must not overlap S, C or A; otherwise
// one modifier would set two flags.
constexpr int M = 8;  // Meta: Cmd on a Mac

// The result is filled by position and the four flags are all bools, so two of them swapped would
// still compile. For the AltGr rows, C | A gives false, true, true, false.
platform::web::KeyEvent EventOf(const char* code, const char* key, int modifiers) {
  return {code,
          key,
          (modifiers & S) != 0,
          (modifiers & C) != 0,
          (modifiers & A) != 0,
          (modifiers & M) != 0};
}
// A key without a character: the first byte is 0 and the scan code alone tells which key it is.
// Sums such as keys::kF1 + 9 are ints and narrow to uint8_t here, so they must stay within 255.
constexpr PcKey Ext(uint8_t scan) {
  return {0, scan};
}

// The rows fix which rule wins where several could apply. Ctrl with Alt counts as AltGr when the
// event types a character, so KeyQ typing "@" gives '@' with scan code 16, but Ctrl+Alt+Delete
// gives no key. Ctrl+V yields nothing because it pastes, while adding Shift brings the control
// character back as 22, V being the 22nd letter.
TEST(WebKeys, EveryPcKeyFromItsEvent) {
  // Offsets count along the keyboard row: Alt+0 is kAlt1 + 9 since 0 follows 9, and = is two
  // further on at + 11. Text rows write the key as UTF-8 and expect the code page byte, so é (c3
  // a9) typed on Digit2 becomes 0x82 with that key's scan code, 3.
  const Case cases[] = {
      {"ArrowDown", "ArrowDown", "ArrowDown", 0, Ext(keys::kDown)},
      {"Shift+ArrowUp", "ArrowUp", "ArrowUp", S, Ext(keys::kUp)},
      {"Ctrl+ArrowLeft", "ArrowLeft", "ArrowLeft", C, Ext(keys::kCtrlLeft)},
      {"Alt+ArrowRight", "ArrowRight", "ArrowRight", A, Ext(keys::kAltRight)},
      {"Home", "Home", "Home", 0, Ext(keys::kHome)},
      {"Ctrl+End", "End", "End", C, Ext(keys::kCtrlEnd)},
      {"PageUp", "PageUp", "PageUp", 0, Ext(keys::kPageUp)},
      {"Ctrl+PageDown", "PageDown", "PageDown", C, Ext(keys::kCtrlPageDown)},
      {"Insert", "Insert", "Insert", 0, Ext(keys::kInsert)},
      {"Delete", "Delete", "Delete", 0, Ext(keys::kDelete)},
      {"Alt+Delete", "Delete", "Delete", A, Ext(keys::kAltDelete)},
      // The keypad: NumLock told from what the key types.
      {"Numpad2, NumLock on", "Numpad2", "2", 0, PcKey{'2', keys::kDown}},
      {"Numpad2, NumLock off", "Numpad2", "ArrowDown", 0, Ext(keys::kDown)},
      {"Shift+Numpad2, NumLock on", "Numpad2", "ArrowDown", S, Ext(keys::kDown)},
      {"Ctrl+Numpad8, NumLock off", "Numpad8", "ArrowUp", C, Ext(keys::kCtrlUp)},
      {"Numpad5, NumLock off", "Numpad5", "Clear", 0, Ext(keys::kCenter)},
      {"Numpad5, NumLock on", "Numpad5", "5", 0, PcKey{'5', keys::kCenter}},
      {"Numpad0, NumLock off", "Numpad0", "Insert", 0, Ext(keys::kInsert)},
      {"NumpadDecimal, NumLock on", "NumpadDecimal", ".", 0, PcKey{'.', keys::kDelete}},
      {"NumpadDecimal, NumLock off", "NumpadDecimal", "Delete", 0, Ext(keys::kDelete)},
      {"NumpadEnter", "NumpadEnter", "Enter", 0, PcKey{keys::kEnter, keys::kEnterScan}},
      {"NumpadAdd", "NumpadAdd", "+", 0, PcKey{'+', 78}},
      // The editing keys with a character.
      {"Escape", "Escape", "Escape", 0, PcKey{keys::kEsc, keys::kEscScan}},
      {"Backspace", "Backspace", "Backspace", 0, PcKey{keys::kBackspace, keys::kBackspaceScan}},
      {"Tab", "Tab", "Tab", 0, PcKey{keys::kTab, keys::kTabScan}},
      {"Shift+Tab", "Tab", "Tab", S, Ext(keys::kTabScan)},
      {"Enter", "Enter", "Enter", 0, PcKey{keys::kEnter, keys::kEnterScan}},
      {"Ctrl+Enter", "Enter", "Enter", C, PcKey{10, keys::kEnterScan}},
      {"Alt+Enter", "Enter", "Enter", A, Ext(keys::kAltEnter)},
      // Function keys and their rows.
      {"F1", "F1", "F1", 0, Ext(keys::kF1)},
      {"F10", "F10", "F10", 0, Ext(keys::kF1 + 9)},
      {"Shift+F6", "F6", "F6", S, Ext(keys::kShiftF1 + 5)},
      {"Ctrl+F2", "F2", "F2", C, Ext(keys::kCtrlF1 + 1)},
      {"Alt+F3", "F3", "F3", A, Ext(keys::kAltF1 + 2)},
      {"F11", "F11", "F11", 0, Ext(keys::kF11)},
      {"F12", "F12", "F12", 0, Ext(keys::kF12)},
      {"Shift+F12", "F12", "F12", S, Ext(keys::kShiftF11 + 1)},
      {"Ctrl+F11", "F11", "F11", C, Ext(keys::kCtrlF11)},
      {"Alt+F12", "F12", "F12", A, Ext(keys::kAltF11 + 1)},
      // Alt and Ctrl with letters and digits, by the physical key.
      {"Alt+A", "KeyA", "a", A, Ext(30)},
      {"Alt+Shift+Z", "KeyZ", "Z", A | S, Ext(44)},
      {"Alt+2", "Digit2", "2", A, Ext(keys::kAlt1 + 1)},
      {"Alt+0", "Digit0", "0", A, Ext(keys::kAlt1 + 9)},
      {"Alt+=", "Equal", "=", A, Ext(keys::kAlt1 + 11)},
      {"Ctrl+A", "KeyA", "a", C, PcKey{keys::kCtrlA, 30}},
      {"Ctrl+S", "KeyS", "s", C, PcKey{keys::kCtrlS, 31}},
      {"Ctrl+C is Ctrl-Break", "KeyC", "c", C, PcKey{keys::kCtrlBreakChar, 46}},
      {"Ctrl+Pause is Ctrl-Break", "Pause", "Pause", C, PcKey{0, 0}},
      {"Ctrl+Space is Ctrl-@", "Space", " ", C, Ext(keys::kCtrlAtScan)},
      // Text: the code page 437 byte, with the key's scan code.
      {"a", "KeyA", "a", 0, PcKey{'a', 30}},
      {"Shift+A", "KeyA", "A", S, PcKey{'A', 30}},
      {"Shift+1", "Digit1", "!", S, PcKey{'!', 2}},
      {"space", "Space", " ", 0, PcKey{' ', 57}},
      {"é", "Digit2", "\xc3\xa9", 0, PcKey{0x82, 3}},
      {"ß through AltGr", "Minus", "\xc3\x9f", C | A, PcKey{0xE1, 12}},
      {"@ through AltGr", "KeyQ", "@", C | A, PcKey{'@', 16}},
      {"a dead key's result", "Quote", "\xc3\xa4", 0, PcKey{0x84, 40}},
      // What the PC has no code for.
      {"€ is not in code page 437", "KeyE", "\xe2\x82\xac", C | A, std::nullopt},
      {"☺ is a picture, not Ctrl-A", "KeyA", "\xe2\x98\xba", 0, std::nullopt},
      {"Shift alone", "ShiftLeft", "Shift", S, std::nullopt},
      {"a dead key pressed", "BracketLeft", "Dead", 0, std::nullopt},
      {"Ctrl+Alt+Delete", "Delete", "Delete", C | A, std::nullopt},
      {"Meta key", "MetaLeft", "Meta", 0, std::nullopt},
      // Cmd with a letter is the browser's (copy, reload), never the letter.
      {"Cmd+A", "KeyA", "a", M, std::nullopt},
      {"Cmd+Shift+Z", "KeyZ", "Z", M | S, std::nullopt},
      // The chords that paste are not keys: the page sends the text.
      {"Ctrl+V pastes", "KeyV", "v", C, std::nullopt},
      {"Shift+Insert pastes", "Insert", "Insert", S, std::nullopt},
      {"Cmd+V pastes", "KeyV", "v", M, std::nullopt},
      {"Alt+V is still Alt+V", "KeyV", "v", A, Ext(47)},
      {"Ctrl+Shift+V is still ^V", "KeyV", "V", C | S, PcKey{22, 47}},
  };
  for (const Case& test : cases) {
    const auto got = platform::web::PcKeyOf(EventOf(test.code, test.key, test.modifiers));
    // Stops the test at the first row where one side has a key and the other none, because the
    // lines below dereference both.
    ASSERT_EQ(got.has_value(), test.expected.has_value()) << test.what;
    if (got) {
      EXPECT_EQ(got->ascii, test.expected->ascii) << test.what;
      EXPECT_EQ(got->scan, test.expected->scan) << test.what;
    }
  }
}

// A chord counts only with exactly the right modifiers: Ctrl+V pastes, but Ctrl+Shift+V and
// Ctrl+Alt+V do not. The three that paste are also rows in the table above, where they yield no
// key.
TEST(WebKeys, ThePasteChords) {
  const struct {
    const char* code;
    int modifiers;
    bool paste;
  } cases[] = {{"KeyV", C, true},    {"Insert", S, true},    {"KeyV", M, true},
               {"KeyV", 0, false},   {"KeyV", C | S, false}, {"KeyV", C | A, false},
               {"Insert", 0, false}, {"Insert", C, false},   {"KeyV", M | S, false},
               {"KeyC", C, false}};
  for (const auto& test : cases) {
    // The typed text is "v" even for Insert and KeyC, so these rows turn on the physical key and
    // the modifiers.
    EXPECT_EQ(platform::web::IsPaste(EventOf(test.code, "v", test.modifiers)), test.paste)
        << test.code << " with modifiers " << test.modifiers;
  }
}

// The page's copy holds every entry of the table, under the name it looks
// it up by.
TEST(WebKeys, ThePagesCopyHoldsTheTable) {
  const std::string script = platform::web::PageKeyScript();
  for (const platform::web::KeyEntry& entry : platform::web::KeyTable()) {
    // Rebuilds an entry as the script spells it: code Numpad2 with numLock set, modifiers 0 and
    // key 50, 80 would be looked for as "Numpad2#/0":[50,80]. The opening quote and closing
    // bracket are part of the search, so a longer name or scan code cannot match by accident.
    const std::string name =
        "\"" + entry.code + (entry.numLock ? "#/" : "/") + std::to_string(entry.modifiers) +
        "\":[" + std::to_string(entry.key.ascii) + "," + std::to_string(entry.key.scan) + "]";
    EXPECT_NE(script.find(name), std::string::npos) << name;
  }
  // é is U+00E9, 233, and its code page byte is 0x82, 130.
  EXPECT_NE(script.find("[233,130]"), std::string::npos) << "é in the code page map";
  // Matched as exact text, order and last comma included, so adding or reordering a chord means
  // changing this line too.
  EXPECT_NE(script.find("const PASTE=new Set([\"KeyV/2\",\"KeyV/m0\",\"Insert/1\",]);"),
            std::string::npos)
      << "the paste chords, as IsPaste has them";
  // ☺ is U+263A, 9786, and code page 437 draws it at byte 1, which as a key is Ctrl-A. The page's
  // map has to leave it out, as PcKeyOf does.
  EXPECT_EQ(script.find("[9786,"), std::string::npos) << "☺ must not be typed as 1";
}

}  // namespace
