/*
 * Turns two pictures, drawn in the source as readable text, into the exact bytes of a text screen
 * while the program is being compiled. MakePicture walks each row cell by cell: NextGlyph takes
 * one character off the UTF-8 text, Cp437Byte finds its code page number, and AttributeOf looks up
 * its colour in the table passed with the picture. The finished arrays hold character and
 * attribute in turn, 80 cells to a row, so BlitPicture can copy them to text memory as they are. A
 * drawing mistake that reaches one of the throws stops the build, since constinit demands a
 * constant result.
 */
#include <string_view>

#include "pc/cp437.h"
#include "screen/screen_helpers.h"

namespace {

// A picture is written as rows of glyphs with, under each, one code per cell
// for its attribute. Cells past a row's end are spaces: in the logo's area
// (the top rows and left columns a picture gives) in the attribute of the
// code ' ', its gaps; elsewhere in light grey.
struct PictureRow {
  std::string_view glyphs;      // UTF-8, each glyph one code page 437 character
  std::string_view attributes;  // one code per glyph
};

// Each picture brings its own table, so one letter can stand for different colours: 'L' is 0x0B in
// the menu and 0x09 in the header. The low four bits are the foreground, the bits above them the
// background.
struct AttributeCode {
  char code;
  uint8_t attribute;
};

// Counted from the top left corner, so {8, 60} covers screen rows 1-8 and columns 1-60.
struct LogoArea {
  size_t rows, columns;
};

constexpr int kRowBytes = platform::kScreenColumns * 2;

// Decodes the character that starts at byte `at` and moves `at` past it. It handles sequences of
// one to three bytes and expects `at` on a first byte. For example E2 96 88 gives 0x2000 | 0x580 |
// 0x08 = 0x2588, the full block.
constexpr char32_t NextGlyph(std::string_view text, size_t& at) {
  auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
  char32_t first = byte(at);
  if (first < 0x80) return at += 1, first;
  // The comma operator moves `at` first, so the second byte is now at `at - 1`.
  if (first < 0xE0) return at += 2, (first & 0x1F) << 6 | (byte(at - 1) & 0x3F);
  at += 3;
  return (first & 0x0F) << 12 | (byte(at - 2) & 0x3F) << 6 | (byte(at - 1) & 0x3F);
}

constexpr uint8_t Cp437Byte(char32_t glyph) {
  // Starts at 1, so no glyph ever becomes byte 0; if the table held a glyph twice, the lower
  // number would win.
  for (int character = 1; character < 256; ++character) {
    if (platform::kCp437Glyphs[character] == glyph) return static_cast<uint8_t>(character);
  }
  // A throw cannot be part of a constant expression, so reaching it during compile-time evaluation
  // is a compile error.
  throw "a glyph outside code page 437";
}

template <size_t Codes>
constexpr uint8_t AttributeOf(char code, const AttributeCode (&codes)[Codes]) {
  for (const AttributeCode& known : codes) {
    if (known.code == code) return known.attribute;
  }
  throw "an unknown attribute code";
}

// Rows is deduced from the drawing and fixes the size of the result, so adding or removing a row
// also means changing the row count constant in the header.
template <size_t Rows, size_t Codes>
constexpr std::array<uint8_t, Rows * kRowBytes> MakePicture(const PictureRow (&rows)[Rows],
                                                            const AttributeCode (&codes)[Codes],
                                                            LogoArea logo) {
  std::array<uint8_t, Rows * kRowBytes> picture{};
  for (size_t row = 0; row < Rows; ++row) {
    size_t at = 0;
    // `column` counts cells while `at` counts bytes: a block glyph moves `at` by three but
    // `column` by one. The attribute codes are one byte each, so `column` indexes them directly.
    for (size_t column = 0; column < platform::kScreenColumns; ++column) {
      uint8_t character = ' ', attribute = 0x07;
      if (at < rows[row].glyphs.size()) {
        character = Cp437Byte(NextGlyph(rows[row].glyphs, at));
        if (column >= rows[row].attributes.size()) throw "a glyph without an attribute code";
        attribute = AttributeOf(rows[row].attributes[column], codes);
      } else if (column < rows[row].attributes.size()) {
        // Together with the check above, this keeps both strings of a row equally long within the
        // 80 columns, so a slipped colour line is caught.
        throw "an attribute code without a glyph";
      } else if (row < logo.rows && column < logo.columns) {
        // The menu's empty first row gets 0x03 in columns 1-60 this way and keeps 0x07 in columns
        // 61-80.
        attribute = AttributeOf(' ', codes);
      }
      // The menu box's top left corner, at row 13 and column 25 counted from 0, lands at 13 * 160
      // + 50 = 2130, with its attribute at 2131.
      picture[row * kRowBytes + column * 2] = character;
      picture[row * kRowBytes + column * 2 + 1] = attribute;
    }
  }
  return picture;
}

// The logo over rows 1-8 and, in rows 14-18, the box the main menu shows its
// options in, with the key legend beside it.
constexpr PictureRow kMenuRows[] = {
    {"", ""},
    {"   █████  ██   ██ ███████ ██   ██ ██████   █████  ██",
     "   LLLLL  LL   LL LLLLLLL LL   LL LLLLLL   LLLLL  LL"},
    {"  ██░░░██ ██░  ██░██░░░░░░███  ██░██░░░██ ██░░░██ ██░",
     "  LLcccLL LLc  LLcLLccccccLLL  LLcLLcccLL LLcccLL LLc"},
    {"  ▓▓░  ▓▓░▓▓░  ▓▓░▓▓▓▓▓   ▓▓▓▓ ▓▓░▓▓░  ▓▓░▓▓░  ▓▓░▓▓░",
     "  CCc  CCcCCc  CCcCCCCC   CCCC CCcCCc  CCcCCc  CCcCCc"},
    {"  ▓▓░▓ ▓▓░▓▓░  ▓▓░▓▓░░░░  ▓▓░▓▓▓▓░▓▓░  ▓▓░▓▓▓▓▓▓▓░▓▓░",
     "  CCcC CCcCCc  CCcCCcccc  CCcCCCCcCCc  CCcCCCCCCCcCCc"},
    {"  ▒▒░ ▒▒░░▒▒░  ▒▒░▒▒░     ▒▒░ ▒▒▒░▒▒░  ▒▒░▒▒░░░▒▒░▒▒░",
     "  CCc CCccCCc  CCcCCc     CCc CCCcCCc  CCcCCcccCCcCCc"},
    {"   ▓▓▓▓░▓  ▓▓▓▓▓░░▓▓▓▓▓▓▓ ▓▓░  ▓▓░▓▓▓▓▓▓░░▓▓░  ▓▓░▓▓▓▓▓▓▓",
     "   GGGGcG  GGGGGccGGGGGGG GGc  GGcGGGGGGccGGc  GGcGGGGGGG"},
    {"    ░░░░ ░  ░░░░░  ░░░░░░░ ░░   ░░ ░░░░░░  ░░   ░░ ░░░░░░░",
     "    cccc c  ccccc  ccccccc cc   cc cccccc  cc   cc ccccccc"},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"                         ┌────────────────┐", ".........................888828828227277777"},
    {"          [▲]/[▼] move   │                │", "..........7878787.7288...8................7"},
    {"                  cursor │                │", "..................728888.8................7"},
    {"                         │                │", ".........................8...............87"},
    {"                         └────────────────┘", ".........................882882282222727772"},
};
// The ' ' entry must stay even if no drawn row uses it, because MakePicture looks it up for the
// logo's gaps.
constexpr AttributeCode kMenuCodes[] = {
    {'.', 0x07}, {'7', 0x07}, {'8', 0x08}, {'2', 0x02},               // the box and legend
    {'L', 0x0B}, {'C', 0x3B}, {'G', 0x38}, {'c', 0x03}, {' ', 0x03},  // the logo's cyans and grey
};

