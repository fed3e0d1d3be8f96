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

const std::string& TerminalWriter::Cache::Make(int key) {
  if (key < 0 || key >= kIndexed) {
    if (auto known = others_.find(key); known != others_.end()) return *known->second;
  }
  made_.push_back(make_ ? make_(key) : std::string());
  const std::string* made = &made_.back();
  if (key >= 0 && key < kIndexed) {
    if (index_.size() <= static_cast<size_t>(key)) index_.resize(static_cast<size_t>(key) + 1);
    index_[key] = made;
  } else {
    others_.emplace(key, made);
  }
  return *made;
}

namespace {

// A cursor move's parameters as one key: the place on the screen, which
// the writer never moves beyond.
constexpr int kPlaceKey = kScreenColumns;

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
      moveToRow_(strings_.moveToRow),
      moveDown_(strings_.moveDown),
      moveUp_(strings_.moveUp),
      foreground_(strings_.foreground),
      background_(strings_.background),
      repeat_(strings_.repeat),
      erase_(strings_.erase),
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

namespace {

// Where the parameters of a string that ends in an SGR sequence (CSI
// digits and semicolons m) begin: npos when it does not end in one.
size_t SgrParameters(const std::string& part) {
  if (part.size() < 3 || part.back() != 'm') return std::string::npos;
  const size_t csi = part.rfind("\x1b[");
  if (csi == std::string::npos) return std::string::npos;
  for (size_t at = csi + 2; at + 1 < part.size(); ++at) {
    if ((part[at] < '0' || part[at] > '9') && part[at] != ';') return std::string::npos;
  }
  return csi + 2;
}

}  // namespace

void TerminalWriter::AppendStyle(std::string& out, const std::string* const* parts,
                                 size_t count) const {
  if (!strings_.combinedSgr) {
    for (size_t part = 0; part < count; ++part) out += *parts[part];
    return;
  }
  // An SGR sequence begun and not yet ended; whether its parameters so far
  // are the empty one, which means 0.
  bool open = false, empty = false;
  for (size_t index = 0; index < count; ++index) {
    const std::string& part = *parts[index];
    const size_t parameters = SgrParameters(part);
    if (parameters == std::string::npos) {
      if (open) out += 'm', open = false;
      out += part;
      continue;
    }
    if (parameters > 2) {
      if (open) out += 'm', open = false;
      out.append(part, 0, parameters - 2);
    }
    const size_t length = part.size() - 1 - parameters;
    if (!open) {
      out += "\x1b[";
      open = true;
      empty = length == 0;
      out.append(part, parameters, length);
      continue;
    }
    if (empty) out += '0';
    out += ';';
    if (length == 0) {
      out += '0';
    } else {
      out.append(part, parameters, length);
    }
    empty = false;
  }
  if (open) out += 'm';
}

void TerminalWriter::Style(std::string& out, const CellLook& look) {
  const std::string* parts[7];
  size_t count = 0;
  if (!styleKnown_ || !SameAttributes(style_, look)) {
    parts[count++] = &strings_.reset;
    style_ = CellLook{};
    if (look.bold) parts[count++] = &strings_.bold;
    if (look.dim) parts[count++] = &strings_.dim;
    if (look.reverse) parts[count++] = &strings_.reverse;
    if (look.blink) parts[count++] = &strings_.blink;
    style_.bold = look.bold, style_.dim = look.dim, style_.reverse = look.reverse;
    style_.blink = look.blink;
    styleKnown_ = true;
  }
  // A blank shows no foreground; every cell shows its background.
  if (look.character != ' ' && look.foreground >= 0 && style_.foreground != look.foreground) {
    parts[count++] = &foreground_(look.foreground);
    style_.foreground = look.foreground;
  }
  if (look.background >= 0 && style_.background != look.background) {
    parts[count++] = &background_(look.background);
    style_.background = look.background;
  }
  AppendStyle(out, parts, count);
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

namespace {

// A move: up to three strings, each sent a number of times (a string the
// terminal lacks makes the move unusable).
class Move {
 public:
  void Add(const std::string& text, int times = 1) {
    if (times <= 0) return;
    if (text.empty()) usable_ = false;
    parts_[count_++] = {&text, times};
    size_ += text.size() * static_cast<size_t>(times);
  }
  bool Usable() const { return usable_; }
  size_t Size() const { return usable_ ? size_ : ~size_t{0}; }
  void AppendTo(std::string& out) const {
    for (int part = 0; part < count_; ++part) {
      for (int time = 0; time < parts_[part].times; ++time) out += *parts_[part].text;
    }
  }

 private:
  struct Part {
    const std::string* text;
    int times;
  };
  Part parts_[3]{};
  int count_ = 0;
  size_t size_ = 0;
  bool usable_ = true;
};

}  // namespace

void TerminalWriter::MoveTo(int row, int column) {
  if (row_ == row && column_ == column) return;
  const KnownMove& best = BestMove(row, column);
  if (row_ == row && column > column_) {
    const size_t rewrite = RewriteCost(row, column, best.size);
    if (rewrite > 0 && rewrite < best.size) {
      // The cells in between are sent again as they stand: fewer bytes.
      for (int at = column_; at < column; ++at) {
        AppendGlyph(out_, shown_[row * kScreenColumns + at].character);
      }
      column_ = column;
      return;
    }
  }
  out_ += best.bytes;
  row_ = row;
  column_ = column;
}

const TerminalWriter::KnownMove& TerminalWriter::BestMove(int row, int column) {
  // The cursor's row and column from -1 (not known) to one past the
  // screen's last column (a wider terminal does not wrap there).
  const uint32_t key = ((static_cast<uint32_t>(row_ + 1) * (kScreenColumns + 2) +
                         static_cast<uint32_t>(column_ + 1)) *
                            kScreenRows +
                        static_cast<uint32_t>(row)) *
                           kScreenColumns +
                       static_cast<uint32_t>(column);
  KnownMove& known = moves_[(key * 2654435761u) >> 26];
  if (known.key == key) return known;
  Move best;
  best.Add(moveTo_(row * kPlaceKey + column));
  auto consider = [&best](const Move& move) {
    if (move.Size() < best.Size()) best = move;
  };
  // From a place reached by `first` (empty: where the cursor is), along the
  // column to the row, then along the row to the column.
  auto from = [&](const std::string* first, int fromRow, int fromColumn) {
    Move start;
    if (first) start.Add(*first);
    if (!start.Usable()) return;
    // The shortest way along the column; then the same along the row.
    Move down = start;
    if (fromRow != row) {
      bool found = false;
      auto better = [&](const std::string& text, int times) {
        Move candidate = start;
        candidate.Add(text, times);
        if (candidate.Usable() && (!found || candidate.Size() < down.Size())) {
          down = candidate;
          found = true;
        }
      };
      if (moveToRow_.Offered()) better(moveToRow_(row), 1);
      const int distance = row - fromRow;
      if (distance > 0) {
        if (moveDown_.Offered()) better(moveDown_(distance), 1);
        better(strings_.down, distance);
      } else {
        if (moveUp_.Offered()) better(moveUp_(-distance), 1);
        better(strings_.up, -distance);
      }
      if (!found) return;
    }
    if (fromColumn == column) return consider(down);
    auto along = [&](const std::string& text, int times) {
      Move candidate = down;
      candidate.Add(text, times);
      consider(candidate);
    };
    if (moveToColumn_.Offered()) along(moveToColumn_(column), 1);
    const int distance = column - fromColumn;
    if (distance > 0) {
      if (moveRight_.Offered()) along(moveRight_(distance), 1);
      along(strings_.right, distance);
    } else {
      if (moveLeft_.Offered()) along(moveLeft_(-distance), 1);
      along(strings_.left, -distance);
    }
  };
  if (row_ >= 0) {
    from(nullptr, row_, column_);
    if (column_ != 0 && !strings_.carriageReturn.empty()) {
      from(&strings_.carriageReturn, row_, 0);
    }
    if (row > row_ && !strings_.newLine.empty()) from(&strings_.newLine, row_ + 1, 0);
  }
  if (!strings_.home.empty() && (row_ != 0 || column_ != 0)) from(&strings_.home, 0, 0);
  known.key = key;
  known.size = best.Size();
  known.bytes.clear();
  best.AppendTo(known.bytes);
  return known;
}

int TerminalWriter::Put(int row, int column, const CellLook& look, int count, int changed,
                        bool more) {
  MoveTo(row, column);
  Style(out_, look);
  const Glyph& glyph = glyphs_[look.character];
  const size_t plain = glyph.size * static_cast<size_t>(count);
  const std::string* repeat = nullptr;
  // The entry's REP carries its character as one byte: a UTF-8 glyph is
  // not one it can name, and tmux, for one, repeats only plain ASCII.
  if (count > 1 && glyph.size == 1 && repeat_.Offered()) {
    const std::string& bytes = repeat_(count - 1);
    if (!bytes.empty() && glyph.size + bytes.size() < plain) repeat = &bytes;
  }
  // ECH leaves the cursor where it was: what comes after on the row is a
  // move away.
  if (look.character == ' ' && erase_.Offered() && strings_.backgroundErase &&
      look.background >= 0 && !look.reverse) {
    const std::string& bytes = erase_(count);
    size_t after = 0;
    if (more) {
      after = ~size_t{0};
      if (moveRight_.Offered()) after = moveRight_(count).size();
      if (moveToColumn_.Offered()) after = std::min(after, moveToColumn_(column + count).size());
    }
    const size_t other = repeat ? glyph.size + repeat->size() : plain;
    if (!bytes.empty() && after != ~size_t{0} && bytes.size() + after < other) {
      out_ += bytes;
      for (int at = 0; at < count; ++at) shown_[row * kScreenColumns + column + at] = look;
      return count;
    }
  }
  if (repeat) {
    out_.append(glyph.bytes, glyph.size);
    out_ += *repeat;
  } else {
    // Cells between that show this look already are the next move's to
    // jump or write again.
    count = changed;
    for (int at = 0; at < count; ++at) out_.append(glyph.bytes, glyph.size);
  }
  for (int at = 0; at < count; ++at) shown_[row * kScreenColumns + column + at] = look;
  column_ += count;
  // After the last column the cursor waits to wrap: take it as unknown.
  if (column_ >= width_) row_ = column_ = -1;
  return count;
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
    const std::string* parts[2] = {&strings_.reset};
    style_ = CellLook{};
    styleKnown_ = true;
    if (blank_.background >= 0) {
      parts[1] = &background_(blank_.background);
      style_.background = blank_.background;
    }
    AppendStyle(out_, parts, blank_.background >= 0 ? 2 : 1);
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
      rowChanged_[column] = false;
      if (!full && shownMemory_[cell * 2] == character && shownMemory_[cell * 2 + 1] == attribute) {
        rowLooks_[column] = shown_[cell];
        continue;
      }
      shownMemory_[cell * 2] = character;
      shownMemory_[cell * 2 + 1] = attribute;
      rowLooks_[column] = LookAt(character, attribute);
      // Writing there would scroll a terminal that wraps at once.
      if (!strings_.delayedWrap && row == height - 1 && column == width - 1) {
        rowLooks_[column] = Unknown();
        continue;
      }
      rowChanged_[column] = !(rowLooks_[column] == shown_[cell]);
    }
    // Cells of one look are written together: REP and ECH take a run.
    int last = end - 1;
    while (last >= first && !rowChanged_[last]) --last;
    for (int column = first; column <= last; ++column) {
      if (!rowChanged_[column]) continue;
      const CellLook& look = rowLooks_[column];
      int runEnd = column + 1, changedEnd = column + 1;
      while (runEnd <= last && rowLooks_[runEnd] == look) ++runEnd;
      while (!rowChanged_[runEnd - 1]) --runEnd;
      while (changedEnd < runEnd && rowChanged_[changedEnd]) ++changedEnd;
      column += Put(row, column, look, runEnd - column, changedEnd - column, runEnd <= last) - 1;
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
