// A browser's keyboard events as the PC keys the program reads. The page
// decides with the same table and the same few rules (its copy is written
// from this one when the program is built), so that what it sends is the
// two bytes the BIOS would have given: the character and the scan code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/device.h"

namespace platform::web {

// KeyboardEvent's code (the physical key), key (what it types, or its
// name) and modifiers.
struct KeyEvent {
  std::string_view code;
  std::string_view key;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;  // Cmd on a Mac, the Windows key elsewhere
};

inline constexpr int kShift = 1, kCtrl = 2, kAlt = 4;

// One key of the table: the physical key, with NumLock on (the keypad's
// digits and point, told by what they type), with exactly these modifiers.
struct KeyEntry {
  std::string code;
  bool numLock = false;
  int modifiers = 0;
  PcKey key;
};

const std::vector<KeyEntry>& KeyTable();

// The scan code of each key that types text, for the printable characters.
const std::vector<std::pair<std::string, uint8_t>>& TextKeyScans();

// The PC key for an event, or nothing for a key the PC has no code for
// (a character that code page 437 lacks, a modifier alone). A key in the
// table gives its entry; otherwise a single character typed without Ctrl
// or Alt (or with both: AltGr) gives its code page 437 byte. A key with
// Meta gives none (Cmd+C, Cmd+R are the browser's), nor do the chords that
// paste (IsPaste).
std::optional<PcKey> PcKeyOf(const KeyEvent& event);

// Ctrl+V, Shift+Insert and Cmd+V: the page pastes the clipboard's text,
// which reaches the PC as typed characters.
bool IsPaste(const KeyEvent& event);

// Ctrl-Break: Ctrl+C gives 3 and the C key's scan code; Ctrl+Pause gives
// the BIOS's 0, 0.
inline bool IsBreak(PcKey key) {
  return key.ascii == 3 || (key.ascii == 0 && key.scan == 0);
}

// The page's copy: the table, the scan codes and code page 437 as
// JavaScript constants KEYS, SCANS and CP437.
std::string PageKeyScript();

}  // namespace platform::web
