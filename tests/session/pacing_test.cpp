// The pace of a device's frames on a slow line: no frame while more than
// about one is still on the line, and where the rate is known, no more bytes
// than it carries, the shimmer leaving room for the frames that answer keys.
#include "devices/session/pacing.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using platform::LineGauge;
using platform::OutputPacer;
using platform::ScreenEcho;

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

TEST(Pacing, ALearnedRateHoldsTheShimmerUntilTheFarEndHasDrainedButNeverAKey) {
  OutputPacer pacer;
  for (long long now = 0; now < 1000; now += 60)
    pacer.Sent(30, now, false);  // paced by the queue alone
  pacer.Learn(240, 2400, 1000);  // the far end held ten seconds of the line
  EXPECT_EQ(pacer.Rate(), 240);
  EXPECT_TRUE(pacer.MaySend(0, 1000, true));
  pacer.Sent(1500, 1000, true);               // a whole new screen for a key
  EXPECT_TRUE(pacer.MaySend(0, 1100, true));  // the next key's frame goes all the same
  EXPECT_EQ(pacer.WaitMs(1100, true), 0);
  // The shimmer waits for the backlog and the screen behind it to drain,
  // and a quarter second's reserve: (2400 + 1500 + 60) / 240 s.
  EXPECT_EQ(pacer.WaitMs(1100, false), 16400);
  EXPECT_FALSE(pacer.MaySend(0, 17400, false));
  EXPECT_TRUE(pacer.MaySend(0, 17500, false));
  // Only a lower rate is taken: a burst that measures fast changes nothing.
  pacer.Learn(900, 0, 20000);
  EXPECT_EQ(pacer.Rate(), 240);
  pacer.Learn(120, 0, 20000);
  EXPECT_EQ(pacer.Rate(), 120);
  // A rate the board told stays the keys' budget as well, once lowered.
  OutputPacer told(960);
  told.Learn(240, 0, 0);
  EXPECT_EQ(told.Rate(), 240);
  told.Sent(480, 0, true);
  EXPECT_FALSE(told.MaySend(0, 100, true));
}

TEST(Pacing, ARateLearnedAgainOwesTheFarEndsBufferOnce) {
  OutputPacer pacer;
  pacer.Learn(240, 2400, 1000);
  pacer.Learn(200, 2400, 1500);  // lower, while the first debt is still owed
  // The one buffer and the reserve at the lower rate: (2400 + 50) / 200 s.
  EXPECT_EQ(pacer.WaitMs(1500, false), 12250);
}

// A far end that reads 240 bytes a second and takes them in chunks as its
// window opens: full, then open while the door sends, then full again.
TEST(Pacing, TheGaugeLearnsARateFromTheTurnsOfAFullFarEnd) {
  LineGauge gauge;
  std::uint64_t taken = 4000;
  long learned = 0;
  long long now = 0;
  for (int turn = 0; turn < 6 && learned == 0; ++turn) {
    for (int step = 0; step < 50; ++step, now += 100) {
      const bool full = step < 20;  // two seconds full, three open
      if (!full) taken += 40;       // 1,200 bytes a turn of five seconds: 240 a second
      learned = gauge.Look(now, taken, full);
      if (learned != 0) break;
    }
  }
  EXPECT_NEAR(learned, 240, 12);
  EXPECT_LT(now, 12000);  // within a few turns
}

TEST(Pacing, TheGaugeLearnsNothingFromAFastOrAPausedFarEnd) {
  struct Case {
    const char* what;
    long long firstFullMs, secondFullMs;
  } cases[] = {
      {"two turns too close to tell", 0, 1000},
      {"a pause, then full again a minute later", 0, 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineGauge gauge;
    EXPECT_EQ(gauge.Look(c.firstFullMs, 100, true), 0);
    EXPECT_EQ(gauge.Look(c.firstFullMs + 500, 900, false), 0);
    EXPECT_EQ(gauge.Look(c.secondFullMs, 1000, true), 0);
  }
  // Spans unlike each other (a reader that stopped a while): no rate.
  LineGauge uneven;
  const struct {
    long long at;
    std::uint64_t taken;
  } turns[] = {{0, 0}, {3000, 3000}, {6000, 3300}, {9000, 6300}};
  for (const auto& turn : turns) {
    EXPECT_EQ(uneven.Look(turn.at, turn.taken, true), 0) << turn.at;
    uneven.Look(turn.at + 500, turn.taken, false);
  }
  // Never full: a reader as fast as the door.
  LineGauge fast;
  for (long long now = 0; now < 60000; now += 60) EXPECT_EQ(fast.Look(now, now, false), 0);
}

// Two spans in a row must agree within a quarter of the higher to give a
// rate, the lower of the two; at the quarter's edge they still do.
TEST(Pacing, TheGaugesTwoSpansAgreeWithinAQuarter) {
  const struct {
    std::uint64_t second;  // bytes taken in the second span of 3 s (the first: 3,000)
    long rate;
  } cases[] = {{3999, 1000}, {4002, 0}, {2250, 750}, {2247, 0}, {3000, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    LineGauge gauge;
    EXPECT_EQ(gauge.Look(0, 0, true), 0);
    gauge.Look(500, 0, false);
    EXPECT_EQ(gauge.Look(3000, 3000, true), 0);
    gauge.Look(3500, 3000, false);
    EXPECT_EQ(gauge.Look(6000, 3000 + c.second, true), c.rate);
  }
}

// The question how far behind the caller's screen is: the shimmer waits for
// its answer, up to the give-up; an answer nobody asked for is a key.
TEST(Pacing, TheEchoHoldsTheShimmerUntilTheFarEndHasDrawn) {
  ScreenEcho echo;
  echo.Answered(10);  // Shift+F3's bytes before any question
  EXPECT_FALSE(echo.Answers(10));
  EXPECT_EQ(echo.RoundTripMs(), -1);
  EXPECT_TRUE(echo.ShouldAsk(100));
  echo.Asked(100);
  // Not behind before the far end has ever answered: the slow line's pace
  // rules then.
  EXPECT_FALSE(echo.Behind(200));
  EXPECT_FALSE(echo.ShouldAsk(200));
  echo.Answered(700);
  EXPECT_TRUE(echo.Answers(700));
  EXPECT_EQ(echo.RoundTripMs(), 600);
  echo.Asked(1000);
  EXPECT_TRUE(echo.Behind(1000));
  EXPECT_TRUE(echo.Behind(1000 + ScreenEcho::kGiveUpMs - 1));
  EXPECT_TRUE(echo.Answers(1000 + ScreenEcho::kGiveUpMs - 1));
  EXPECT_FALSE(echo.ShouldAsk(1000 + ScreenEcho::kGiveUpMs - 1));
  // Given up: the slow line's pace, and the next frame asks again.
  EXPECT_FALSE(echo.Behind(1000 + ScreenEcho::kGiveUpMs));
  EXPECT_FALSE(echo.Answers(1000 + ScreenEcho::kGiveUpMs));
  EXPECT_TRUE(echo.ShouldAsk(1000 + ScreenEcho::kGiveUpMs));
  echo.Answered(9000);
  EXPECT_FALSE(echo.Behind(9000));
  EXPECT_EQ(echo.RoundTripMs(), 8000);
}

}  // namespace
