// terminfo strings as they are sent: without their padding.
#include "devices/terminal/terminfo.h"

#include <gtest/gtest.h>

namespace {

TEST(Terminfo, PaddingIsTakenOutAndNothingElse) {
  const struct {
    const char* capability;
    const char* sent;
  } cases[] = {
      {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},               // vt100's clear
      {"\x1b[%i%p1%d;%p2%dH$<5>", "\x1b[%i%p1%d;%p2%dH"},  // its cup
      {"$<2>\x1b[m\x0f", "\x1b[m\x0f"},                    // sgr0 keeps its SI
      {"\x1b[K$<3*>", "\x1b[K"},                           // per line affected
      {"\x1b[P$<1.5*/>", "\x1b[P"},                        // tenths, mandatory
      {"a$<5>b$<2>c", "abc"},
      {"cost $5", "cost $5"},  // not padding: left as it is
      {"$<>", "$<>"},
      {"$<5", "$<5"},
      {"$<x>", "$<x>"},
      {"", ""},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(platform::WithoutPadding(test.capability), test.sent) << test.capability;
  }
}

}  // namespace
