/*
 * Turns the text memory into the bytes that take a terminal from what it shows now to what it
 * should show. Frame skips cells whose bytes or look are unchanged and hands the rest to Put,
 * which moves, sets the style and writes the glyph. The position, style and cell records stand for
 * the terminal's real state, so each returned string must be sent whole and in order, with nothing
 * else writing in between. Transcript shares the styling but writes plain lines, without cursor
 * moves.
 */
#include "platform/terminal_writer.h"

#include <utility>

#include "platform/cp437.h"

namespace platform {
namespace {

bool SameAttributes(const CellLook& a, const CellLook& b) {
  return a.bold == b.bold && a.dim == b.dim && a.reverse == b.reverse && a.blink == b.blink;
}

// Never a look of a real cell: what the writer does not know the terminal shows.
CellLook Unknown() {
  CellLook look;
  look.character = 0;
  return look;
}

// For a terminal without Unicode: the nearest plain ASCII.
char AsciiStandIn(uint8_t character) {
  if (character >= 0x20 && character < 0x7F) return static_cast<char>(character);
  // 0xBA, 0xC4 and 0xCD lie within the range of the default's plus, so they must be matched here
  // first.
  switch (character) {
    case 0xB3:
    case 0xBA:
      return '|';
    case 0xC4:
    case 0xCD:
      return '-';
    case 0xB0:
    case 0xB1:
    case 0xB2:
      return ':';
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xFE:
      return '#';
    case 0x1E:
    case 0x18:
      return '^';
    case 0x1F:
    case 0x19:
      return 'v';
    case 0x10:
    case 0x1A:
      return '>';
    case 0x11:
    case 0x1B:
      return '<';
    case 0x00:
    case 0xFF:
      return ' ';
    default:
      // The other line and corner characters (0xB4-0xDA) meet as a plus.
      return character >= 0xB4 && character <= 0xDA ? '+' : '?';
  }
}

}  // namespace

TerminalWriter::TerminalWriter(TerminalStrings strings, ColorDepth depth)
    : strings_(std::move(strings)), depth_(depth) {}

std::string TerminalWriter::Glyph(uint8_t character) const {
  std::string out;
  if (strings_.unicode) {
    AppendUtf8(out, GlyphOf(character));
  } else {
    out += AsciiStandIn(character);
  }
  return out;
}

// Sends only what differs from the style in force. No string switches a single attribute off, so
// any attribute change starts from a reset; that loses the colours too, which is why style_ is
// cleared with it and the colour tests below send them again.
void TerminalWriter::Style(std::string& out, const CellLook& look) {
  if (!styleKnown_ || !SameAttributes(style_, look)) {
    out += strings_.reset;
    style_ = CellLook{};
    if (look.bold) out += strings_.bold;
    if (look.dim) out += strings_.dim;
    if (look.reverse) out += strings_.reverse;
    if (look.blink) out += strings_.blink;
    style_.bold = look.bold, style_.dim = look.dim, style_.reverse = look.reverse;
    style_.blink = look.blink;
    styleKnown_ = true;
  }
  // A blank shows no foreground.
  if (look.character != ' ' && look.foreground >= 0 && style_.foreground != look.foreground) {
    out += strings_.foreground(look.foreground);
    // Recorded only when sent: a blank between two red letters leaves red in force, and the second
    // letter needs no colour string.
    style_.foreground = look.foreground;
  }
  // A negative colour number means that there is none to send.
  if (look.background >= 0 && style_.background != look.background) {
    out += strings_.background(look.background);
    style_.background = look.background;
  }
}

void TerminalWriter::MoveTo(std::string& out, int row, int column) {
  // After a write in the last column both are -1, which matches no cell, so the next move is
  // always sent in full.
  if (row_ == row && column_ == column) return;
  // A short gap of blanks that already look as they would in the current
  // style is cheaper to write over than to jump.
  int gap = column - column_;
  // From column 10 to 13 the gap is 3: three spaces replace a move string of four bytes or more.
  if (row_ == row && gap > 0 && gap <= 4 &&
      static_cast<size_t>(gap) < strings_.moveTo(row, column).size()) {
    bool blanks = true;
    for (int at = column_; at < column && blanks; ++at) {
      // The spaces really overwrite these cells, so each must already be a blank with the current
      // attributes and background. Then shown_ stays true without an update.
      const CellLook& cell = shown_[row * kScreenColumns + at];
      blanks = cell.character == ' ' && SameAttributes(cell, style_) &&
               cell.background == style_.background;
    }
    if (blanks) {
      out.append(static_cast<size_t>(gap), ' ');
      column_ = column;
      return;
    }
  }
  out += strings_.moveTo(row, column);
  row_ = row;
  column_ = column;
}

void TerminalWriter::Put(std::string& out, int row, int column, const CellLook& look) {
  // Moving comes before styling, so a short gap is filled in the style already in force, not in
  // this cell's.
  MoveTo(out, row, column);
  Style(out, look);
  out += Glyph(look.character);
  shown_[row * kScreenColumns + column] = look;
  // After the last column the cursor waits to wrap: take it as unknown.
  if (++column_ >= width_) row_ = column_ = -1;
}

std::string TerminalWriter::Frame(const uint8_t* textMemory, int cursorColumn, int cursorRow,
                                  bool cursorHidden, int width, int height, bool everything) {
  std::string out;
  // Hiding goes out before any cell is drawn, showing only after the last one, when the cursor is
  // back in its place.
  if (cursorHidden && cursorShown_ != 0) {
    out += strings_.hideCursor;
    cursorShown_ = 0;
  }
  const bool full = everything || !known_ || width != width_ || height != height_;
  if (full) {
    width_ = width;
    height_ = height;
    out += strings_.reset;
    style_ = CellLook{};
    styleKnown_ = true;
    const CellLook blank = LookOf(' ', 0x07, depth_);
    if (blank.background >= 0) {
      // Must precede the clear: a terminal with background erase fills the screen with the
      // background in force at that moment.
      out += strings_.background(blank.background);
      style_.background = blank.background;
    }
    // With the background painted by the clear, blank cells need no sending.
    out += strings_.clear;
    // The clear string also takes the cursor to the top left.
    row_ = column_ = 0;
    // Without background erase the cleared colour is not certain, so no cell counts as shown and
    // blanks are written out as well.
    shown_.fill(strings_.backgroundErase ? blank : Unknown());
    known_ = true;
  }
  const int rows = height < kScreenRows ? height : kScreenRows;
  const int columns = width < kScreenColumns ? width : kScreenColumns;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int cell = row * kScreenColumns + column;
      const uint8_t character = textMemory[cell * 2], attribute = textMemory[cell * 2 + 1];
      // Comparing the raw bytes spares working out the look of an unchanged cell. A full frame
      // ignores them, since the clear has wiped what they stood for.
      if (!full && shownMemory_[cell * 2] == character && shownMemory_[cell * 2 + 1] == attribute) {
        continue;
      }
      shownMemory_[cell * 2] = character;
      shownMemory_[cell * 2 + 1] = attribute;
      const CellLook look = LookOf(character, attribute, depth_);
      // Different bytes can look the same at this colour depth; then nothing is sent.
      if (look == shown_[cell]) continue;
      // Writing there would scroll a terminal that wraps at once.
      if (!strings_.delayedWrap && row == height - 1 && column == width - 1) continue;
      Put(out, row, column, look);
    }
  }
  if (!cursorHidden) {
    // On a terminal of 24 rows a cursor on row 24, counted from 0, gets no move.
    if (cursorRow < rows && cursorColumn < columns) MoveTo(out, cursorRow, cursorColumn);
    if (cursorShown_ != 1) {
      out += strings_.showCursor;
      cursorShown_ = 1;
    }
  }
  return out;
}

