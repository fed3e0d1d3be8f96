// The PC keyboard's codes, named once: the characters the BIOS gives for
// the keys that have one, and the scan codes that follow a 0 for the
// extended keys (arrows, keypad, function keys, Alt combinations).
#pragma once

#include <cstdint>

namespace platform::keys {

// Characters.
inline constexpr uint8_t kCtrlA = 1;
inline constexpr uint8_t kCtrlBreakChar = 3;  // Ctrl-C
inline constexpr uint8_t kCtrlD = 4;
inline constexpr uint8_t kCtrlF = 6;
inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kEnter = 13;
inline constexpr uint8_t kCtrlS = 19;
inline constexpr uint8_t kEsc = 27;

// Scan codes of keys that also carry a character.
inline constexpr uint8_t kEscScan = 1;
inline constexpr uint8_t kBackspaceScan = 14;
inline constexpr uint8_t kTabScan = 15;  // Shift+Tab comes as 0, 15
inline constexpr uint8_t kEnterScan = 28;

// Extended keys: 0, then one of these.
inline constexpr uint8_t kHome = 71;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kPageUp = 73;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kCenter = 76;  // keypad 5 without NumLock
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kEnd = 79;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kPageDown = 81;
inline constexpr uint8_t kInsert = 82;
inline constexpr uint8_t kDelete = 83;

// F1-F10 are kF1 + 0..9; with Shift, Ctrl and Alt they move to these rows.
inline constexpr uint8_t kF1 = 59;
inline constexpr uint8_t kShiftF1 = 84;
inline constexpr uint8_t kCtrlF1 = 94;
inline constexpr uint8_t kAltF1 = 104;
inline constexpr uint8_t kF11 = 133;
inline constexpr uint8_t kF12 = 134;

// Ctrl with the cursor keys.
inline constexpr uint8_t kCtrlLeft = 115;
inline constexpr uint8_t kCtrlRight = 116;
inline constexpr uint8_t kCtrlEnd = 117;
inline constexpr uint8_t kCtrlPageDown = 118;
inline constexpr uint8_t kCtrlHome = 119;
inline constexpr uint8_t kCtrlPageUp = 132;
inline constexpr uint8_t kCtrlUp = 141;
inline constexpr uint8_t kCtrlDown = 145;
inline constexpr uint8_t kCtrlCenter = 143;
inline constexpr uint8_t kCtrlInsert = 146;
inline constexpr uint8_t kCtrlDelete = 147;

// Alt with the cursor keys (the enhanced keyboard's grey keys).
inline constexpr uint8_t kAltHome = 151;
inline constexpr uint8_t kAltUp = 152;
inline constexpr uint8_t kAltPageUp = 153;
inline constexpr uint8_t kAltLeft = 155;
inline constexpr uint8_t kAltRight = 157;
inline constexpr uint8_t kAltEnd = 159;
inline constexpr uint8_t kAltDown = 160;
inline constexpr uint8_t kAltPageDown = 161;
inline constexpr uint8_t kAltInsert = 162;
inline constexpr uint8_t kAltDelete = 163;

// F11 and F12 with Shift, Ctrl and Alt: each a pair.
inline constexpr uint8_t kShiftF11 = 135;
inline constexpr uint8_t kCtrlF11 = 137;
inline constexpr uint8_t kAltF11 = 139;

// Ctrl-@ (Ctrl-Space) comes as 0, 3.
inline constexpr uint8_t kCtrlAtScan = 3;

// Alt with Backspace and Enter gives their scan codes alone; Alt+Tab has its own.
inline constexpr uint8_t kAltBackspace = kBackspaceScan;
inline constexpr uint8_t kAltEnter = kEnterScan;
inline constexpr uint8_t kAltTab = 165;

// Alt+1 ... Alt+9, Alt+0, Alt+-, Alt+= are kAlt1 + 0..11.
inline constexpr uint8_t kAlt1 = 120;

// The scan codes of the letter keys 'a' to 'z', which the Alt combinations give.
inline constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace platform::keys
