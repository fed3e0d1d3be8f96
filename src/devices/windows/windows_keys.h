// Keys as the Windows console reports them (a key event record), turned into
// the PC's key codes.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/device.h"

namespace platform {

// The fields of a console key event record that say which key it was.
struct ConsoleKeyEvent {
  bool keyDown = true;
  uint16_t virtualKey = 0;
  uint16_t scanCode = 0;
  char16_t character = 0;  // UTF-16, 0 when the key gives none
  uint32_t controlState = 0;
};

// The console's control key state bits (the same values as its own).
namespace console_state {
inline constexpr uint32_t kRightAlt = 0x0001;  // with the left Ctrl: AltGr
inline constexpr uint32_t kLeftAlt = 0x0002;
inline constexpr uint32_t kRightCtrl = 0x0004;
inline constexpr uint32_t kLeftCtrl = 0x0008;
inline constexpr uint32_t kShift = 0x0010;
inline constexpr uint32_t kNumLock = 0x0020;
inline constexpr uint32_t kEnhanced = 0x0100;  // a grey key: arrows, keypad Enter and /
}  // namespace console_state

// The PC key of one event, if it is a key the PC keyboard gives one for:
// releases, the Shift, Ctrl and Alt keys alone and keys the PC lacks give
// nothing.
std::optional<PcKey> PcKeyOfConsoleKey(const ConsoleKeyEvent& event);

}  // namespace platform
