// terminfo strings as they are sent: without their padding.
#include "devices/terminal/terminfo.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <term.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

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

// The moves the writer expands itself where an entry's string is text and
// decimal parameters: the same bytes as the terminfo library's own
// expansion, in entries with and without that form (vt52's cup is
// characters, hp's cup takes its parameters the other way round, vt100's
// has padding).
TEST(Terminfo, MovesExpandAsTheLibraryExpandsThem) {
  for (const char* entry :
       {"xterm-256color", "linux", "vt100", "vt52", "hp2621", "screen", "ansi", "rxvt-unicode"}) {
    SCOPED_TRACE(entry);
    int status = 0;
    if (setupterm(entry, STDOUT_FILENO, &status) != OK) continue;
    const platform::TerminalStrings strings =
        platform::TerminalStringsFor(platform::ColorDepth::Eight, true);
    auto library = [](const char* name, int first, int second) {
      const char* raw = tigetstr(name);
      if (raw == nullptr || raw == reinterpret_cast<const char*>(-1)) return std::string();
      return platform::WithoutPadding(tiparm(raw, first, second));
    };
    int compared = 0;
    for (int row : {0, 1, 8, 9, 10, 23, 24}) {
      for (int column : {0, 5, 9, 79, 99, 100}) {
        EXPECT_EQ(strings.moveTo(row, column), library("cup", row, column)) << row << "," << column;
        ++compared;
      }
      const std::pair<const char*, const std::function<std::string(int)>*> ones[] = {
          {"hpa", &strings.moveToColumn}, {"vpa", &strings.moveToRow}, {"cuf", &strings.moveRight},
          {"cub", &strings.moveLeft},     {"cud", &strings.moveDown},  {"cuu", &strings.moveUp},
          {"ech", &strings.erase}};
      for (const auto& [name, move] : ones) {
        if (*move) {
          EXPECT_EQ((*move)(row), library(name, row, 0)) << name << " " << row;
        }
      }
    }
    EXPECT_EQ(compared, 42);
    del_curterm(cur_term);
  }
}

}  // namespace
