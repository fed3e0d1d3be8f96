#include "platform/terminal_keys.h"

#include <curses.h>

#include <cstring>

#include "platform/cp437.h"

namespace platform {
namespace {

PcKey Extended(int scan) {
  return PcKey{0, static_cast<uint8_t>(scan)};
}

// Scan codes of the letter keys, 'a' to 'z', as the PC's Alt combinations give them.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace

std::optional<PcKey> PcKeyOfFunctionKey(int key) {
  switch (key) {
    case KEY_UP:
      return Extended(72);
    case KEY_DOWN:
      return Extended(80);
    case KEY_LEFT:
      return Extended(75);
    case KEY_RIGHT:
      return Extended(77);
    case KEY_HOME:
    case KEY_A1:
      return Extended(71);
    case KEY_PPAGE:
    case KEY_A3:
      return Extended(73);
    case KEY_B2:
      return Extended(76);
    case KEY_END:
    case KEY_C1:
      return Extended(79);
    case KEY_NPAGE:
    case KEY_C3:
      return Extended(81);
    case KEY_IC:
      return Extended(82);
    case KEY_DC:
      return Extended(83);
    case KEY_BTAB:
      return Extended(15);
    case KEY_ENTER:
      return PcKey{13, 28};
    case KEY_BACKSPACE:
      return PcKey{8, 14};
    default:
      break;
  }
  // xterm's numbering: F1-F12 plain, then Shift (13-24), Ctrl (25-36),
  // Ctrl+Shift (37-48) and Alt (49-60). The PC has F1-F10 in each but
  // Ctrl+Shift: F1-F10 59-68, Shift 84-93, Ctrl 94-103, Alt 104-113.
  for (int n = 1; n <= 10; ++n) {
    if (key == KEY_F(n)) return Extended(58 + n);
    if (key == KEY_F(12 + n)) return Extended(83 + n);
    if (key == KEY_F(24 + n)) return Extended(93 + n);
    if (key == KEY_F(48 + n)) return Extended(103 + n);
  }
  if (key == KEY_F(11)) return Extended(133);
  if (key == KEY_F(12)) return Extended(134);
  // Ctrl with the cursor keys, which curses knows only by their names.
  if (const char* name = keyname(key)) {
    static const struct {
      const char* name;
      int scan;
    } kControlKeys[] = {
        {"kLFT5", 115}, {"kRIT5", 116}, {"kEND5", 117}, {"kNXT5", 118},
        {"kHOM5", 119}, {"kPRV5", 132}, {"kUP5", 141},  {"kDN5", 145},
    };
    for (const auto& control : kControlKeys) {
      if (std::strcmp(name, control.name) == 0) return Extended(control.scan);
    }
  }
  return std::nullopt;
}

std::optional<PcKey> PcKeyOfCharacter(char32_t character) {
  if (character == '\r' || character == '\n') return PcKey{13, 28};
  if (character == 0x7F || character == 0x08) return PcKey{8, 14};
  if (character == 0x1B) return PcKey{27, 1};
  if (character < 0x20) return PcKey{static_cast<uint8_t>(character), 0};
  if (auto byte = Cp437Of(character)) return PcKey{*byte, 0};
  return std::nullopt;
}

std::optional<PcKey> PcKeyOfAlt(char32_t character) {
  if (character >= 'a' && character <= 'z') return Extended(kLetterScan[character - 'a']);
  if (character >= 'A' && character <= 'Z') return Extended(kLetterScan[character - 'A']);
  // Alt+1 ... Alt+9, Alt+0, Alt+-, Alt+= are 120 to 131.
  if (character >= '1' && character <= '9')
    return Extended(120 + static_cast<int>(character - '1'));
  if (character == '0') return Extended(129);
  if (character == '-') return Extended(130);
  if (character == '=') return Extended(131);
  return std::nullopt;
}

}  // namespace platform
