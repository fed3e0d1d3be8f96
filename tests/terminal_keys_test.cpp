// Keys as terminals report them, as the PC codes the program reads.
#include "platform/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace {

using platform::PcKey;

// Checks three separate conversions to an optional PC key: from curses key codes, from characters,
// and from the character that follows Esc. A PC key is a pair of character and scan code, and this
// helper builds the pairs whose character is 0, so that the scan code alone tells the key. Input
// with no PC counterpart must give nullopt rather than a made-up pair. The conversions are called
// without any setup.
PcKey Extended(int scan) {
  return PcKey{0, static_cast<uint8_t>(scan)};
}

TEST(TerminalKeys, FunctionKeysGetTheirPcScanCodes) {
  const struct {
    int key;
    int scan;
  } cases[] = {
      {KEY_UP, 72},     {KEY_DOWN, 80},   {KEY_LEFT, 75},   {KEY_RIGHT, 77},  {KEY_HOME, 71},
      {KEY_END, 79},    {KEY_PPAGE, 73},  {KEY_NPAGE, 81},  {KEY_IC, 82},     {KEY_DC, 83},
      {KEY_F(1), 59},   {KEY_F(10), 68},  {KEY_F(13), 84},  {KEY_F(18), 89},  {KEY_F(25), 94},
      {KEY_F(34), 103}, {KEY_F(49), 104}, {KEY_F(55), 110}, {KEY_F(58), 113}, {KEY_B2, 76},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(platform::PcKeyOfFunctionKey(test.key), Extended(test.scan)) << test.key;
  }
  // Enter and Backspace carry a character besides their scan code, so the whole pair is compared.
  EXPECT_EQ(platform::PcKeyOfFunctionKey(KEY_ENTER), (PcKey{13, 28}));
  EXPECT_EQ(platform::PcKeyOfFunctionKey(KEY_BACKSPACE), (PcKey{8, 14}));
  EXPECT_EQ(platform::PcKeyOfFunctionKey(KEY_MOUSE), std::nullopt);
}

TEST(TerminalKeys, CharactersBecomeCodePage437) {
  EXPECT_EQ(platform::PcKeyOfCharacter(U'\r'), (PcKey{13, 28}));
  EXPECT_EQ(platform::PcKeyOfCharacter(U'\n'), (PcKey{13, 28}));
  EXPECT_EQ(platform::PcKeyOfCharacter(0x7F), (PcKey{8, 14}));
  EXPECT_EQ(platform::PcKeyOfCharacter(0x08), (PcKey{8, 14}));
  EXPECT_EQ(platform::PcKeyOfCharacter(0x1B), (PcKey{27, 1}));
  EXPECT_EQ(platform::PcKeyOfCharacter(0x13), (PcKey{19, 0}));  // Ctrl-S reaches the editor
  // Printable characters come with scan code 0: the character alone identifies them.
  EXPECT_EQ(platform::PcKeyOfCharacter(U'a'), (PcKey{'a', 0}));
  EXPECT_EQ(platform::PcKeyOfCharacter(U'é'), (PcKey{0x82, 0}));
  EXPECT_EQ(platform::PcKeyOfCharacter(U'█'), (PcKey{0xDB, 0}));
  EXPECT_EQ(platform::PcKeyOfCharacter(U'€'), std::nullopt);
}

TEST(TerminalKeys, EscFollowedByAKeyIsAnAltCombination) {
  EXPECT_EQ(platform::PcKeyOfAlt(U'a'), Extended(30));
  EXPECT_EQ(platform::PcKeyOfAlt(U'Q'), Extended(16));
  EXPECT_EQ(platform::PcKeyOfAlt(U'm'), Extended(50));
  // The digit row runs on from 120 in keyboard order, so 0 comes after 9: 120 + 9 = 129.
  EXPECT_EQ(platform::PcKeyOfAlt(U'1'), Extended(120));
  EXPECT_EQ(platform::PcKeyOfAlt(U'2'), Extended(121));
  EXPECT_EQ(platform::PcKeyOfAlt(U'0'), Extended(129));
  EXPECT_EQ(platform::PcKeyOfAlt(U'='), Extended(131));
  EXPECT_EQ(platform::PcKeyOfAlt(U'['), std::nullopt);
}

}  // namespace
