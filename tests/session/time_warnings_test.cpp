// The notices before a connected user's run is ended for time.
#include "devices/session/time_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr long kMinute = 60 * 1000;

TEST(TimeWarnings, TimeNoticesAtFiveThreeTwoAndOneMinutesLeftAndBeforeTheIdleCut) {
  platform::TimeWarnings warnings;
  std::vector<std::pair<long, std::string>> given;
  // Ten minutes from the board; no key after the start at 0; idle cut at 8.
  auto run = [&](long until, long lastKey, long idle) {
    for (long now = 0; now <= until; now += 1000) {
      while (auto due = warnings.Next(now, 0, 10 * kMinute, lastKey, idle)) {
        if (due->at > now) break;
        given.emplace_back(now, due->text);
        warnings.Given(*due, lastKey);
      }
    }
  };
  run(10 * kMinute, 9 * kMinute + 30000, 0);
  EXPECT_EQ(given, (std::vector<std::pair<long, std::string>>{
                       {5 * kMinute, "5 minutes of your time on the board are left."},
                       {7 * kMinute, "3 minutes of your time on the board are left."},
                       {8 * kMinute, "2 minutes of your time on the board are left."},
                       {9 * kMinute, "1 minute of your time on the board is left."}}));
  // Marks that passed unseen: only the last; marks past at the start: none.
  given.clear();
  warnings = {};
  auto late = warnings.Next(8 * kMinute + 500, 0, 10 * kMinute, 0, 0);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->text, "2 minutes of your time on the board are left.");
  warnings = {};
  late = warnings.Next(0, 0, 5 * kMinute, 0, 0);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->at, 2 * kMinute) << "five minutes from the board: no notice at once";
  warnings = {};
  late = warnings.Next(0, 0, 150000, 0, 0);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->at, 30000);
  EXPECT_EQ(late->text, "2 minutes of your time on the board are left.");
  // The idle notice a minute before the cut, once per key.
  warnings = {};
  auto idle = warnings.Next(0, 0, std::nullopt, 4 * kMinute, 5 * kMinute);
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->at, 8 * kMinute);
  EXPECT_EQ(idle->text, "No key for a while: the call ends in a minute unless you type.");
  warnings.Given(*idle, 4 * kMinute);
  EXPECT_FALSE(warnings.Next(8 * kMinute, 0, std::nullopt, 4 * kMinute, 5 * kMinute));
  idle = warnings.Next(9 * kMinute, 0, std::nullopt, 9 * kMinute, 5 * kMinute);
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->at, 13 * kMinute);
  EXPECT_FALSE(warnings.Next(0, 0, std::nullopt, 0, 0)) << "no idle cut, no notice";
}

}  // namespace
