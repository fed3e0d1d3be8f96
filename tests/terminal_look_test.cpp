// How PC cells look on terminals of each colour depth.
#include "devices/terminal/terminal_look.h"

#include <gtest/gtest.h>
#include <term.h>

#include "devices/terminal/terminfo.h"
#include "pc/cp437.h"

namespace {

using platform::CellLook;
using platform::ColorDepth;
using platform::LookOf;

TEST(TerminalLook, PcColoursMapToTheNearestFixedPaletteEntries) {
  // Light grey #AAAAAA, dark grey #555555, brown #AA5500, black, white, blue.
  EXPECT_EQ(platform::NearestPaletteEntry(platform::kPcRgb[7]), 248);
  EXPECT_EQ(platform::NearestPaletteEntry(platform::kPcRgb[8]), 240);
  EXPECT_EQ(platform::NearestPaletteEntry(platform::kPcRgb[6]), 130);
  EXPECT_EQ(platform::NearestPaletteEntry(platform::kPcRgb[0]), 16);
  EXPECT_EQ(platform::NearestPaletteEntry(platform::kPcRgb[15]), 231);
  EXPECT_EQ(platform::NearestPaletteEntry(platform::kPcRgb[1]), 19);
  for (int color = 0; color < 16; ++color) {
    EXPECT_GE(platform::NearestPaletteEntry(platform::kPcRgb[color]), 16);
  }
}

// The PC numbers its colours blue-green-red, ANSI red-green-blue: a cell in
// blue on red must reach the terminal as ANSI blue on ANSI red, and the light
// colours as the bright ones.
TEST(TerminalLook, ACellReachesTheTerminalInItsOwnColours) {
  int status = 0;
  ASSERT_EQ(setupterm("xterm-16color", -1, &status), 0);
  const struct {
    uint8_t attribute;
    ColorDepth depth;
    const char* sent;
  } kCases[] = {
      {0x41, ColorDepth::Eight, "\x1b[34m\x1b[41m"},    // blue on red
      {0x16, ColorDepth::Eight, "\x1b[33m\x1b[44m"},    // brown on blue
      {0x1E, ColorDepth::Sixteen, "\x1b[93m\x1b[44m"},  // yellow on blue
      {0x59, ColorDepth::Sixteen, "\x1b[94m\x1b[45m"},  // light blue on magenta
      {0x3C, ColorDepth::Sixteen, "\x1b[91m\x1b[46m"},  // light red on cyan
  };
  for (const auto& test : kCases) {
    const platform::TerminalStrings strings = platform::TerminalStringsFor(test.depth, true);
    const CellLook look = LookOf('A', test.attribute, test.depth);
    EXPECT_EQ(strings.foreground(look.foreground) + strings.background(look.background), test.sent)
        << std::hex << int{test.attribute};
  }
  del_curterm(cur_term);
}

TEST(TerminalLook, EachDepthPaintsBothColoursOfAVisibleCell) {
  // Yellow on blue, blinking.
  EXPECT_EQ(LookOf('A', 0x9E, ColorDepth::Direct),
            (CellLook{'A', 0xFFFF55, 0x0000AA, false, false, false, true}));
  EXPECT_EQ(LookOf('A', 0x9E, ColorDepth::Palette256),
            (CellLook{'A', 227, 19, false, false, false, true}));
  EXPECT_EQ(LookOf('A', 0x9E, ColorDepth::Sixteen),
            (CellLook{'A', 11, 4, false, false, false, true}));
  EXPECT_EQ(LookOf('A', 0x9E, ColorDepth::Eight), (CellLook{'A', 3, 4, true, false, false, true}));
  EXPECT_EQ(LookOf('A', 0x9E, ColorDepth::Monochrome),
            (CellLook{'A', -1, -1, true, false, true, true}));
  // Dark grey on black is dim without colours.
  EXPECT_EQ(LookOf('x', 0x08, ColorDepth::Monochrome),
            (CellLook{'x', -1, -1, false, true, false, false}));
  // A full block carries its background too, wherever the font leaves a gap.
  for (ColorDepth depth :
       {ColorDepth::Eight, ColorDepth::Sixteen, ColorDepth::Palette256, ColorDepth::Direct}) {
    EXPECT_EQ(LookOf(0xDB, 0x3B, depth).background, LookOf(' ', 0x30, depth).background);
    EXPECT_GE(LookOf(0xDB, 0x0B, depth).background, 0);
  }
}

TEST(TerminalLook, DepthComesFromTheEntryAndTheEnvironment) {
  const struct {
    int colors;
    const char* noColor;
    const char* colorTerm;
    ColorDepth depth;
  } cases[] = {
      {-1, nullptr, nullptr, ColorDepth::Monochrome},      // vt100
      {-1, nullptr, "truecolor", ColorDepth::Monochrome},  // no colours: not upgraded
      {8, nullptr, nullptr, ColorDepth::Eight},            // xterm, linux
      {8, nullptr, "24bit", ColorDepth::Direct},
      {16, nullptr, nullptr, ColorDepth::Sixteen},
      {256, nullptr, nullptr, ColorDepth::Palette256},
      {256, "", nullptr, ColorDepth::Palette256},  // an empty NO_COLOR does not count
      {256, nullptr, "yes", ColorDepth::Palette256},
      {256, nullptr, "truecolor", ColorDepth::Direct},
      {256, "1", "truecolor", ColorDepth::Monochrome},    // NO_COLOR wins
      {0x1000000, nullptr, nullptr, ColorDepth::Direct},  // xterm-direct
  };
  for (const auto& test : cases) {
    EXPECT_EQ(platform::ColorDepthOf(test.colors, test.noColor, test.colorTerm), test.depth)
        << test.colors << " " << (test.noColor ? test.noColor : "-") << " "
        << (test.colorTerm ? test.colorTerm : "-");
  }
}

TEST(TerminalLook, HiddenCellsAndBlanksLookAlikeWhateverTheirForeground) {
  for (ColorDepth depth : {ColorDepth::Monochrome, ColorDepth::Eight, ColorDepth::Sixteen,
                           ColorDepth::Palette256, ColorDepth::Direct}) {
    CellLook blank = LookOf(' ', 0x07, depth);
    EXPECT_EQ(blank.character, ' ');
    EXPECT_EQ(LookOf('m', 0x00, depth), blank);  // an option left in foreground 0
    EXPECT_EQ(LookOf(' ', 0x0F, depth), blank);
    EXPECT_EQ(LookOf(0x00, 0x8C, depth), blank);
    EXPECT_EQ(LookOf(0xFF, 0x02, depth), blank);
    EXPECT_EQ(LookOf('m', 0x11, depth), LookOf(' ', 0x17, depth));  // blue on blue
    EXPECT_NE(LookOf('m', 0x01, depth), blank);
  }
}

TEST(Cp437, EveryByteHasAGlyphAndTypedGlyphsComeBack) {
  EXPECT_EQ(platform::GlyphOf(0x1E), U'▲');
  EXPECT_EQ(platform::GlyphOf(0x1F), U'▼');
  EXPECT_EQ(platform::GlyphOf(0xDB), U'█');
  EXPECT_EQ(platform::GlyphOf(0xB3), U'│');
  EXPECT_EQ(platform::GlyphOf(0x01), U'☺');
  EXPECT_EQ(platform::GlyphOf(0x7F), U'⌂');
  for (int byte = 0x20; byte < 256; ++byte) {
    EXPECT_EQ(platform::Cp437Of(platform::GlyphOf(static_cast<uint8_t>(byte))), byte) << byte;
  }
  EXPECT_EQ(platform::Cp437Of(U'é'), 0x82);
  EXPECT_EQ(platform::Cp437Of(U'☺'), std::nullopt);  // not a Ctrl-A
  EXPECT_EQ(platform::Cp437Of(U'€'), std::nullopt);
  EXPECT_EQ(platform::Cp437Of(U'Ж'), std::nullopt);
}

}  // namespace
