// The web server's session table: which pages get a run, new or again,
// which keys go on to it, and when a run whose page is gone is hung up.
#include "devices/web/web_sessions.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>
#include <vector>

#include "pc/keyboard.h"

namespace {

using namespace std::chrono_literals;
using platform::web::ServerTime;
using platform::web::SessionTable;
using Verdict = SessionTable::KeyVerdict;

constexpr int kExited = W_EXITCODE(0, 0);
const ServerTime t0 = ServerTime{} + 1h;

class WebSessions : public testing::Test {
 protected:
  SessionTable table{2, 120s};
};

TEST_F(WebSessions, AsManyRunsAsAllowedUntilTheirProcessesAreGone) {
  EXPECT_FALSE(table.Busy());
  EXPECT_TRUE(table.Begin("a", "10.0.0.1"));
  EXPECT_TRUE(table.Begin("b", "10.0.0.2"));
  EXPECT_TRUE(table.Busy());
  EXPECT_FALSE(table.Begin("c", "10.0.0.3"));
  // A run that said how it ended still has its process, and its place.
  table.Ended("a", true, "record written (5 lines)");
  EXPECT_FALSE(table.Begin("c", "10.0.0.3"));
  EXPECT_EQ(table.Gone("a", kExited).address, "10.0.0.1");
  EXPECT_FALSE(table.Busy());
  EXPECT_TRUE(table.Begin("c", "10.0.0.3"));
  // A run whose process could not be started gives its place back.
  table.Withdraw("c");
  EXPECT_TRUE(table.Begin("d", "10.0.0.4"));
  EXPECT_FALSE(table.Begin("d", "10.0.0.4"));
}

TEST_F(WebSessions, StoppingRefusesNewRunsAndIsDoneWhenTheLastIsGone) {
  ASSERT_TRUE(table.Begin("a", "10.0.0.1"));
  table.Stop();
  EXPECT_TRUE(table.Stopping());
  EXPECT_TRUE(table.Busy());
  EXPECT_FALSE(table.Begin("b", "10.0.0.2"));
  EXPECT_FALSE(table.Empty());
  table.Gone("a", kExited);
  EXPECT_TRUE(table.Empty());
  EXPECT_TRUE(table.Busy());
}

TEST_F(WebSessions, ATokenIsGoodForOneConnectionAtATimeWhileTheRunGoesOn) {
  ASSERT_TRUE(table.Begin("a", "10.0.0.1"));
  EXPECT_FALSE(table.Resume("a", t0)) << "the first connection is still attached";
  EXPECT_FALSE(table.Resume("x", t0));
  EXPECT_FALSE(table.Resume("", t0));
  ASSERT_TRUE(table.Detach("a", t0));
  EXPECT_FALSE(table.Detach("a", t0)) << "detached once";
  EXPECT_TRUE(table.Resume("a", t0 + 1s));
  EXPECT_FALSE(table.Resume("a", t0 + 2s)) << "attached again";

  // Over: said how it ended, or its process gone.
  ASSERT_TRUE(table.Begin("b", "10.0.0.2"));
  table.Ended("b", false, "Ctrl-Break");
  EXPECT_FALSE(table.Detach("b", t0)) << "nothing to wait for";
  EXPECT_FALSE(table.Resume("b", t0));
  table.Gone("b", kExited);
  EXPECT_FALSE(table.Resume("b", t0));

  ASSERT_TRUE(table.Detach("a", t0));
  table.Gone("a", W_EXITCODE(0, SIGKILL));
  EXPECT_FALSE(table.Resume("a", t0));
  EXPECT_TRUE(table.Empty());
}

TEST_F(WebSessions, APageThatDoesNotComeBackInTimeIsHungUpOnce) {
  ASSERT_TRUE(table.Begin("a", "10.0.0.1"));
  ASSERT_TRUE(table.Begin("b", "10.0.0.2"));
  EXPECT_EQ(table.Detach("a", t0), t0 + 120s);
  EXPECT_EQ(table.Detach("b", t0 + 10s), t0 + 130s);
  EXPECT_EQ(table.Expire(t0 + 120s - 1ns), std::vector<std::string>{});
  EXPECT_EQ(table.Expire(t0 + 120s), std::vector<std::string>{"a"});
  EXPECT_EQ(table.Expire(t0 + 125s), std::vector<std::string>{}) << "hung up once";
  EXPECT_FALSE(table.Resume("a", t0 + 125s)) << "too late, though the run goes on";
  EXPECT_EQ(table.Expire(t0 + 200s), std::vector<std::string>{"b"});
}

TEST_F(WebSessions, APageBackJustBeforeItsTimeIsTakenAtItsTimeIsNot) {
  ASSERT_TRUE(table.Begin("a", "10.0.0.1"));
  ASSERT_TRUE(table.Begin("b", "10.0.0.2"));
  ASSERT_TRUE(table.Detach("a", t0));
  ASSERT_TRUE(table.Detach("b", t0));
  EXPECT_TRUE(table.Resume("a", t0 + 120s - 1ns));
  EXPECT_FALSE(table.Resume("b", t0 + 120s));
  // The run taken back waits for nobody: no hang-up, then a new wait from
  // the next drop.
  EXPECT_EQ(table.Expire(t0 + 121s), std::vector<std::string>{"b"});
  EXPECT_EQ(table.Detach("a", t0 + 200s), t0 + 320s);
  EXPECT_EQ(table.Expire(t0 + 320s - 1ns), std::vector<std::string>{});
  EXPECT_EQ(table.Expire(t0 + 320s), std::vector<std::string>{"a"});
}

TEST_F(WebSessions, KeysGoOnInOrderOnlyAndTheirNumberSurvivesADrop) {
  ASSERT_TRUE(table.Begin("a", "10.0.0.1"));
  EXPECT_EQ(table.LastKey("a"), 0u);
  EXPECT_EQ(table.Key("a", 1), Verdict::kPass);
  EXPECT_EQ(table.Key("a", 2), Verdict::kPass);
  EXPECT_EQ(table.Key("a", 2), Verdict::kClose) << "the same key again";
  EXPECT_EQ(table.Key("a", 4), Verdict::kClose) << "a key skipped";
  EXPECT_EQ(table.Key("a", 0), Verdict::kClose);
  EXPECT_EQ(table.LastKey("a"), 2u);
  ASSERT_TRUE(table.Detach("a", t0));
  ASSERT_TRUE(table.Resume("a", t0 + 1s));
  EXPECT_EQ(table.LastKey("a"), 2u) << "the page is told which keys went on";
  EXPECT_EQ(table.Key("a", 1), Verdict::kClose);
  EXPECT_EQ(table.Key("a", 3), Verdict::kPass);
  EXPECT_EQ(table.Key("x", 1), Verdict::kClose);
}

TEST_F(WebSessions, NoMoreKeysAreReadThanTheBufferHasRoomFor) {
  constexpr uint32_t kRoom = platform::KeyboardBuffer::kKeys;
  ASSERT_TRUE(table.Begin("a", "10.0.0.1"));
  uint32_t seq = 0;
  // The keys read until there is no room, each passed on.
  auto fill = [&] {
    int read = 0;
    while (table.MayRead("a") && read < 100 && table.Key("a", ++seq) == Verdict::kPass) ++read;
    return read;
  };
  EXPECT_EQ(fill(), static_cast<int>(kRoom));
  table.Taken("a", 3);
  EXPECT_EQ(fill(), 3);
  // The run can take no more than it was given: the room is the buffer's, never more.
  table.Taken("a", 100);
  EXPECT_EQ(fill(), static_cast<int>(kRoom));
  EXPECT_FALSE(table.MayRead("x"));
}

TEST_F(WebSessions, HowARunEndedForItsPageAndForTheLog) {
  ASSERT_TRUE(table.Begin("a", "10.0.0.1"));
  EXPECT_FALSE(table.EndOf("a"));
  table.Ended("a", true, "record written (5 lines)");
  ASSERT_TRUE(table.EndOf("a"));
  EXPECT_TRUE(table.EndOf("a")->received);
  EXPECT_EQ(table.EndOf("a")->how, "record written (5 lines)");
  platform::web::RunEnd end = table.Gone("a", W_EXITCODE(0, 0));
  EXPECT_EQ(end.how, "record written (5 lines)");
  EXPECT_EQ(end.exitCode, 0);
  // The page still attached is told; once it is gone too, the run is forgotten.
  EXPECT_EQ(table.EndOf("a")->how, "record written (5 lines)");
  EXPECT_FALSE(table.Detach("a", t0));
  EXPECT_FALSE(table.EndOf("a"));

  // A process that ends without a word.
  ASSERT_TRUE(table.Begin("b", "10.0.0.2"));
  end = table.Gone("b", W_EXITCODE(0, SIGSEGV));
  EXPECT_EQ(end.how, "crashed: signal 11");
  EXPECT_EQ(end.exitCode, 139);
  EXPECT_FALSE(table.EndOf("b")->received);
  EXPECT_EQ(table.EndOf("b")->how, "crashed: signal 11");
  ASSERT_TRUE(table.Begin("c", "10.0.0.3"));
  ASSERT_TRUE(table.Detach("c", t0));
  end = table.Gone("c", W_EXITCODE(3, 0));
  EXPECT_EQ(end.how, "ended without a word, exit 3");
  EXPECT_EQ(end.exitCode, 3);
  EXPECT_FALSE(table.EndOf("c")) << "no page to tell";
  EXPECT_EQ(table.Expire(t0 + 1h), std::vector<std::string>{}) << "nothing left to hang up";
}

}  // namespace
