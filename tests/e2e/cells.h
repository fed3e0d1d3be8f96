// Screens as cells, whichever emulator showed them, and what a PC cell must
// look like on a terminal of a given colour depth: the yardstick the terminal
// matrix, the second emulator and the X terminal share.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct Colour {
  enum Kind { Default, Ansi, Palette, Rgb } kind = Default;
  int value = 0;  // ANSI 0-15, a palette entry, or 0xRRGGBB
  bool operator==(const Colour&) const = default;
};

struct Cell {
  bool known = false;  // false past the end of a trimmed line
  std::string glyph = " ";
  Colour foreground, background;
  bool bold = false, dim = false, reverse = false, blink = false;
};

// Its glyph, colours and attributes, for messages.
std::string Describe(const Cell& cell);

// rows[row][column], 0-based.
using Cells = std::vector<std::vector<Cell>>;

// The cells of tmux's `capture-pane -p -e`: SGR carried from cell to cell and
// from line to line, trailing blanks left unknown.
Cells ParseCapture(const std::string& capture, int width, int height);

// The capabilities of a terminfo entry, strings decoded to their bytes.
struct Entry {
  std::string name;
  std::map<std::string, std::string> strings;
  std::map<std::string, int> numbers;
  std::vector<std::string> flags;
  bool Has(const std::string& capability) const;
  int Number(const std::string& capability, int otherwise = -1) const;
};
Entry ReadEntry(const std::string& name);

enum class Depth { Monochrome, Eight, Sixteen, Palette256, Direct };
const char* DepthName(Depth depth);

// The depth a run should draw in, from the entry and the environment.
Depth DepthFor(const Entry& entry, const std::string& colorterm, bool noColor);

// The PC's sixteen colours, 0xRRGGBB.
extern const uint32_t kPc[16];
// The nearest fixed entry of the 256-colour palette to each.
extern const int kPc256[16];
uint32_t PaletteRgb(int entry);

// What a cell of the given character and PC attribute looks like at depth;
// "" when observed shows it so, else what differs. A blank cell is judged by
// its background only. dim: whether the entry can show dim text.
std::string LookProblem(const Cell& observed, const std::string& glyph, uint8_t attribute,
                        Depth depth, bool dim);

// The menu picture's box and key legend, rows 14-18 (1-based): each cell's
// glyph and attribute. inside is true for the box's inside, columns 27-42 of
// rows 15-17, where the shimmering option is.
struct PictureCell {
  std::string glyph;
  uint8_t attribute;
  bool inside;
};
PictureCell MenuBoxCell(int column, int row);

// Every cell of rows 14-18 against the menu picture; the problems found.
std::vector<std::string> MenuBoxProblems(const Cells& cells, Depth depth, bool dim);

// A stored picture whose art is free: every cell shown in rows and columns
// (1-based, inclusive) must be one of glyphs in one of attributes.
std::vector<std::string> ArtProblems(const Cells& cells, int firstRow, int lastRow, int lastColumn,
                                     const std::string& glyphs,
                                     const std::vector<uint8_t>& attributes, Depth depth, bool dim);
// The menu picture's logo and the forms' header picture.
std::vector<std::string> LogoProblems(const Cells& cells, Depth depth, bool dim);
std::vector<std::string> HeaderProblems(const Cells& cells, Depth depth, bool dim);

// text at (column, row), 1-based, in PC attribute attribute; the problems.
std::vector<std::string> TextProblems(const Cells& cells, int column, int row,
                                      const std::string& text, uint8_t attribute, Depth depth,
                                      bool dim);

// Why the bytes sent to a terminal do not fit the entry: a "$<" padding left
// in, or a control character that is neither CR, LF, BS, Esc nor in one of
// the entry's own strings. "" when none.
std::string RawOutputProblem(const std::string& output, const Entry& entry);

// Problems one to a line, the first dozen, for a failure's message.
std::string Joined(const std::vector<std::string>& problems);

// The UTF-8 characters of text, one string each.
std::vector<std::string> Glyphs(const std::string& text);

}  // namespace e2e
