// Sends the text screen to a terminal: only the cells whose look changed,
// with the fewest moves and colour changes it can, in one write per frame.
// It knows the terminal only by its capability strings, so that what it
// sends can be checked without one.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "devices/terminal/terminal_look.h"
#include "pc/text_memory.h"

namespace platform {

struct TerminalStrings {
  std::function<std::string(int row, int column)> moveTo;  // 0-based
  std::function<std::string(int color)> foreground;
  std::function<std::string(int color)> background;
  std::string reset;  // all attributes and colours off
  std::string bold, dim, reverse, blink;
  std::string clear;  // the whole screen, in the current background, cursor home
  std::string hideCursor, showCursor;
  // Whether writing the last column leaves the cursor there until the next
  // character (xterm's "xenl"); without it the bottom-right cell scrolls.
  bool delayedWrap = true;
  // Whether a clear paints the current background ("bce"); else blank cells
  // must be drawn one by one.
  bool backgroundErase = true;
  bool unicode = true;  // UTF-8 glyphs; else plain ASCII stand-ins
  // Shorter moves along a row, where the terminal has them (empty or unset
  // when it has not): to a column (0-based), right or left by a count, one
  // cell right or left, and to the row's first column.
  std::function<std::string(int column)> moveToColumn;
  std::function<std::string(int count)> moveRight, moveLeft;
  std::string right, left, carriageReturn;
  // Moves between rows, where the terminal has them: to a row (0-based)
  // keeping the column, down or up by a count, one row down or up, to the
  // top-left cell, and to the next row's first column.
  std::function<std::string(int row)> moveToRow;
  std::function<std::string(int count)> moveDown, moveUp;
  std::string down, up, home, newLine;
  // Whether the attribute and colour strings that are each one SGR
  // sequence (CSI ... m) may be sent as one with all their parameters: a
  // terminal whose setaf and setab are such sequences reads SGR's
  // parameters one after another.
  bool combinedSgr = false;
  // What writes the character just written count more times (REP), and
  // what blanks count cells from the cursor in the current background
  // without moving it (ECH); unset where the terminal lacks them.
  std::function<std::string(int count)> repeat;
  std::function<std::string(int count)> erase;
};

class TerminalWriter {
 public:
  explicit TerminalWriter(TerminalStrings strings, ColorDepth depth);

  // What to send to bring the terminal from what it shows to the text
  // memory and cursor now. The terminal is width x height; the screen is
  // drawn at its top-left, clipped. everything: the terminal's contents are
  // unknown (the first frame, after a resize or a resume), so clear and
  // draw it all. changed, when given, holds the only columns of each row
  // that may differ from the last frame. The bytes stay valid until the
  // next call.
  const std::string& Frame(const uint8_t* textMemory, int cursorColumn, int cursorRow,
                           bool cursorHidden, int width, int height, bool everything,
                           const ChangedColumns* changed = nullptr);

  // The screen as lines to leave on the terminal's normal screen: the rows
  // and cells TranscriptRowLengths (pc/view.h) keeps, in their colours, each
  // row ended by CR LF and the colours reset.
  std::string Transcript(const uint8_t* textMemory, int cursorColumn, int cursorRow);

 private:
  // A capability's results, each worked out once: terminfo's parameter
  // strings are slow to expand, and a frame needs the same few again.
  // Each frame asks for a few dozen of them after a sleep of 60 ms, so
  // the keys it meets (rows, columns, counts, colours, places on the
  // screen: all small) find theirs in one index, not by a hash.
  class Cache {
   public:
    explicit Cache(std::function<std::string(int)> make) : make_(std::move(make)) {}
    bool Offered() const { return static_cast<bool>(make_); }
    const std::string& operator()(int key) {
      if (key >= 0 && static_cast<size_t>(key) < index_.size() && index_[key] != nullptr)
        return *index_[key];
      return Make(key);
    }

   private:
    static constexpr int kIndexed = 2048;
    const std::string& Make(int key);
    std::function<std::string(int)> make_;
    std::deque<std::string> made_;  // its strings stay where they are as it grows
    std::vector<const std::string*> index_;
    std::unordered_map<int, const std::string*> others_;
  };
  // The cheapest move from one place to another, worked out once for each
  // pair met lately: the shimmer makes the same few moves again and again.
  struct KnownMove {
    uint32_t key = ~0u;
    size_t size = 0;  // ~0 when no move the terminal has gets there
    std::string bytes;
  };
  const KnownMove& BestMove(int row, int column);
  struct Glyph {
    char bytes[3];
    uint8_t size;
  };

  // Writes cells of one look from row, column: the first changed ones one
  // by one, or all count of them by REP or ECH where the terminal has them
  // and that is shorter. more: something is written after them on the same
  // row. How many cells it wrote.
  int Put(int row, int column, const CellLook& look, int count, int changed, bool more);
  void MoveTo(int row, int column);
  // The bytes of writing the cells from the cursor to column again as they
  // stand, in the current style, instead of moving: 0 when they cannot be,
  // limit or more when it costs that much.
  size_t RewriteCost(int row, int column, size_t limit) const;
  void Style(std::string& out, const CellLook& look);
  // Appends the strings of one change of style, those that are SGR
  // sequences sent as one where the terminal takes that.
  void AppendStyle(std::string& out, const std::string* const* parts, size_t count) const;
  void AppendGlyph(std::string& out, uint8_t character) const {
    const Glyph& glyph = glyphs_[character];
    out.append(glyph.bytes, glyph.size);
  }

  // LookOf for a cell, remembered: a frame asks for the same few
  // characters in the same few attributes again and again.
  const CellLook& LookAt(uint8_t character, uint8_t attribute);
  struct KnownLook {
    uint32_t key = ~0u;  // character << 8 | attribute; none yet
    CellLook look{};
  };

  TerminalStrings strings_;
  ColorDepth depth_;
  std::array<KnownLook, 256> looks_{};
  Cache moveTo_, moveToColumn_, moveRight_, moveLeft_, moveToRow_, moveDown_, moveUp_;
  Cache foreground_, background_, repeat_, erase_;
  std::array<KnownMove, 64> moves_{};
  std::array<CellLook, kScreenColumns> rowLooks_{};
  std::array<bool, kScreenColumns> rowChanged_{};
  std::array<Glyph, 256> glyphs_;
  CellLook blank_;
  std::string out_;
  std::array<CellLook, kScreenColumns * kScreenRows> shown_{};
  std::array<uint8_t, kTextMemorySize> shownMemory_{};
  bool known_ = false;
  CellLook style_{};  // the attributes and colours the terminal writes with now
  bool styleKnown_ = false;
  int row_ = -1, column_ = -1;  // the terminal's cursor; -1 when not known
  int width_ = 0, height_ = 0;
  int cursorShown_ = -1;
};

}  // namespace platform
