#include "devices/terminal/terminal_writer.h"

#include <utility>
#include <vector>

#include "pc/cp437.h"
#include "pc/view.h"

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
  if (IsBlankCharacter(character)) return ' ';
  if (character >= 0x20 && character < 0x7F) return static_cast<char>(character);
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
    default:
      // The other line and corner characters (0xB4-0xDA) meet as a plus.
      return character >= 0xB4 && character <= 0xDA ? '+' : '?';
  }
}

}  // namespace

const std::string& TerminalWriter::Cache::operator()(int key) {
  auto made = made_.find(key);
  if (made == made_.end()) made = made_.emplace(key, make_ ? make_(key) : std::string()).first;
  return made->second;
}

namespace {

// A cursor move's parameters as one key: row and column each under 256.
constexpr int kPlaceKey = 256;

std::function<std::string(int)> ByPlace(const std::function<std::string(int, int)>& moveTo) {
  if (!moveTo) return nullptr;
  return [moveTo](int place) { return moveTo(place / kPlaceKey, place % kPlaceKey); };
}

}  // namespace

TerminalWriter::TerminalWriter(TerminalStrings strings, ColorDepth depth)
    : strings_(std::move(strings)),
      depth_(depth),
      moveTo_(ByPlace(strings_.moveTo)),
      moveToColumn_(strings_.moveToColumn),
      moveRight_(strings_.moveRight),
      moveLeft_(strings_.moveLeft),
      foreground_(strings_.foreground),
      background_(strings_.background),
      blank_(LookOf(' ', 0x07, depth)) {
  for (int character = 0; character < 256; ++character) {
    std::string bytes;
    if (strings_.unicode) {
      AppendUtf8(bytes, GlyphOf(static_cast<uint8_t>(character)));
    } else {
      bytes += AsciiStandIn(static_cast<uint8_t>(character));
    }
    Glyph& glyph = glyphs_[character];
    glyph.size = static_cast<uint8_t>(bytes.size() < sizeof glyph.bytes ? bytes.size() : 3);
    bytes.copy(glyph.bytes, glyph.size);
  }
  out_.reserve(4096);
}

const CellLook& TerminalWriter::LookAt(uint8_t character, uint8_t attribute) {
  const uint32_t key = static_cast<uint32_t>(character) << 8 | attribute;
  KnownLook& known = looks_[(character + attribute * 41u) & 0xFF];
  if (known.key != key) {
    known.key = key;
    known.look = LookOf(character, attribute, depth_);
  }
  return known.look;
}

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
  // A blank shows no foreground; every cell shows its background.
  if (look.character != ' ' && look.foreground >= 0 && style_.foreground != look.foreground) {
    out += foreground_(look.foreground);
    style_.foreground = look.foreground;
  }
  if (look.background >= 0 && style_.background != look.background) {
    out += background_(look.background);
    style_.background = look.background;
  }
}

size_t TerminalWriter::RewriteCost(int row, int column, size_t limit) const {
  size_t cost = 0;
  for (int at = column_; at < column && cost < limit; ++at) {
    const CellLook& cell = shown_[row * kScreenColumns + at];
    if (cell.character == 0 || !SameAttributes(cell, style_) ||
        cell.background != style_.background ||
        (cell.character != ' ' && cell.foreground != style_.foreground)) {
      return 0;
    }
    cost += glyphs_[cell.character].size;
  }
  return cost;
}

void TerminalWriter::MoveTo(int row, int column) {
  if (row_ == row && column_ == column) return;
  // A move is a string sent once, then maybe another sent a number of times.
  struct Move {
    const std::string* once = nullptr;
    const std::string* repeated = nullptr;
    int times = 0;
    size_t Size() const {
      return (once ? once->size() : 0) + (repeated ? repeated->size() * times : 0);
    }
  };
  Move best{&moveTo_(row * kPlaceKey + column)};
  auto consider = [&best](const Move& move) {
    const bool usable = (move.once == nullptr || !move.once->empty()) &&
                        (move.repeated == nullptr || !move.repeated->empty());
    if (usable && move.Size() < best.Size()) best = move;
  };
  // Right by count: by the counted move, or one cell at a time.
  auto right = [&](const std::string* before, int count) {
    if (count == 0) return consider({before});
    if (moveRight_.Offered()) {
      if (before) {
        // Both strings sent once: the counted move stands as the repeated one.
        consider({before, &moveRight_(count), 1});
      } else {
        consider({&moveRight_(count)});
      }
    }
    consider({before, &strings_.right, count});
  };
  if (row_ == row) {
    if (moveToColumn_.Offered()) consider({&moveToColumn_(column)});
    const int distance = column - column_;
    if (distance > 0) {
      right(nullptr, distance);
      const size_t move = best.Size();
      const size_t rewrite = RewriteCost(row, column, move);
      if (rewrite > 0 && rewrite < move) {
        // The cells in between are sent again as they stand: fewer bytes.
        for (int at = column_; at < column; ++at) {
          AppendGlyph(out_, shown_[row * kScreenColumns + at].character);
        }
        column_ = column;
        return;
      }
    } else {
      consider({nullptr, &strings_.left, -distance});
      if (moveLeft_.Offered()) consider({&moveLeft_(-distance)});
      if (!strings_.carriageReturn.empty()) right(&strings_.carriageReturn, column);
    }
  }
  if (best.once) out_ += *best.once;
  for (int time = 0; best.repeated && time < best.times; ++time) out_ += *best.repeated;
  row_ = row;
  column_ = column;
}

