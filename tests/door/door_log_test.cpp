// The sysop's log: one line per call, saying how the call ended.
#include "devices/door/door_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

using platform::ProcessResult;
using platform::StopKind;

// A runtime error's message is used as the text itself, less its trailing CR LF, while a normal
// end is described by its line count alone.
TEST(DoorLog, HowEachCallEnds) {
  struct Case {
    ProcessResult result;
    // One line gets the singular "1 line". Zero after a signal drops the count altogether, so
    // signal 15 with 0 lines gives "signal 15".
    int lines;
    // Signal number 14 cannot settle this by itself, so the flag is passed in beside the result.
    bool timedOut;
    const char* how;
  };
  const Case cases[] = {
      {{0, StopKind::Normal, 0, ""}, 5, false, "record written (5 lines)"},
      {{0, StopKind::Normal, 0, ""}, 1, false, "record written (1 line)"},
      {{0, StopKind::Normal, 0, ""}, 0, false, "no record"},
      {{255, StopKind::Break, 0, ""}, 1, false, "Ctrl-Break, 1 line written"},
      {{0, StopKind::Signal, 1, ""}, 4, false, "hang-up, 4 lines written"},
      {{0, StopKind::Signal, 14, ""}, 0, true, "time-out"},
      // SIGALRM from another process is no time-out of the device's.
      {{0, StopKind::Signal, 14, ""}, 2, false, "signal 14, 2 lines written"},
      {{0, StopKind::Signal, 15, ""}, 0, false, "signal 15"},
      {{5, StopKind::RuntimeError, 0, "Runtime error 005 at OpenApplicationFile.\r\n"},
       0,
       false,
       "Runtime error 005 at OpenApplicationFile."},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(platform::HowTheCallEnded(test.result, test.lines, test.timedOut), test.how);
  }
}

TEST(DoorLog, AnswersTheFileCouldNotTakeAreLoggedAndTheCallerIsTold) {
  const ProcessResult full{101, StopKind::RuntimeError, 0,
                           "Runtime error 101 at CloseApplicationFile.\r\n"};
  // The report's CR LF and the answers' last newline are cut, but the newline between the two
  // answer lines stays, so this text still spans two lines.
  EXPECT_EQ(platform::HowTheCallEnded(full, 0, false, "Nomad wants to apply as:\n!Coder!\n"),
            "Runtime error 101 at CloseApplicationFile.; answers not saved: "
            "Nomad wants to apply as:\n!Coder!");
  EXPECT_EQ(platform::LastWords(full, true),
            "Runtime error 101 at CloseApplicationFile. Your answers were not saved.");
  EXPECT_EQ(platform::LastWords(full, false), "Runtime error 101 at CloseApplicationFile.");
  // A stop gave the write up: no report, and the sysop is to be told.
  const ProcessResult stopped{143, StopKind::Signal, 15, ""};
  // With an empty message there is no report to put first, and the request to tell the sysop is
  // added, which the runtime error above does not get.
  EXPECT_EQ(platform::LastWords(stopped, true),
            "Your answers were not saved. Please tell the sysop.");
  EXPECT_EQ(platform::LastWords(stopped, false), "");
  EXPECT_EQ(platform::LastWords({0, StopKind::Normal, 0, ""}, false), "");
}

TEST(DoorLog, TheTimeUpWordsSayWhatBecameOfTheAnswers) {
  const struct {
    // Filled by position: minutes up rather than idle, answers given, answers lost, an answer half
    // typed, a board to return to. Lost answers outrank a half-typed one, as the last case shows
    // with both set.
    platform::TimeUp up;
    const char* words;
  } cases[] = {
      // The drop file's minutes were 0: nothing was drawn, nothing given.
      {{true, 0, false, false, true},
       "Your minutes are up: no answer was given. Back to the board."},
      {{true, 3, false, false, true},
       "Your minutes are up: the answers you gave are saved. Back to the board."},
      {{false, 2, false, true, true},
       "Idle too long: answers saved, not the half-typed one. Back to the board."},
      {{false, 0, false, true, true},
       "Idle too long: the half-typed answer is not saved. Back to the board."},
      // Under a super-server there is no board to go back to.
      {{false, 2, false, false, false}, "Idle too long: the answers you gave are saved. Goodbye."},
      {{true, 0, true, true, true},
       "Your minutes are up: your answers were not saved. Please tell the sysop."},
  };
  for (const auto& test : cases) {
    const std::string words = platform::TimeUpWords(test.up);
    EXPECT_EQ(words, test.words);
    // size() counts bytes, which equal screen columns only while the words stay ASCII.
    EXPECT_LE(words.size(), 79u) << "the last row holds it: " << words;
  }
}

TEST(DoorLog, TheClosingScreenSaysTheAnswersAreWithTheGroup) {
  EXPECT_EQ(platform::ReceivedWords(0, true), "");
  for (bool board : {true, false}) {
    const std::string words = platform::ReceivedWords(5, board);
    // Only the opening is pinned, so the ending may differ with and without a board; the length
    // limit holds for both.
    EXPECT_EQ(words.find("The group has your answers: nothing to send. "), 0u) << words;
    EXPECT_LE(words.size(), 79u) << "the last row holds it: " << words;
  }
}

TEST(DoorLog, TheLineEscapesTheAlias) {
  // The expected stamps end in +0000, so the zone is fixed before the first line is formatted. It
  // stays set for the rest of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t christmas = 1798140000;  // 2026-12-24 19:20:00 UTC
  EXPECT_EQ(platform::LogLine(christmas, {3, "No\x1b[2Jmad", "hang-up", 129, "", "", {}, ""}),
            "2026-12-24T19:20:00+0000 node 3 \"No\\x1b[2Jmad\": hang-up; exit 129\n");
  // A missing node or alias becomes a bare dash; a real alias is quoted, so one that is itself a
  // dash still looks different.
  EXPECT_EQ(
      platform::LogLine(christmas, {std::nullopt, std::nullopt, "no record", 0, "", "", {}, ""}),
      "2026-12-24T19:20:00+0000 node - -: no record; exit 0\n");
  // The size goes in rows first, 24 then 80, but is printed columns first.
  const std::string terminal =
      platform::Terminal(platform::CallerEncoding::Utf8, {24, 80, "probe"});
  EXPECT_EQ(
      platform::LogLine(christmas, {1, "Nomad", "no record", 0, terminal, "", {}, ""}),
      "2026-12-24T19:20:00+0000 node 1 \"Nomad\": no record; exit 0; UTF-8, 80 x 24 (probe)\n");
  // Each optional part brings its own "; " separator, so the empty ones above leave no gap.
  EXPECT_EQ(platform::LogLine(christmas, {std::nullopt, std::nullopt, "no record", 0, terminal,
                                          "[2001:db8::1]:40312", 75, platform::LineRate(240, 120)}),
            "2026-12-24T19:20:00+0000 node - -: no record; exit 0; UTF-8, 80 x 24 (probe); from "
            "[2001:db8::1]:40312; lasted 75 s; 1200 bps (learned)\n");
  // The rate shown is ten times the second number: 120 gives 1200 and 240 gives 2400. It counts as
  // told when both numbers agree, and as learned when the second differs from the first.
  EXPECT_EQ(platform::LineRate(240, 240), "2400 bps (told)");
  EXPECT_EQ(platform::LineRate(0, 0), "no rate told or learned");
}

}  // namespace
