// Keys as a terminal reports them, turned into the PC's key codes.
#pragma once

#include <optional>

#include "platform/device.h"

namespace platform {

// A curses function key code (KEY_UP, KEY_F(1), ...), by its PC scan code.
std::optional<PcKey> PcKeyOfFunctionKey(int cursesKey);

// A typed character (Unicode), by its code page 437 byte. Enter, keypad Enter
// and Ctrl-J give 13; Backspace, as ^H or DEL, gives 8.
std::optional<PcKey> PcKeyOfCharacter(char32_t character);

// A character that came straight after Esc: the Alt combination the
// terminal sent that way, if it is one the PC has.
std::optional<PcKey> PcKeyOfAlt(char32_t character);

}  // namespace platform
