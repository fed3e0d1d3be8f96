#include "devices/windows/windows_keys.h"

#include <algorithm>
#include <iterator>

#include "pc/cp437.h"
#include "pc/pc_keys.h"

namespace platform {
namespace {

using namespace keys;
namespace state = console_state;

// The console's virtual-key codes for the keys handled by name.
constexpr uint16_t kVkBack = 0x08, kVkTab = 0x09, kVkClear = 0x0C, kVkReturn = 0x0D, kVkMenu = 0x12,
                   kVkEscape = 0x1B, kVkF1 = 0x70, kVkF10 = 0x79, kVkF11 = 0x7A, kVkF12 = 0x7B;

struct CursorKey {
  uint16_t virtualKey;
  uint8_t scan;
  uint8_t withCtrl;
  uint8_t withAlt;  // the grey key's; 0 where the PC has none
};

// The grey cursor keys and the keypad without NumLock give the same codes,
// but with Alt.
constexpr CursorKey kCursorKeys[] = {
    {0x24, kHome, kCtrlHome, kAltHome},
    {0x26, kUp, kCtrlUp, kAltUp},
    {0x21, kPageUp, kCtrlPageUp, kAltPageUp},
    {0x25, kLeft, kCtrlLeft, kAltLeft},
    {kVkClear, kCenter, kCtrlCenter, 0},
    {0x27, kRight, kCtrlRight, kAltRight},
    {0x23, kEnd, kCtrlEnd, kAltEnd},
    {0x28, kDown, kCtrlDown, kAltDown},
    {0x22, kPageDown, kCtrlPageDown, kAltPageDown},
    {0x2D, kInsert, kCtrlInsert, kAltInsert},
    {0x2E, kDelete, kCtrlDelete, kAltDelete},
};

constexpr PcKey Extended(int scan) {
  return PcKey{0, static_cast<uint8_t>(scan)};
}

bool IsLetterKey(uint16_t scan) {
  return std::find(std::begin(kLetterScan), std::end(kLetterScan), scan) != std::end(kLetterScan);
}

std::optional<PcKey> FunctionKey(uint16_t virtualKey, bool shift, bool ctrl, bool alt) {
  if (virtualKey >= kVkF1 && virtualKey <= kVkF10) {
    const int n = virtualKey - kVkF1;
    return Extended((alt ? kAltF1 : ctrl ? kCtrlF1 : shift ? kShiftF1 : kF1) + n);
  }
  // F11 and F12 come in pairs: plain, Shift, Ctrl, Alt.
  if (virtualKey == kVkF11 || virtualKey == kVkF12) {
    const int n = virtualKey - kVkF11;
    return Extended(kF11 + n + (alt ? 6 : ctrl ? 4 : shift ? 2 : 0));
  }
  return std::nullopt;
}

std::optional<PcKey> Character(char16_t character, uint16_t scan) {
  const uint8_t scanCode = static_cast<uint8_t>(scan);
  if (character < 0x20) return PcKey{static_cast<uint8_t>(character), scanCode};
  if (auto byte = Cp437Of(character)) return PcKey{*byte, scanCode};
  return std::nullopt;
}

}  // namespace

std::optional<PcKey> PcKeyOfConsoleKey(const ConsoleKeyEvent& event) {
  const uint32_t held = event.controlState;
  const bool shift = held & state::kShift;
  const bool ctrl = held & (state::kLeftCtrl | state::kRightCtrl);
  const bool alt = held & (state::kLeftAlt | state::kRightAlt);

  if (!event.keyDown) {
    // A character typed as Alt and keypad digits arrives as Alt is let go.
    if (event.virtualKey == kVkMenu && event.character != 0) return Character(event.character, 0);
    return std::nullopt;
  }
  if (auto key = FunctionKey(event.virtualKey, shift, ctrl, alt)) return key;
  for (const CursorKey& key : kCursorKeys) {
    if (key.virtualKey != event.virtualKey) continue;
    if (alt && !ctrl) {
      // With Alt held the keypad types a character by its number, given as
      // Alt is let go; the keys on the way are not keys of their own. The
      // grey keys have Alt codes of their own.
      if (!(held & state::kEnhanced) || key.withAlt == 0) return std::nullopt;
      return Extended(key.withAlt);
    }
    return Extended(ctrl ? key.withCtrl : key.scan);
  }
  // AltGr is Ctrl and Alt together: its characters count as typed.
  if (alt && ctrl && event.character >= 0x20) return Character(event.character, 0);
  if (alt && !ctrl) {
    // Alt combinations go by the key's place on the keyboard, not by its letter.
    const uint16_t scan = event.scanCode;
    if (IsLetterKey(scan)) return Extended(scan);
    if (scan >= 2 && scan <= 13) return Extended(kAlt1 + (scan - 2));  // 1 ... 0, -, =
    if (event.virtualKey == kVkReturn) return Extended(kAltEnter);
    if (event.virtualKey == kVkBack) return Extended(kAltBackspace);
    return std::nullopt;
  }
  switch (event.virtualKey) {
    case kVkReturn:
      // Keypad Enter reaches some consoles (wine's among them) as Ctrl+Enter,
      // the character 10; Enter is 13 either way.
      return PcKey{kEnter, kEnterScan};
    case kVkEscape:
      return PcKey{kEsc, kEscScan};  // some consoles give no character with it
    case kVkBack:
      return PcKey{static_cast<uint8_t>(ctrl ? 127 : kBackspace), kBackspaceScan};
    case kVkTab:
      if (ctrl) return std::nullopt;
      return shift ? Extended(kTabScan) : PcKey{kTab, kTabScan};
  }
  if (event.character == 0) return std::nullopt;
  return Character(event.character, event.scanCode);
}

}  // namespace platform
