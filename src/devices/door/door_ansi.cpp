#include "devices/door/door_ansi.h"

#include <algorithm>

#include "pc/view.h"

namespace platform {
namespace {

char AnsiDigit(uint8_t pcColor) {
  return static_cast<char>('0' + AnsiColorOf(pcColor & 7));
}

constexpr AnsiLook kBlankOnBlack{' ', AnsiLook::kAny, 0, false};

// The few code page 437 pictures whose bytes a client would take as a
// control (bell, backspace, tab, line feed, form feed, carriage return,
// escape) go as a character that looks like them.
uint8_t ClientByte(uint8_t character) {
  switch (character) {
    case 0x07:
      return 0xF9;  // • as ∙
    case 0x08:
    case 0x0A:
      return 0xFE;  // ◘ and ◙ as ■
    case 0x09:
      return 'o';  // ○
    case 0x0C:
      return '+';  // ♀
    case 0x0D:
      return 0x0E;  // ♪ as ♫
    case 0x1B:
      return 0x11;  // ← as ◄
    default:
      return character;
  }
}

void AppendNumber(std::string& out, int number) {
  out += std::to_string(number);
}

}  // namespace

AnsiLook AnsiLookOf(uint8_t character, uint8_t attribute) {
  const uint8_t foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
  const bool blink = (attribute & 0x80) != 0;
  if (ShowsBackgroundOnly(character, attribute)) {
    return {' ', AnsiLook::kAny, background, false};
  }
  if (character == 0xDB) return {character, foreground, AnsiLook::kAny, blink};
  return {character, foreground, background, blink};
}

void AnsiBbsWriter::SetRows(int rows) {
  // The next frame draws afresh if the count differs from the last frame's:
  // a client resized back and forth between two frames costs nothing.
  rows_ = rows >= kScreenRows ? kScreenRows : kScreenRows - 1;
}

void AnsiBbsWriter::Style(State& state, std::string& out, const AnsiLook& look) const {
  const bool blank = look.foreground == AnsiLook::kAny;
  auto resolved = [&](uint8_t wanted, uint8_t current) {
    return wanted == AnsiLook::kAny ? current : wanted;
  };
  uint8_t foreground = resolved(look.foreground, state.foreground);
  bool blink = blank ? state.blink : look.blink;
  // Bold and blink end only with a reset of everything (ANSI.SYS knows no 22 or 25).
  const bool reset =
      !state.styleKnown || (state.foreground >= 8 && foreground < 8) || (state.blink && !blink);
  // At most "0;1;5;3x;4x".
  char parts[16];
  size_t length = 0;
  auto add = [&](char first, char second = '\0') {
    if (length > 0) parts[length++] = ';';
    parts[length++] = first;
    if (second != '\0') parts[length++] = second;
  };
  if (reset) {
    add('0');
    state.foreground = 7;
    state.background = 0;
    state.blink = false;
    state.styleKnown = true;
    foreground = resolved(look.foreground, state.foreground);
    if (blank) blink = false;
  }
  const uint8_t background = resolved(look.background, state.background);
  if (foreground >= 8 && state.foreground < 8) add('1');
  if (blink && !state.blink) add('5');
  if ((foreground & 7) != (state.foreground & 7)) add('3', AnsiDigit(foreground));
  if (background != state.background) add('4', AnsiDigit(background));
  state.foreground = foreground;
  state.background = background;
  state.blink = blink;
  if (length > 0) {
    out += "\x1b[";
    out.append(parts, length);
    out += 'm';
  }
}

void AnsiBbsWriter::MoveTo(State& state, std::string& out, int row, int column) const {
  if (state.row == row && state.column == column) return;
  std::string best = "\x1b[";
  if (row > 0 || column > 0) AppendNumber(best, row + 1);
  if (column > 0) {
    best += ';';
    AppendNumber(best, column + 1);
  }
  best += 'H';
  auto consider = [&](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  if (state.row == row && state.column >= 0 && column > state.column) {
    const int gap = column - state.column;
    consider(gap == 1 ? "\x1b[C" : "\x1b[" + std::to_string(gap) + "C");
    // Cells already showing what the current colours would draw are
    // cheaper written again than jumped over.
    std::string again;
    for (int at = state.column; at < column && gap <= 4; ++at) {
      const AnsiLook& cell = state.shown[row * kScreenColumns + at];
      const bool sameInk = cell.foreground == AnsiLook::kAny ||
                           (cell.foreground == state.foreground && cell.blink == state.blink);
      const bool samePaper =
          cell.background == AnsiLook::kAny || cell.background == state.background;
      if (!state.styleKnown || !sameInk || !samePaper || cell.character < 0x20) {
        again.clear();
        break;
      }
      again += static_cast<char>(ClientByte(cell.character));
    }
    if (!again.empty()) consider(again);
  }
  if (column == 0 && state.row >= 0 && row == state.row + 1) consider("\r\n");
  if (column == 0 && state.row == row) consider("\r");
  out += best;
  state.row = row;
  state.column = column;
}

std::string AnsiBbsWriter::Draw(State& state, const uint8_t* textMemory, int top, bool clear,
                                const ChangedColumns* changes) const {
  std::string out;
  if (clear) {
    // The clear paints the current background: black after the reset.
    out += "\x1b[0m\x1b[2J";
    state.foreground = 7;
    state.background = 0;
    state.blink = false;
    state.styleKnown = true;
    state.row = state.column = -1;
    state.shown.fill(kBlankOnBlack);
  }
  for (int row = 0; row < rows_; ++row) {
    const uint8_t* memoryRow = textMemory + (row + top) * kScreenColumns * 2;
    const bool some = !clear && changes != nullptr;
    const int first = some ? changes[row + top].first : 0;
    const int end = some ? std::min<int>(changes[row + top].end, kScreenColumns) : kScreenColumns;
    for (int column = first; column < end; ++column) {
      const AnsiLook look = AnsiLookOf(memoryRow[column * 2], memoryRow[column * 2 + 1]);
      AnsiLook& shown = state.shown[row * kScreenColumns + column];
      if (look == shown) continue;
      // Clients that wrap at once would scroll on the bottom-right cell.
      if (row == rows_ - 1 && column == kScreenColumns - 1) continue;
      MoveTo(state, out, row, column);
      Style(state, out, look);
      out += static_cast<char>(ClientByte(look.character));
      shown = look;
      // After the last column some clients wrap at once and some wait; the
      // pictures of the control bytes are left out by some (luit), so the
      // cursor may not have moved.
      if (++state.column == kScreenColumns || look.character < 0x20) state.row = state.column = -1;
    }
  }
  return out;
}

std::string AnsiBbsWriter::Frame(const uint8_t* textMemory, int cursorColumn, int cursorRow,
                                 bool cursorHidden, bool everything,
                                 const ChangedColumns* changes) {
  const int top = view_.FirstShownRow(textMemory, cursorRow, rows_);
  std::string out;
  noticeLast_ = false;
  if (cursorHidden && cursorShown_ != 0) {
    out += "\x1b[?25l";
    cursorShown_ = 0;
  }
  if (everything || !known_ || top != top_ || rows_ != framedRows_) {
    state_ = State{};
    out += Draw(state_, textMemory, top, true);
  } else {
    State changed = state_;
    std::string diff = Draw(changed, textMemory, top, false, changes);
    // Only a frame that changed much can be cheaper drawn afresh.
    State whole = state_;
    std::string fresh = diff.size() > 200 ? Draw(whole, textMemory, top, true) : std::string();
    if (!fresh.empty() && fresh.size() < diff.size()) {
      out += fresh;
      state_ = whole;
    } else {
      out += diff;
      state_ = changed;
    }
  }
  known_ = true;
  top_ = top;
  framedRows_ = rows_;
  if (!cursorHidden) {
    const int row = cursorRow - top;
    if (row >= 0 && row < rows_) MoveTo(state_, out, row, cursorColumn);
    if (cursorShown_ != 1) {
      out += "\x1b[?25h";
      cursorShown_ = 1;
    }
  }
  return out;
}

std::string AnsiBbsWriter::Notice(std::string_view text) {
  std::string out = "\x1b[0m\x1b[" + std::to_string(rows_) + "H\x1b[K";
  out += text;
  out += "\x1b[?25h";
  state_.styleKnown = false;
  state_.row = state_.column = -1;
  known_ = false;
  cursorShown_ = 1;
  noticeLast_ = true;
  return out;
}

std::string AnsiBbsWriter::Restore() {
  state_.styleKnown = false;
  cursorShown_ = 1;
  std::string out = noticeLast_ ? "\r\n" : "";
  noticeLast_ = false;
  return out.append("\x1b[0m\x1b[?25h");
}

}  // namespace platform
