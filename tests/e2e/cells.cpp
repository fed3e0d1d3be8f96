/*
 * Compares what a terminal shows with the picture the program should have drawn. ParseCapture
 * turns captured text and its colour sequences into a grid of cells, while ReadEntry and DepthFor
 * work out from the terminal's description how many colours to expect. The checks for the menu
 * box, the art and plain text all go through LookProblem, which translates a PC attribute to that
 * depth and returns an empty string when the cell fits. Rows and columns passed to the checks
 * count from 1, the grid's indexes from 0. RawOutputProblem stands apart and looks at the bytes
 * sent, not at cells.
 */
#include "cells.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tmux.h"

namespace e2e {

namespace {

// The pen that ParseCapture carries along: a sequence changes it, and the glyphs after it take a
// copy, across line ends too.
struct Style {
  Colour foreground, background;
  bool bold = false, dim = false, reverse = false, blink = false;
};

// Called with at on the 38 or 48, and leaves it on the last number used, so that the caller's ++at
// goes on to the next code. For 38;5;208 at moves from 0 to 2 and the result is palette 208; for
// 38;2;255;85;0 it moves to 4 and the value is 0xFF5500. With too few numbers at stays put and the
// default colour is returned.
Colour ExtendedColour(const std::vector<int>& params, size_t& at) {
  if (at + 1 < params.size() && params[at + 1] == 5 && at + 2 < params.size()) {
    Colour colour{Colour::Palette, params[at + 2]};
    at += 2;
    return colour;
  }
  if (at + 1 < params.size() && params[at + 1] == 2 && at + 4 < params.size()) {
    Colour colour{Colour::Rgb, params[at + 2] << 16 | params[at + 3] << 8 | params[at + 4]};
    at += 4;
    return colour;
  }
  return {};
}

void ApplySgr(Style& style, const std::string& text) {
  std::vector<int> params;
  std::string field;
  // The added semicolon closes the last field. An empty field counts as 0, so a bare ESC [ m
  // resets the style just as ESC [ 0 m does.
  for (char c : text + ";") {
    if (c == ';') {
      params.push_back(field.empty() ? 0 : std::atoi(field.c_str()));
      field.clear();
    } else {
      field += c;
    }
  }
  for (size_t at = 0; at < params.size(); ++at) {
    int p = params[at];
    if (p == 0)
      style = Style{};
    else if (p == 1)
      style.bold = true;
    else if (p == 2)
      style.dim = true;
    else if (p == 5)
      style.blink = true;
    else if (p == 7)
      style.reverse = true;
    else if (p == 22)
      style.bold = style.dim = false;
    else if (p == 25)
      style.blink = false;
    else if (p == 27)
      style.reverse = false;
    else if (p >= 30 && p <= 37)
      style.foreground = {Colour::Ansi, p - 30};
    else if (p >= 90 && p <= 97)
      style.foreground = {Colour::Ansi, p - 90 + 8};
    else if (p >= 40 && p <= 47)
      style.background = {Colour::Ansi, p - 40};
    else if (p >= 100 && p <= 107)
      style.background = {Colour::Ansi, p - 100 + 8};
    else if (p == 39)
      style.foreground = {};
    else if (p == 49)
      style.background = {};
    else if (p == 38)
      style.foreground = ExtendedColour(params, at);
    else if (p == 48)
      style.background = ExtendedColour(params, at);
  }
}

// The PC has blue in bit 0 and red in bit 2, ANSI the other way round, so the table swaps these
// two bits. Bit 3, the bright one, is kept: PC 12, light red, becomes 1 | 8 = 9.
int AnsiOf(int pc) {
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[pc & 7] | (pc & 8);
}

std::string Describe(const Colour& colour) {
  char text[32];
  switch (colour.kind) {
    case Colour::Default:
      return "default";
    case Colour::Ansi:
      snprintf(text, sizeof text, "ANSI %d", colour.value);
      break;
    case Colour::Palette:
      snprintf(text, sizeof text, "palette %d", colour.value);
      break;
    case Colour::Rgb:
      snprintf(text, sizeof text, "#%06X", colour.value);
      break;
  }
  return text;
}

bool Matches(const Colour& observed, const Colour& expected) {
  switch (expected.kind) {
    case Colour::Rgb: {
      if (observed.kind != Colour::Rgb) return false;
      // A direct-colour entry may send black as the faintest blue, since it
      // takes values below 8 as the theme's ANSI colours.
      for (int shift = 0; shift <= 16; shift += 8) {
        // Each channel may be off by up to 8: 0x000008 passes for black, 0x000009 does not.
        int a = (observed.value >> shift) & 0xFF, b = (expected.value >> shift) & 0xFF;
        if (std::abs(a - b) > 8) return false;
      }
      return true;
    }
    case Colour::Palette:
      // A palette colour may also be reported as its RGB value: entry 19 is matched by #0000AF.
      return observed == expected ||
             (observed.kind == Colour::Rgb &&
              static_cast<uint32_t>(observed.value) == PaletteRgb(expected.value));
    default:
      return observed == expected;
  }
}

// Takes a PC colour from 0 to 15, which indexes the tables unchecked. PC 12 becomes ANSI 1 with
// eight colours, ANSI 9 with sixteen, palette 203 or #FF5555. With eight colours the bright bit is
// lost here, and LookProblem expects bold in its place.
Colour ColourAt(int pc, Depth depth) {
  switch (depth) {
    case Depth::Monochrome:
      return {};
    case Depth::Eight:
      return {Colour::Ansi, AnsiOf(pc) & 7};
    case Depth::Sixteen:
      return {Colour::Ansi, AnsiOf(pc)};
    case Depth::Palette256:
      return {Colour::Palette, kPc256[pc]};
    case Depth::Direct:
      return {Colour::Rgb, static_cast<int>(kPc[pc])};
  }
  return {};
}

// Undoes the escapes in which infocmp prints a string capability, giving the bytes themselves.
std::string Decode(const std::string& value) {
  std::string bytes;
  for (size_t at = 0; at < value.size(); ++at) {
    char c = value[at];
    if (c == '^' && at + 1 < value.size()) {
      char next = value[++at];
      // The low five bits of the character give the control: ^[ is 0x5B & 0x1F = 0x1B, Esc. A ^ at
      // the very end of the value is kept as it is.
      bytes += next == '?' ? '\x7f' : static_cast<char>(next & 0x1F);
    } else if (c == '\\' && at + 1 < value.size()) {
      char next = value[++at];
      switch (next) {
        case 'E':
        case 'e':
          bytes += '\x1b';
          break;
        case 'n':
        case 'l':
          bytes += '\n';
          break;
        case 'r':
          bytes += '\r';
          break;
        case 't':
          bytes += '\t';
          break;
        case 'b':
          bytes += '\b';
          break;
        case 'f':
          bytes += '\f';
          break;
        case 's':
          bytes += ' ';
          break;
        default:
          // Up to three octal digits, starting with the one in next: \033 gives 27. The loop stops
          // one past the last digit, so at steps back for the outer ++at. A code of 0 becomes
          // 0x80, since terminfo strings end at a NUL and cannot hold one.
          if (next >= '0' && next <= '7') {
            int code = 0, digits = 0;
            while (digits < 3 && at < value.size() && value[at] >= '0' && value[at] <= '7') {
              code = code * 8 + (value[at++] - '0');
              ++digits;
            }
            --at;
            bytes += static_cast<char>(code == 0 ? 0x80 : code);
          } else {
            bytes += next;
          }
      }
    } else {
      bytes += c;
    }
  }
  return bytes;
}

}  // namespace

std::string Describe(const Cell& cell) {
  if (!cell.known) return "nothing";
  std::string text =
      "'" + cell.glyph + "' " + Describe(cell.foreground) + " on " + Describe(cell.background);
  if (cell.bold) text += " bold";
  if (cell.dim) text += " dim";
  if (cell.reverse) text += " reverse";
  if (cell.blink) text += " blink";
  return text;
}

// Indexed by PC colour, 0 to 15. Entry 6 is the PC's brown, with half the green of a dark yellow.
const uint32_t kPc[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// The nearest palette entries in the same order. All are 16 or above, because terminals let a
// theme redefine the first sixteen.
const int kPc256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

// Valid for entries 16 to 255: a 6 x 6 x 6 colour cube, then 24 greys from 232. Entry 130 is 114
// in the cube, levels 3, 1 and 0, so #AF5F00; entry 248 is the grey 8 + 160 = 168.
uint32_t PaletteRgb(int entry) {
  if (entry >= 232) {
    uint32_t grey = 8 + 10 * static_cast<uint32_t>(entry - 232);
    return grey << 16 | grey << 8 | grey;
  }
  static const uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  int cube = entry - 16;
  return kLevels[cube / 36] << 16 | kLevels[cube / 6 % 6] << 8 | kLevels[cube % 6];
}

std::string Joined(const std::vector<std::string>& problems) {
  std::string text;
  // A wrong screen can produce hundreds of problems, so twelve are listed and the rest counted:
  // fifteen end in "... 3 more".
  for (size_t i = 0; i < problems.size() && i < 12; ++i) text += "\n  " + problems[i];
  if (problems.size() > 12) text += "\n  ... " + std::to_string(problems.size() - 12) + " more";
  return text;
}

std::vector<std::string> Glyphs(const std::string& text) {
  std::vector<std::string> glyphs;
  for (size_t at = 0; at < text.size();) {
    unsigned char byte = text[at];
    // The first byte of a UTF-8 character tells its length. A stray continuation byte is taken as
    // a glyph of its own, so the loop still moves on.
    size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    glyphs.push_back(text.substr(at, length));
    at += length;
  }
  return glyphs;
}

Cells ParseCapture(const std::string& capture, int width, int height) {
  // Cells that the capture does not reach keep known false, which tells "nothing shown" from a
  // blank that was shown.
  Cells cells(height, std::vector<Cell>(width));
  Style style;
  int row = 0, column = 0;
  for (size_t at = 0; at < capture.size();) {
    unsigned char byte = capture[at];
    if (byte == 0x1B && at + 1 < capture.size() && capture[at + 1] == '[') {
      // A control sequence ends at its first byte from 0x40 to 0x7E. An m changes the style; other
      // sequences are skipped whole.
      size_t end = at + 2;
      while (end < capture.size() && (capture[end] < 0x40 || capture[end] > 0x7E)) ++end;
      if (end < capture.size() && capture[end] == 'm')
        ApplySgr(style, capture.substr(at + 2, end - at - 2));
      at = end + 1;
    } else if (byte == 0x1B) {
      at += 2;
    } else if (byte == '\n') {
      ++row, column = 0, ++at;
    } else {
      size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      // Glyphs outside the grid are dropped, but the column still counts on until the next line
      // break.
      if (row < height && column < width) {
        Cell& cell = cells[row][column];
        cell.known = true;
        cell.glyph = capture.substr(at, length);
        cell.foreground = style.foreground, cell.background = style.background;
        cell.bold = style.bold, cell.dim = style.dim;
        cell.reverse = style.reverse, cell.blink = style.blink;
      }
      ++column, at += length;
    }
  }
  return cells;
}

bool Entry::Has(const std::string& capability) const {
  return strings.count(capability) || numbers.count(capability) ||
         std::find(flags.begin(), flags.end(), capability) != flags.end();
}

int Entry::Number(const std::string& capability, int otherwise) const {
  auto found = numbers.find(capability);
  return found == numbers.end() ? otherwise : found->second;
}

// Reads one capability per line, each starting with a tab and ending in a comma; the header lines
// fail that test. If infocmp prints nothing, the entry holds just its name.
Entry ReadEntry(const std::string& name) {
  Entry entry;
  entry.name = name;
  std::istringstream lines(Shell("infocmp -1 -x " + Quoted(name) + " 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '\t' || line.back() != ',') continue;
    line = line.substr(1, line.size() - 2);
    size_t equals = line.find('='), hash = line.find('#');
    // Whichever of = and # comes first decides the kind, because a string's value may itself
    // contain a #.
    if (equals != std::string::npos && (hash == std::string::npos || equals < hash)) {
      entry.strings[line.substr(0, equals)] = Decode(line.substr(equals + 1));
    } else if (hash != std::string::npos) {
      // Base 0 lets stoi read both notations, so 256 and 0x100 give the same number.
      entry.numbers[line.substr(0, hash)] = std::stoi(line.substr(hash + 1), nullptr, 0);
    } else {
      entry.flags.push_back(line);
    }
  }
  return entry;
}

const char* DepthName(Depth depth) {
  static const char* kNames[] = {"monochrome", "8 colours", "16 colours", "256 colours",
                                 "24-bit colour"};
  // The depth is used as an index, so the names must stay in the order of the enum.
  return kNames[static_cast<int>(depth)];
}

// The order of the tests matters: noColor or fewer than 8 colours wins over colorterm, and
// colorterm wins over the entry's count. An entry with 256 colours is Direct when colorterm is
// "truecolor" and Palette256 otherwise.
Depth DepthFor(const Entry& entry, const std::string& colorterm, bool noColor) {
  int colors = entry.Number("colors", 0);
  if (noColor || colors < 8) return Depth::Monochrome;
  if (colorterm == "truecolor" || colorterm == "24bit") return Depth::Direct;
  if (colors >= 0x1000000) return Depth::Direct;
  if (colors >= 256) return Depth::Palette256;
  if (colors >= 16) return Depth::Sixteen;
  return Depth::Eight;
}

std::string LookProblem(const Cell& observed, const std::string& glyph, uint8_t attribute,
                        Depth depth, bool dim) {
  // The low four bits are the foreground and the next three the background; the top bit is
  // ignored. So 0x3B is colour 11 on colour 3.
  const int foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
  // A glyph in its own background colour cannot be seen, so it is expected as a space. A blank may
  // also be missing from the capture.
  const bool blank = glyph == " " || foreground == background;
  if (!observed.known) return blank ? "" : "nothing shown where " + glyph + " belongs";
  std::string problems;
  auto add = [&](const std::string& problem) {
    problems += (problems.empty() ? "" : ", ") + problem;
  };
  if (observed.glyph != (blank ? " " : glyph)) add("'" + observed.glyph + "' for '" + glyph + "'");
  Colour back = ColourAt(background, depth);
  if (!Matches(observed.background, back))
    add("background " + Describe(observed.background) + " for " + Describe(back));
  // Without colours, a background other than black is shown by reversing the cell.
  bool reverse = depth == Depth::Monochrome && background != 0;
  if (observed.reverse != reverse) add(reverse ? "not reversed" : "reversed");
  // The foreground, bold and dim of a blank cannot be seen and are not compared.
  if (blank) return problems;
  Colour fore = ColourAt(foreground, depth);
  if (!Matches(observed.foreground, fore))
    add("foreground " + Describe(observed.foreground) + " for " + Describe(fore));
  // Bold stands in for brightness where the depth has no bright colours. In monochrome it starts
  // at 9, since 8, dark grey, is to look fainter than normal text: dim if the caller says the
  // terminal can do that, plain otherwise.
  bool bold = depth == Depth::Eight        ? foreground >= 8
              : depth == Depth::Monochrome ? foreground >= 9
                                           : false;
  bool dimmed = depth == Depth::Monochrome && foreground == 8 && dim;
  if (observed.bold != bold) add(bold ? "not bold" : "bold");
  if (observed.dim != dimmed) add(dimmed ? "not dim" : "dim");
  if (observed.blink) add("blinking");
  return problems;
}

// The wanted cell for a screen position counted from 1. The attribute digits match the glyphs one
// for one, not the bytes: row 16, column 26 is offset 7 in "cursor │", the border with attribute
// 8. Positions outside the runs are blanks.
PictureCell MenuBoxCell(int column, int row) {
  // Each run: its first column, its glyphs and their attributes (hex digits).
  struct Run {
    int row, column;
    const char* glyphs;
    const char* attributes;
  };
  static const Run kRuns[] = {
      {14, 26, "┌────────────────┐", "888828828227277777"},
      {15, 11, "[▲]/[▼] move   │", "7878787772887778"},
      {15, 43, "│", "7"},
      {16, 19, "cursor │", "72888878"},
      {16, 43, "│", "7"},
      {17, 26, "│", "8"},
      {17, 43, "│", "7"},
      {18, 26, "└────────────────┘", "882882282222727772"},
  };
  bool inside = row >= 15 && row <= 17 && column >= 27 && column <= 42;
  for (const Run& run : kRuns) {
    std::vector<std::string> glyphs = Glyphs(run.glyphs);
    int offset = column - run.column;
    if (run.row == row && offset >= 0 && offset < static_cast<int>(glyphs.size())) {
      return {glyphs[offset],
              static_cast<uint8_t>(
                  std::strtol(std::string(1, run.attributes[offset]).c_str(), nullptr, 16)),
              inside};
    }
  }
  return {" ", 0x07, inside};
}

std::vector<std::string> MenuBoxProblems(const Cells& cells, Depth depth, bool dim) {
  std::vector<std::string> problems;
  for (int row = 14; row <= 18; ++row) {
    for (int column = 1; column <= 80; ++column) {
      PictureCell want = MenuBoxCell(column, row);
      // The inside of the box, rows 15 to 17 and columns 27 to 42, is not part of this picture and
      // is left to other checks.
      if (want.inside) continue;
      std::string problem =
          LookProblem(cells[row - 1][column - 1], want.glyph, want.attribute, depth, dim);
      if (!problem.empty())
        problems.push_back("row " + std::to_string(row) + " column " + std::to_string(column) +
                           ": " + problem);
    }
  }
  return problems;
}

// Does not know the exact picture: a cell fits if its glyph is in the set and its look matches at
// least one of the attributes. Cells that were not captured are passed over.
std::vector<std::string> ArtProblems(const Cells& cells, int firstRow, int lastRow, int lastColumn,
                                     const std::string& glyphs,
                                     const std::vector<uint8_t>& attributes, Depth depth,
                                     bool dim) {
  std::vector<std::string> problems;
  int drawn = 0;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 1; column <= lastColumn; ++column) {
      const Cell& cell = cells[row - 1][column - 1];
      if (!cell.known) continue;
      bool fits = false;
      if (glyphs.find(cell.glyph) != std::string::npos) {
        for (uint8_t attribute : attributes)
          fits = fits || LookProblem(cell, cell.glyph, attribute, depth, dim).empty();
      }
      if (!fits)
        problems.push_back("row " + std::to_string(row) + " column " + std::to_string(column) +
                           ": " + Describe(cell));
      drawn += cell.glyph != " ";
    }
  }
  // Blanks fit too, so without this minimum an empty screen would pass as art.
  if (drawn < 100) problems.push_back("only " + std::to_string(drawn) + " cells drawn");
  return problems;
}

std::vector<std::string> LogoProblems(const Cells& cells, Depth depth, bool dim) {
  return ArtProblems(cells, 1, 8, 60, "█▓▒░ ", {0x3B, 0x38, 0x03, 0x0B, 0x07}, depth, dim);
}

std::vector<std::string> HeaderProblems(const Cells& cells, Depth depth, bool dim) {
  return ArtProblems(cells, 1, 10, 76, "█▄▀▌▐▓▒░ ", {0x01, 0x19, 0x09, 0x07}, depth, dim);
}

// Expects one cell per glyph, and the text must fit in the row, since the column is not checked
// against the grid.
std::vector<std::string> TextProblems(const Cells& cells, int column, int row,
                                      const std::string& text, uint8_t attribute, Depth depth,
                                      bool dim) {
  std::vector<std::string> problems;
  int at = column - 1;
  for (const std::string& glyph : Glyphs(text)) {
    std::string problem = LookProblem(cells[row - 1][at], glyph, attribute, depth, dim);
    if (!problem.empty())
      problems.push_back("row " + std::to_string(row) + " column " + std::to_string(at + 1) + ": " +
                         problem);
    ++at;
  }
  return problems;
}

std::string RawOutputProblem(const std::string& output, const Entry& entry) {
  // "$<" opens a delay in a terminfo string. It is meant to be acted on, not sent, so finding it
  // in the output is a problem.
  size_t padding = output.find("$<");
  if (padding != std::string::npos)
    return "padding " + output.substr(padding, 6) + " at " + std::to_string(padding);
  // Besides these four, a control byte is accepted if one of the entry's own strings contains it.
  std::string allowed = "\r\n\b\x1b";
  for (const auto& [name, value] : entry.strings) {
    for (unsigned char byte : value)
      if (byte < 0x20 || byte == 0x7F) allowed += static_cast<char>(byte);
  }
  for (size_t at = 0; at < output.size(); ++at) {
    unsigned char byte = output[at];
    if ((byte < 0x20 || byte == 0x7F) && allowed.find(static_cast<char>(byte)) == std::string::npos)
      return "control byte " + std::to_string(byte) + " at " + std::to_string(at);
    // In UTF-8 the C1 controls, U+0080 to U+009F, are 0xC2 followed by 0x80 to 0x9F.
    if (byte == 0xC2 && at + 1 < output.size() &&
        static_cast<unsigned char>(output[at + 1]) >= 0x80 &&
        static_cast<unsigned char>(output[at + 1]) < 0xA0)
      return "a C1 control at " + std::to_string(at);
  }
  return "";
}

}  // namespace e2e
