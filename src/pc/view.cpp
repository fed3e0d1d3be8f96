/*
 * Judges from character and attribute bytes what a reader would see, and fits that to a device
 * with fewer rows or to plain text. The blank tests build on one another, from character to
 * colours to background, and the row measures rest on the strictest. Only ShortScreenView carries
 * state from one call to the next.
 */
#include "pc/view.h"

#include <cstring>

namespace platform {
namespace {

const uint8_t* RowOf(const uint8_t* textMemory, int row) {
  return textMemory + row * kScreenColumns * 2;
}

int RowEnd(const uint8_t* textMemory, int row) {
  const uint8_t* cells = RowOf(textMemory, row);
  int end = kScreenColumns;
  while (end > 0 && IsBlankCell(cells[end * 2 - 2], cells[end * 2 - 1])) --end;
  return end;
}

}  // namespace

bool IsBlankCharacter(uint8_t character) {
  return character == 0x00 || character == ' ' || character == 0xFF;
}

// Bit 7 is left out of the background: 0x11 hides its character, 0x19 shows it, since 9 is not 1.
bool ShowsBackgroundOnly(uint8_t character, uint8_t attribute) {
  return IsBlankCharacter(character) || (attribute & 0x0F) == ((attribute >> 4) & 0x07);
}

// Spaces on a coloured background still count as content, so RowEnd keeps a coloured bar.
bool IsBlankCell(uint8_t character, uint8_t attribute) {
  return ShowsBackgroundOnly(character, attribute) && (attribute & 0x70) == 0;
}

bool RowShowsSomething(const uint8_t* textMemory, int row) {
  return RowEnd(textMemory, row) > 0;
}

std::string VisibleRowText(const uint8_t* textMemory, int row) {
  const uint8_t* cells = RowOf(textMemory, row);
  std::string text;
  for (int column = 0; column < kScreenColumns; ++column) {
    const uint8_t character = cells[column * 2];
    text +=
        ShowsBackgroundOnly(character, cells[column * 2 + 1]) ? ' ' : static_cast<char>(character);
  }
  // For a blank row npos + 1 wraps to 0 and the whole text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int AnsiColorOf(int pcColor) {
  // Swaps bits 0 and 2; bit 3 passes through, so 12 gives 1 | 8 = 9.
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[pcColor & 7] | (pcColor & 8);
}

// The bottom row wins when both edges changed; when neither did, the previous choice stands, so
// the view does not jump.
int ShortScreenView::FirstShownRow(const uint8_t* textMemory, int cursorRow, int deviceRows) {
  const uint8_t* first = RowOf(textMemory, 0);
  const uint8_t* last = RowOf(textMemory, kScreenRows - 1);
  if (deviceRows >= kScreenRows) {
    shown_ = 0;
  } else if (cursorRow == kScreenRows - 1 ||
             ((!known_ || std::memcmp(last, last_, kRowBytes) != 0) &&
              RowShowsSomething(textMemory, kScreenRows - 1))) {
    shown_ = 1;
  } else if (cursorRow == 0 || !known_ || std::memcmp(first, first_, kRowBytes) != 0) {
    shown_ = 0;
  }
  std::memcpy(first_, first, kRowBytes);
  std::memcpy(last_, last, kRowBytes);
  known_ = true;
  return shown_;
}

std::vector<int> TranscriptRowLengths(const uint8_t* textMemory, int cursorColumn, int cursorRow) {
  // At column 0 the cursor's row counts only if something shows there or below; a blank screen
  // with the cursor at the top left gives -1, hence no rows.
  int lastRow = cursorColumn > 0 ? cursorRow : cursorRow - 1;
  for (int row = kScreenRows - 1; row > lastRow; --row) {
    if (RowShowsSomething(textMemory, row)) lastRow = row;
  }
  std::vector<int> lengths;
  for (int row = 0; row <= lastRow; ++row) lengths.push_back(RowEnd(textMemory, row));
  return lengths;
}

}  // namespace platform
