// One table of named keys, checked against the four decoders: the bytes a
// terminal sends, the same bytes and a BBS client's own sent to the door, the
// Windows console's key events and a browser's keyboard events. For each key,
// alone and with Shift, Ctrl and Alt, the PC code the program reads, and what
// each input gives for it where it can give it at all: a key added or changed
// in one decoder is checked against the PC and the other three.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "devices/door/door_input.h"
#include "devices/posix/key_bytes.h"
#include "devices/web/web_keys.h"
#include "devices/windows/windows_keys.h"
#include "pc/pc_keys.h"

namespace {

using platform::PcKey;
namespace keys = platform::keys;
namespace state = platform::console_state;

enum Modifier { kPlain, kShift, kCtrl, kAlt };
constexpr const char* kModifierNames[] = {"", "Shift+", "Ctrl+", "Alt+"};

// A key as DOS hands it to the program: a character as itself, an extended
// key as its scan code in angle brackets (the scan code of a key with a
// character never reaches the program). "" for no key.
// Built by appending: GCC's -Wrestrict takes "<" + std::string for an
// overlapping copy in Release builds.
std::string Extended(int scan) {
  return std::string("<").append(std::to_string(scan)).append(">");
}
std::string Dos(std::optional<PcKey> key) {
  if (!key) return "";
  if (key->ascii != 0) return std::string(1, static_cast<char>(key->ascii));
  return Extended(key->scan);
}
std::string Dos(const std::vector<PcKey>& decoded) {
  std::string shown;
  for (const PcKey& key : decoded) shown += Dos(key);
  return shown;
}
std::string Character(int character) {
  return std::string(1, static_cast<char>(character));
}

// How a terminal (xterm, and every terminal that follows it) sends the
// cursor and function keys: ESC [ and a letter, ESC O and a letter (F1-F4),
// or ESC [ number ~; with a modifier, its parameter 1 + (Shift 1, Alt 2,
// Ctrl 4) after a 1 or the number.
struct TerminalForm {
  enum { None, Letter, Ss3Letter, Number } kind = None;
  char letter = 0;
  int number = 0;
};

std::string TerminalBytes(const TerminalForm& form, Modifier modifier) {
  static constexpr int kParameter[] = {0, 2, 5, 3};
  const std::string parameter =
      modifier == kPlain ? "" : std::string(";").append(std::to_string(kParameter[modifier]));
  switch (form.kind) {
    case TerminalForm::Letter:
      return modifier == kPlain ? std::string("\x1b[") + form.letter
                                : "\x1b[1" + parameter + form.letter;
    case TerminalForm::Ss3Letter:
      return modifier == kPlain ? std::string("\x1bO") + form.letter
                                : "\x1b[1" + parameter + form.letter;
    case TerminalForm::Number:
      return std::string("\x1b[").append(std::to_string(form.number)).append(parameter).append("~");
    case TerminalForm::None:
      break;
  }
  return "";
}

// The Windows console's report of a key: its virtual key and scan code, the
// character it types alone, with Shift and with Ctrl, and whether it is a
// grey key (the enhanced flag; keypad keys without NumLock have none).
struct ConsoleForm {
  uint16_t virtualKey = 0;
  uint16_t scanCode = 0;
  std::array<char16_t, 3> characters{};  // plain, Shift, Ctrl
  bool grey = false;
};

platform::ConsoleKeyEvent ConsoleEvent(const ConsoleForm& form, Modifier modifier) {
  static constexpr uint32_t kState[] = {0, state::kShift, state::kLeftCtrl, state::kLeftAlt};
  platform::ConsoleKeyEvent event;
  event.virtualKey = form.virtualKey;
  event.scanCode = form.scanCode;
  // With Alt the console reports the key's plain character.
  event.character = form.characters[modifier == kAlt ? kPlain : modifier];
  event.controlState = kState[modifier] | (form.grey ? state::kEnhanced : 0);
  return event;
}

// One named key. pc: what the PC gives alone and with Shift, Ctrl and Alt.
// The three inputs: where an input cannot send a combination (it sends the
// same bytes as another key, or a system takes it), it is left out:
// `sends` says which of the four each input sends.
struct NamedKey {
  std::string name;
  std::array<std::string, 4> pc;
  // Cursor and function keys by their form; other keys by their bytes.
  TerminalForm terminalForm;
  std::array<std::string, 4> terminalBytes;
  std::array<bool, 4> terminalSends;
  // A BBS client's own bytes for the key, where they differ from a
  // terminal's ("": none); the door takes both.
  std::array<std::string, 4> clientBytes;
  // The door gets the terminal's bytes for these from its callers.
  std::array<bool, 4> doorSends;
  ConsoleForm console;
  std::array<bool, 4> consoleSends;
  // A browser's KeyboardEvent: the physical key's code, and its key (what it
  // types, or its name) with each modifier.
  std::string webCode;
  std::array<std::string, 4> webKey;
  std::array<bool, 4> webSends;
};

// The key of a key whose key names it whatever is held.
std::array<std::string, 4> Named4(const std::string& name) {
  return {name, name, name, name};
}

constexpr std::array<bool, 4> kAll{true, true, true, true};
constexpr std::array<bool, 4> kPlainOnly{true, false, false, false};

std::vector<NamedKey> Table() {
  std::vector<NamedKey> table;
  // The grey cursor and editing keys; SyncTERM sends four of them its own way.
  const struct {
    const char* name;
    TerminalForm form;
    uint16_t virtualKey;
    int scan, ctrl, alt;
    const char* client;
  } cursorKeys[] = {
      {"Up", {TerminalForm::Letter, 'A'}, 0x26, keys::kUp, keys::kCtrlUp, keys::kAltUp, ""},
      {"Down", {TerminalForm::Letter, 'B'}, 0x28, keys::kDown, keys::kCtrlDown, keys::kAltDown, ""},
      {"Right",
       {TerminalForm::Letter, 'C'},
       0x27,
       keys::kRight,
       keys::kCtrlRight,
       keys::kAltRight,
       ""},
      {"Left", {TerminalForm::Letter, 'D'}, 0x25, keys::kLeft, keys::kCtrlLeft, keys::kAltLeft, ""},
      {"Home", {TerminalForm::Letter, 'H'}, 0x24, keys::kHome, keys::kCtrlHome, keys::kAltHome, ""},
      {"End",
       {TerminalForm::Letter, 'F'},
       0x23,
       keys::kEnd,
       keys::kCtrlEnd,
       keys::kAltEnd,
       "\x1b[K"},
      {"PageUp",
       {TerminalForm::Number, 0, 5},
       0x21,
       keys::kPageUp,
       keys::kCtrlPageUp,
       keys::kAltPageUp,
       "\x1b[V"},
      {"PageDown",
       {TerminalForm::Number, 0, 6},
       0x22,
       keys::kPageDown,
       keys::kCtrlPageDown,
       keys::kAltPageDown,
       "\x1b[U"},
      {"Insert",
       {TerminalForm::Number, 0, 2},
       0x2D,
       keys::kInsert,
       keys::kCtrlInsert,
       keys::kAltInsert,
       "\x1b[@"},
      {"Delete",
       {TerminalForm::Number, 0, 3},
       0x2E,
       keys::kDelete,
       keys::kCtrlDelete,
       keys::kAltDelete,
       ""},
  };
  for (const auto& key : cursorKeys) {
    NamedKey row;
    row.name = key.name;
    row.pc = {Extended(key.scan), Extended(key.scan), Extended(key.ctrl), Extended(key.alt)};
    row.terminalForm = key.form;
    row.terminalSends = kAll;
    row.clientBytes[kPlain] = key.client;
    row.doorSends = kAll;
    row.console = {key.virtualKey, static_cast<uint16_t>(key.scan), {}, true};
    row.consoleSends = kAll;
    const std::string name = key.name;
    row.webCode =
        name == "Up" || name == "Down" || name == "Left" || name == "Right" ? "Arrow" + name : name;
    row.webKey = Named4(row.webCode);
    row.webSends = kAll;
    // Shift+Insert pastes in a browser: the page sends the clipboard's text.
    if (name == "Insert") row.webSends[kShift] = false;
    table.push_back(row);
  }
  // Keypad 5 without NumLock: Shift would make it the digit, and the PC has
  // no Alt code for it (Alt and the keypad type a character by its number).
  {
    NamedKey row;
    row.name = "Keypad5";
    row.pc = {Extended(keys::kCenter), "", Extended(keys::kCtrlCenter), ""};
    row.terminalForm = {TerminalForm::Letter, 'E'};
    row.terminalSends = row.doorSends = {true, false, true, false};
    row.console = {0x0C, keys::kCenter, {}, false};
    row.consoleSends = {true, false, true, false};
    row.webCode = "Numpad5";
    row.webKey = Named4("Clear");  // NumLock off
    row.webSends = {true, false, true, false};
    table.push_back(row);
  }
  // F1-F12.
  for (int n = 1; n <= 12; ++n) {
    NamedKey row;
    row.name = "F" + std::to_string(n);
    if (n <= 10) {
      row.pc = {Extended(keys::kF1 + n - 1), Extended(keys::kShiftF1 + n - 1),
                Extended(keys::kCtrlF1 + n - 1), Extended(keys::kAltF1 + n - 1)};
    } else {
      const int pair = n - 11;
      row.pc = {Extended(keys::kF11 + pair), Extended(keys::kShiftF11 + pair),
                Extended(keys::kCtrlF11 + pair), Extended(keys::kAltF11 + pair)};
    }
    static constexpr int kNumbers[] = {0, 0, 0, 0, 15, 17, 18, 19, 20, 21, 23, 24};
    row.terminalForm = n <= 4
                           ? TerminalForm{TerminalForm::Ss3Letter, static_cast<char>('P' + n - 1)}
                           : TerminalForm{TerminalForm::Number, 0, kNumbers[n - 1]};
    row.terminalSends = row.doorSends = kAll;
    const uint16_t scan = static_cast<uint16_t>(n <= 10 ? 59 + n - 1 : 87 + n - 11);
    row.console = {static_cast<uint16_t>(0x70 + n - 1), scan, {}, false};
    row.consoleSends = kAll;
    row.webCode = row.name;
    row.webKey = Named4(row.name);
    row.webSends = kAll;
    table.push_back(row);
  }
  // The letters. Ctrl+C is Ctrl-Break everywhere (a signal, the door's break,
  // a console control event), not a key: it is left out. A terminal and a
  // door's caller send Ctrl+J as the LF that is also Enter, and Ctrl+H and
  // Ctrl+M as Backspace and Enter do; their PC codes are the same characters.
  // A caller's Ctrl+L asks the door to draw the screen anew: no key either.
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const int scan = keys::kLetterScan[letter - 'a'];
    const char upper = static_cast<char>(letter - 'a' + 'A');
    const char control = static_cast<char>(letter - 'a' + 1);
    NamedKey row;
    row.name = std::string(1, upper);
    row.pc = {Character(letter), Character(upper), Character(control), Extended(scan)};
    const std::array<std::string, 4> bytes{std::string(1, letter), std::string(1, upper),
                                           std::string(1, control), std::string("\x1b") + letter};
    const bool ctrl = letter != 'c';
    row.terminalBytes = bytes;
    row.terminalSends = {true, true, ctrl && letter != 'j', true};
    row.doorSends = {true, true, ctrl && letter != 'j' && letter != 'l', true};
    row.console = {static_cast<uint16_t>(upper),
                   static_cast<uint16_t>(scan),
                   {static_cast<char16_t>(letter), static_cast<char16_t>(upper),
                    static_cast<char16_t>(control)},
                   false};
    row.consoleSends = {true, true, ctrl, true};
    row.webCode = std::string("Key") + upper;
    row.webKey = {std::string(1, letter), std::string(1, upper), std::string(1, letter),
                  std::string(1, letter)};
    // Ctrl+V pastes in a browser.
    row.webSends = {true, true, ctrl && letter != 'v', true};
    table.push_back(row);
  }
  // The main row's digits, - and =, with Alt (their shifted characters and
  // Ctrl codes depend on the keyboard's layout).
  const char mainRow[] = "1234567890-=";
  for (int at = 0; at < 12; ++at) {
    const char character = mainRow[at];
    NamedKey row;
    row.name = std::string("Main row ") + character;
    row.pc = {Character(character), "", "", Extended(keys::kAlt1 + at)};
    const std::array<std::string, 4> bytes{std::string(1, character), "", "",
                                           std::string("\x1b") + character};
    row.terminalBytes = bytes;
    row.terminalSends = row.doorSends = {true, false, false, true};
    row.console = {static_cast<uint16_t>(character >= '0' && character <= '9' ? character
                                         : character == '-'                   ? 0xBD
                                                                              : 0xBB),
                   static_cast<uint16_t>(2 + at),
                   {static_cast<char16_t>(character)},
                   false};
    row.consoleSends = {true, false, false, true};
    row.webCode = character == '-'   ? "Minus"
                  : character == '=' ? "Equal"
                                     : std::string("Digit") + character;
    row.webKey = Named4(std::string(1, character));
    row.webSends = {true, false, false, true};
    table.push_back(row);
  }
  // Enter: the PC gives 13 with Shift too, 10 with Ctrl. Terminals send CR
  // whatever is held, and a console's Ctrl+Enter is wine's keypad Enter,
  // which is Enter.
  table.push_back({"Enter",
                   {"\r", "\r", "\n", Extended(keys::kAltEnter)},
                   {},
                   {"\r", "", "", "\x1b\r"},
                   {true, false, false, true},
                   {"", "", "", "\x1b\n"},  // Esc LF as well
                   {true, false, false, true},
                   {0x0D, keys::kEnterScan, {u'\r', u'\r', u'\n'}, false},
                   {true, true, false, true},
                   "Enter",
                   Named4("Enter"),
                   kAll});
  // Tab: Shift+Tab is 0, 15; Alt+Tab is the system's on Windows.
  table.push_back({"Tab",
                   {"\t", Extended(keys::kTabScan), "", Extended(keys::kAltTab)},
                   {},
                   {"\t", "\x1b[Z", "", "\x1b\t"},
                   {true, true, false, true},
                   {},
                   {true, true, false, true},
                   {0x09, keys::kTabScan, {u'\t', u'\t'}, false},
                   {true, true, false, false},
                   "Tab",
                   Named4("Tab"),
                   {true, true, false, true}});
  // Backspace: Ctrl gives 127 on the PC; a terminal sends it as ^H, which is
  // also Backspace. Callers send either DEL or ^H.
  table.push_back({"Backspace",
                   {"\b", "\b", "\x7f", Extended(keys::kAltBackspace)},
                   {},
                   {"\x7f", "", "", "\x1b\x7f"},
                   {true, false, false, true},
                   {"\b", "", "", "\x1b\b"},
                   {true, false, false, true},
                   {0x08, keys::kBackspaceScan, {u'\b', u'\b', 0x7F}, false},
                   {true, true, true, true},
                   "Backspace",
                   Named4("Backspace"),
                   kAll});
  // Esc alone; Alt+Esc is the system's on Windows, and a terminal's is Esc twice.
  table.push_back({"Esc",
                   {"\x1b", "\x1b", "", ""},
                   {},
                   {"\x1b", "", "", ""},
                   kPlainOnly,
                   {},
                   kPlainOnly,
                   {0x1B, keys::kEscScan, {0x1B, 0x1B}, false},
                   {true, true, false, false},
                   "Escape",
                   Named4("Escape"),
                   {true, true, false, false}});
  return table;
}

