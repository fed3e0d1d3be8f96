// The pace of a device's frames on a slow line: no frame while more than
// about one is still on the line, and where the rate is known, no more bytes
// than it carries, the shimmer leaving room for the frames that answer keys.
#include <gtest/gtest.h>

#include "pc/pacing.h"

namespace {

using platform::OutputPacer;

TEST(Pacing, NoFrameWhileMoreThanAboutOneIsQueued) {
  OutputPacer pacer;
  EXPECT_TRUE(pacer.MaySend(0, 0, false));
  pacer.Sent(3000, 0, false);  // the first screen
  EXPECT_TRUE(pacer.MaySend(3000, 0, false));
  pacer.Sent(30, 0, false);  // a shimmer step
  EXPECT_FALSE(pacer.MaySend(3030, 60, false));
  EXPECT_FALSE(pacer.MaySend(3030, 60, true));  // a key's frame waits for the line as well
  EXPECT_TRUE(pacer.MaySend(OutputPacer::kSmallFrame, 120, false));
  EXPECT_EQ(pacer.WaitMs(120, false), 0);  // no rate: no budget to wait for
}

TEST(Pacing, AKnownRateIsABudgetTheShimmerLeavesAReserveOf) {
  OutputPacer pacer(240);
  EXPECT_TRUE(pacer.MaySend(0, 0, false));
  pacer.Sent(240, 0, true);  // a second of the line: in debt by half a second
  EXPECT_FALSE(pacer.MaySend(0, 100, true));
  EXPECT_EQ(pacer.WaitMs(100, true), 400);
  EXPECT_TRUE(pacer.MaySend(0, 500, true));
  // The shimmer waits until a quarter of a second of the line is in hand.
  EXPECT_FALSE(pacer.MaySend(0, 500, false));
  EXPECT_EQ(pacer.WaitMs(500, false), 250);
  EXPECT_TRUE(pacer.MaySend(0, 750, false));
  // Over a minute of shimmer the bytes sent stay below the line's rate.
  long sent = 0;
  for (long long now = 750; now < 60750; now += 60) {
    if (pacer.MaySend(0, now, false)) {
      pacer.Sent(30, now, false);
      sent += 30;
    }
  }
  EXPECT_LE(sent, 240 * 60);
  EXPECT_GE(sent, 240 * 60 / 2);
}

}  // namespace