// The logo at the top of both application forms: rows 1-9 and one cell of row 10.
constexpr PictureRow kHeaderRows[] = {
    {"▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄",
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
    {"▐░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░▌",
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
    {"▐     █████    ██   ██   ███████   ██   ██   ██████     █████    ██        ▌",
     "b     LLLLL    LL   LL   LLLLLLL   LL   LL   LLLLLL     LLLLL    LL        b"},
    {"▐    ██▒▒▒██   ██▒  ██▒  ██▒▒▒▒▒▒  ███  ██▒  ██▒▒▒██   ██▒▒▒██   ██▒       ▌",
     "b    LLbbbLL   LLb  LLb  LLbbbbbb  LLL  LLb  LLbbbLL   LLbbbLL   LLb       b"},
    {"▐    ██▒  ██▒  ██▒  ██▒  █████     ████ ██▒  ██▒  ██▒  ██▒  ██▒  ██▒       ▌",
     "b    LLb  LLb  LLb  LLb  LLLLL     LLLL LLb  LLb  LLb  LLb  LLb  LLb       b"},
    {"▐    ▓▓▒▓ ▓▓▒  ▓▓▒  ▓▓▒  ▓▓▒▒▒▒    ▓▓▒▓▓▓▓▒  ▓▓▒  ▓▓▒  ▓▓▓▓▓▓▓▒  ▓▓▒       ▌",
     "b    BBbB BBb  BBb  BBb  BBbbbb    BBbBBBBb  BBb  BBb  BBBBBBBb  BBb       b"},
    {"▐    ▓▓▒ ▓▓▒▒  ▓▓▒  ▓▓▒  ▓▓▒       ▓▓▒ ▓▓▓▒  ▓▓▒  ▓▓▒  ▓▓▒▒▒▓▓▒  ▓▓▒       ▌",
     "b    BBb BBbb  BBb  BBb  BBb       BBb BBBb  BBb  BBb  BBbbbBBb  BBb       b"},
    {"▐░░░░░▓▓▓▓▒▓░░░░▓▓▓▓▓▒▒░░▓▓▓▓▓▓▓░░░▓▓▒░░▓▓▒░░▓▓▓▓▓▓▒▒░░▓▓▒░░▓▓▒░░▓▓▓▓▓▓▓░░░▌",
     "bbbbbbBBBBbBbbbbBBBBBbbbbBBBBBBBbbbBBbbbBBbbbBBBBBBbbbbBBbbbBBbbbBBBBBBBbbbb"},
    {"▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀",
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbLLLLLLLLLLLbbbbbb"},
    {"                                                                     ▀",
     ".....................................................................b"},
};
constexpr AttributeCode kHeaderCodes[] = {
    {'.', 0x07}, {'L', 0x09}, {'B', 0x19}, {'b', 0x01}, {' ', 0x01},
};

}  // namespace

// Below the eight logo rows, cells past a row's end stay light grey.
constinit const std::array<uint8_t, kMenuPictureRows* kRowBytes> MenuPicture =
    MakePicture(kMenuRows, kMenuCodes, LogoArea{8, 60});
// The tenth row lies outside the logo area, so its blank cells are light grey and its single glyph
// takes its colour from its own code.
constinit const std::array<uint8_t, kHeaderPictureRows* kRowBytes> HeaderPicture =
    MakePicture(kHeaderRows, kHeaderCodes, LogoArea{9, 76});
