// The PC's keyboard buffer and its Alt keys, as every device fills them.
#include <gtest/gtest.h>

#include "pc/keyboard.h"
#include "pc/pc_keys.h"

namespace {

using platform::PcKey;

// Each round pushes 15 keys, pops 10 and lets Clear drop the other 5, so the next round starts
// from an empty buffer again.
TEST(PcKeyboard, TheBufferHoldsFifteenKeysInOrder) {
  platform::KeyboardBuffer buffer;
  // Round the ring more than once.
  for (int round = 0; round < 3; ++round) {
    for (uint8_t key = 0; key < 15; ++key) {
      EXPECT_EQ(buffer.Room(), 15u - key);
      EXPECT_TRUE(buffer.Push(PcKey{static_cast<uint8_t>('a' + key), 0}));
    }
    EXPECT_EQ(buffer.Room(), 0u);
    // A full buffer refuses the key and returns false. The pops below still give 'a' to 'j', so
    // the refused key has not displaced the oldest ones.
    EXPECT_FALSE(buffer.Push(PcKey{'!', 0}));
    for (uint8_t key = 0; key < 10; ++key) {
      EXPECT_EQ(buffer.Pop(), (PcKey{static_cast<uint8_t>('a' + key), 0}));
    }
    EXPECT_EQ(buffer.Room(), 10u);
    buffer.Clear();
    EXPECT_TRUE(buffer.Empty());
    EXPECT_EQ(buffer.Pop(), std::nullopt);
    // A leftover such as 'k' would come out before this 'z' if Clear had left it in the buffer.
    buffer.Push(PcKey{'z', 0});
    EXPECT_EQ(buffer.Pop(), (PcKey{'z', 0}));
  }
}

TEST(PcKeyboard, AltWithAKeyGivesThePcsAltCombination) {
  namespace keys = platform::keys;
  // An Alt combination has ASCII 0 and its code in scan; nullopt means the key has none. The digit
  // row runs on from 120 for '1' to 128 for '9', with '0' after it at 129.
  const struct {
    PcKey key;
    std::optional<PcKey> alt;
  } cases[] = {
      {{'a', 0}, PcKey{0, 30}},
      {{'Q', 0}, PcKey{0, 16}},
      {{'z', 0}, PcKey{0, 44}},
      {{'1', 0}, PcKey{0, 120}},
      {{'9', 0}, PcKey{0, 128}},
      {{'0', 0}, PcKey{0, 129}},
      {{'-', 0}, PcKey{0, 130}},
      {{'=', 0}, PcKey{0, 131}},
      {{keys::kBackspace, keys::kBackspaceScan}, PcKey{0, 14}},
      {{keys::kEnter, keys::kEnterScan}, PcKey{0, 28}},
      {{keys::kTab, 0}, PcKey{0, 165}},
      {{'!', 0}, std::nullopt},
      {{' ', 0}, std::nullopt},
      {{keys::kEsc, keys::kEscScan}, std::nullopt},
      {{0x01, 0}, std::nullopt},
      {{0x84, 0}, std::nullopt},  // ä has no Alt key
      {{0, keys::kUp}, std::nullopt},
      {{0, keys::kTabScan}, std::nullopt},  // Shift+Tab
  };
  for (const auto& test : cases) {
    // The casts make a failure print numbers; a uint8_t would go to the stream as a character.
    EXPECT_EQ(platform::AltKeyOf(test.key), test.alt)
        << int{test.key.ascii} << "," << int{test.key.scan};
  }
}

}  // namespace
