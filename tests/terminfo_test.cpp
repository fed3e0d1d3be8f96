// terminfo strings as they are sent: without their padding.
#include "devices/terminal/terminfo.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <term.h>
#include <unistd.h>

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

namespace {

// What the writer is given of real entries: REP, ECH, one SGR sequence and
// the row moves only where the entry has them, never a move that is a line
// feed (the terminal's output processing may send it as CR LF).
TEST(Terminfo, TheWriterIsGivenWhatEachEntryHas) {
  const struct {
    const char* entry;
    bool combined, repeat, erase;
    const char* newLine;
    const char* down;
  } cases[] = {
      {"xterm-256color", true, true, true,
       "\x1b"
       "E",
       ""},                                  // its cud1 and ind are line feeds
      {"linux", true, false, true, "", ""},  // its nel is CR LF
      {"vt100", false, false, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    int status = 0;
    ASSERT_EQ(setupterm(c.entry, STDOUT_FILENO, &status), OK);
    const platform::TerminalStrings strings =
        platform::TerminalStringsFor(platform::ColorDepth::Eight, true);
    EXPECT_EQ(strings.combinedSgr, c.combined);
    EXPECT_EQ(static_cast<bool>(strings.repeat), c.repeat);
    EXPECT_EQ(static_cast<bool>(strings.erase), c.erase);
    EXPECT_EQ(strings.newLine, c.newLine);
    EXPECT_EQ(strings.down, c.down);
    if (c.repeat) {
      EXPECT_EQ(strings.repeat(11), "\x1b[11b");
    }
    if (c.erase) {
      EXPECT_EQ(strings.erase(12), "\x1b[12X");
    }
    del_curterm(cur_term);
  }
}

}  // namespace
