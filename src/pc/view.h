// How the PC's text screen is shown on a screen that is not the PC's own:
// which cells look blank, which 24 of the 25 rows a smaller screen shows,
// what the closing screen leaves behind as lines of text, and the order of
// the colours. Every device asks here, so that none decides it on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/text_memory.h"

namespace platform {

// NUL, space and 0xFF: the characters whose glyphs in the PC's font are empty.
bool IsBlankCharacter(uint8_t character);

// Whether a cell shows its background alone: a blank character, or any
// character drawn in the background's own colour (blink has nothing to show
// then either).
bool ShowsBackgroundOnly(uint8_t character, uint8_t attribute);

// Whether a cell shows nothing at all: its background alone, and that black.
bool IsBlankCell(uint8_t character, uint8_t attribute);

// Whether a row (0-based) of the text memory shows anything.
bool RowShowsSomething(const uint8_t* textMemory, int row);

// The characters a row (0-based) shows, as a reader of the screen sees them:
// each cell that shows its background alone is a space (an option drawn
// black on black is not there), trailing spaces left out.
std::string VisibleRowText(const uint8_t* textMemory, int row);

// The ANSI colour number (0-15) of a PC colour (0-15): the PC counts blue,
// green, red from bit 0, ANSI red, green, blue; bit 3 is the light half on both.
int AnsiColorOf(int pcColor);

// The smallest screen that shows the PC's: every column, and 24 of its 25
// rows (as ShortScreenView says which). A smaller one is told so.
inline constexpr int kLeastColumns = kScreenColumns;
inline constexpr int kLeastRows = kScreenRows - 1;

inline bool ShowsThePcScreen(int width, int height) {
  return width >= kLeastColumns && height >= kLeastRows;
}

// Which rows a screen of fewer than 25 rows shows. A screen of 24 shows rows
// 1-24, or 2-25 while the cursor is on row 25 or new text came there; it
// goes back to 1-24 when the cursor or new text comes to row 1, and
// otherwise stays as it was, so that a form does not jump up and down with
// every frame. One per device, asked once per frame.
class ShortScreenView {
 public:
  // The text memory's row (0-based) shown on the device's first, for a
  // device of deviceRows rows; 0 when all 25 fit.
  int FirstShownRow(const uint8_t* textMemory, int cursorRow, int deviceRows);

 private:
  static constexpr int kRowBytes = kScreenColumns * 2;
  uint8_t first_[kRowBytes] = {};  // rows 1 and 25 as the last frame had them
  uint8_t last_[kRowBytes] = {};
  bool known_ = false;
  int shown_ = 0;
};

// The closing screen as lines to leave behind where the shell or the command
// prompt goes on: how many cells of each row from the first, down to the
// cursor's row or the last row that shows anything, whichever is lower.
// Trailing blank cells are left out; a row whose cursor is in its first
// column is the prompt's, not the screen's.
std::vector<int> TranscriptRowLengths(const uint8_t* textMemory, int cursorColumn, int cursorRow);

}  // namespace platform