std::string TerminalWriter::Transcript(const uint8_t* textMemory, int cursorColumn, int cursorRow) {
  const CellLook blank = LookOf(' ', 0x07, depth_);
  auto look = [&](int column, int row) {
    const int cell = row * kScreenColumns + column;
    return LookOf(textMemory[cell * 2], textMemory[cell * 2 + 1], depth_);
  };
  // Compares looks, not bytes, so a trailing cell is cut when this colour depth draws it just like
  // a space of attribute 0x07.
  auto rowEnd = [&](int row) {
    int end = kScreenColumns;
    while (end > 0 && look(end - 1, row) == blank) --end;
    return end;
  };
  int lastRow = cursorColumn > 0 ? cursorRow : cursorRow - 1;
  for (int row = kScreenRows - 1; row > lastRow; --row) {
    // Raising lastRow to this row also ends the loop, at the lowest row that shows something.
    if (rowEnd(row) > 0) lastRow = row;
  }
  std::string out;
  for (int row = 0; row <= lastRow; ++row) {
    // The line before ended in a reset that style_ does not record; forgetting the style makes the
    // first cell send its own in full.
    styleKnown_ = false;
    const int end = rowEnd(row);
    for (int column = 0; column < end; ++column) {
      const CellLook cell = look(column, row);
      Style(out, cell);
      out += Glyph(cell.character);
    }
    // Sent for empty rows too, which keeps the line count. The reset comes before the line break
    // so that no background colour runs on into the next line.
    out += strings_.reset + "\r\n";
  }
  styleKnown_ = false;
  return out;
}

}  // namespace platform