void TerminalWriter::Put(int row, int column, const CellLook& look) {
  MoveTo(row, column);
  Style(out_, look);
  AppendGlyph(out_, look.character);
  shown_[row * kScreenColumns + column] = look;
  // After the last column the cursor waits to wrap: take it as unknown.
  if (++column_ >= width_) row_ = column_ = -1;
}

const std::string& TerminalWriter::Frame(const uint8_t* textMemory, int cursorColumn, int cursorRow,
                                         bool cursorHidden, int width, int height, bool everything,
                                         const ChangedColumns* changed) {
  out_.clear();
  if (cursorHidden && cursorShown_ != 0) {
    out_ += strings_.hideCursor;
    cursorShown_ = 0;
  }
  const bool full = everything || !known_ || width != width_ || height != height_;
  if (full) {
    width_ = width;
    height_ = height;
    out_ += strings_.reset;
    style_ = CellLook{};
    styleKnown_ = true;
    if (blank_.background >= 0) {
      out_ += background_(blank_.background);
      style_.background = blank_.background;
    }
    // With the background painted by the clear, blank cells need no sending.
    out_ += strings_.clear;
    row_ = column_ = 0;
    shown_.fill(strings_.backgroundErase ? blank_ : Unknown());
    known_ = true;
  }
  const int rows = height < kScreenRows ? height : kScreenRows;
  const int columns = width < kScreenColumns ? width : kScreenColumns;
  for (int row = 0; row < rows; ++row) {
    int first = 0, end = columns;
    if (changed != nullptr && !full) {
      first = changed[row].first;
      end = changed[row].end < columns ? changed[row].end : columns;
    }
    for (int column = first; column < end; ++column) {
      const int cell = row * kScreenColumns + column;
      const uint8_t character = textMemory[cell * 2], attribute = textMemory[cell * 2 + 1];
      if (!full && shownMemory_[cell * 2] == character && shownMemory_[cell * 2 + 1] == attribute) {
        continue;
      }
      shownMemory_[cell * 2] = character;
      shownMemory_[cell * 2 + 1] = attribute;
      const CellLook& look = LookAt(character, attribute);
      if (look == shown_[cell]) continue;
      // Writing there would scroll a terminal that wraps at once.
      if (!strings_.delayedWrap && row == height - 1 && column == width - 1) continue;
      Put(row, column, look);
    }
  }
  if (!cursorHidden) {
    if (cursorRow < rows && cursorColumn < columns) MoveTo(cursorRow, cursorColumn);
    if (cursorShown_ != 1) {
      out_ += strings_.showCursor;
      cursorShown_ = 1;
    }
  }
  return out_;
}

std::string TerminalWriter::Transcript(const uint8_t* textMemory, int cursorColumn, int cursorRow) {
  std::string out;
  const std::vector<int> lengths = TranscriptRowLengths(textMemory, cursorColumn, cursorRow);
  for (int row = 0; row < static_cast<int>(lengths.size()); ++row) {
    styleKnown_ = false;
    for (int column = 0; column < lengths[row]; ++column) {
      const int cell = row * kScreenColumns + column;
      const CellLook look = LookOf(textMemory[cell * 2], textMemory[cell * 2 + 1], depth_);
      Style(out, look);
      AppendGlyph(out, look.character);
    }
    out += strings_.reset + "\r\n";
  }
  styleKnown_ = false;
  return out;
}

}  // namespace platform