std::string Named(const NamedKey& key, int modifier) {
  return kModifierNames[modifier] + key.name;
}

TEST(KeyTable, EveryDecoderGivesThePcCodeOfEachKeyItCanSend) {
  int checked[4] = {0, 0, 0, 0};
  for (const NamedKey& key : Table()) {
    for (int modifier = kPlain; modifier <= kAlt; ++modifier) {
      const std::string& expected = key.pc[modifier];
      if (key.terminalSends[modifier]) {
        const std::string bytes = key.terminalForm.kind != TerminalForm::None
                                      ? TerminalBytes(key.terminalForm, Modifier(modifier))
                                      : key.terminalBytes[modifier];
        // Timed out: an Esc alone is the Esc key.
        const platform::DecodedKeys decoded = platform::DecodeKeys(bytes, true);
        EXPECT_EQ(Dos(decoded.keys), expected) << "terminal, " << Named(key, modifier);
        ++checked[0];
      }
      auto door = [&](const std::string& bytes) {
        platform::ClientKeyDecoder decoder;
        std::vector<platform::ClientKey> out;
        decoder.Feed(bytes, out);
        decoder.Flush(out);
        std::vector<PcKey> decoded;
        for (const platform::ClientKey& client : out) {
          EXPECT_FALSE(client.brk || client.redraw) << "door, " << Named(key, modifier);
          decoded.push_back(client.key);
        }
        return Dos(decoded);
      };
      if (key.doorSends[modifier]) {
        const std::string bytes = key.terminalForm.kind != TerminalForm::None
                                      ? TerminalBytes(key.terminalForm, Modifier(modifier))
                                      : key.terminalBytes[modifier];
        EXPECT_EQ(door(bytes), expected) << "door, " << Named(key, modifier);
        ++checked[1];
      }
      if (!key.clientBytes[modifier].empty()) {
        EXPECT_EQ(door(key.clientBytes[modifier]), expected)
            << "door, a BBS client's bytes, " << Named(key, modifier);
      }
      if (key.consoleSends[modifier]) {
        const auto decoded =
            platform::PcKeyOfConsoleKey(ConsoleEvent(key.console, Modifier(modifier)));
        EXPECT_EQ(Dos(decoded), expected) << "Windows console, " << Named(key, modifier);
        ++checked[2];
      }
      if (key.webSends[modifier]) {
        const platform::web::KeyEvent event{key.webCode, key.webKey[modifier], modifier == kShift,
                                            modifier == kCtrl, modifier == kAlt};
        EXPECT_EQ(Dos(platform::web::PcKeyOf(event)), expected)
            << "browser, " << Named(key, modifier);
        ++checked[3];
      }
    }
  }
  // The table reached every decoder (a table emptied by mistake checks nothing).
  for (int count : checked) EXPECT_GT(count, 0);
}

}  // namespace
