// The sessions as state machines: the server's table (which connection goes
// where, how many runs at once, in all and from one address) and a run's own
// session (its page's connections one after another, the wait for a page
// that dropped, the keys' numbers).
#include "devices/web/web_sessions.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::web::ServerTime;
using platform::web::Session;
using platform::web::SessionTable;
using Verdict = SessionTable::Verdict;

constexpr int kExited = W_EXITCODE(0, 0);
const ServerTime t0 = ServerTime{} + 1h;

class WebSessions : public testing::Test {
 protected:
  SessionTable table{{3, 2, 5s, ""}};
  Verdict Begin(const std::string& token, const std::string& address) {
    return table.Begin(token, address, t0, t0 + 1s);
  }
  Verdict Resume(const std::string& token) { return table.Resume(token, t0, t0 + 1s); }
};

TEST_F(WebSessions, AsManyRunsAsAllowedInAllAndFromOneAddress) {
  EXPECT_EQ(Begin("a", "10.0.0.1"), Verdict::kStart);
  EXPECT_EQ(Begin("b", "10.0.0.1"), Verdict::kStart);
  EXPECT_EQ(Begin("c", "10.0.0.1"), Verdict::kBusy) << "the address has its two";
  EXPECT_EQ(Begin("c", "10.0.0.2"), Verdict::kStart) << "another address has room";
  EXPECT_EQ(Begin("d", "10.0.0.3"), Verdict::kBusy) << "the server has its three";
  // A run that said how it ended still has its process, and its place.
  table.Ended("a", "record written (5 lines)");
  EXPECT_EQ(Begin("d", "10.0.0.3"), Verdict::kBusy);
  EXPECT_EQ(table.Gone("a", kExited).address, "10.0.0.1");
  EXPECT_EQ(Begin("d", "10.0.0.1"), Verdict::kStart) << "the address's place came free";
  EXPECT_EQ(Begin("e", "10.0.0.4"), Verdict::kBusy);
  // A run whose process could not be started gives its place back.
  table.Withdraw("d");
  EXPECT_EQ(Begin("e", "10.0.0.4"), Verdict::kStart);
  EXPECT_EQ(Begin("e", "10.0.0.5"), Verdict::kBusy) << "a token is one session's";
}

TEST_F(WebSessions, AtTheLimitAPageWithItsTokenStillResumes) {
  ASSERT_EQ(Begin("a", "10.0.0.1"), Verdict::kStart);
  ASSERT_EQ(Begin("b", "10.0.0.2"), Verdict::kStart);
  ASSERT_EQ(Begin("c", "10.0.0.3"), Verdict::kStart);
  EXPECT_EQ(Begin("d", "10.0.0.1"), Verdict::kBusy);
  // A reload: the applicant's own session, however full the server is.
  EXPECT_EQ(Resume("a"), Verdict::kHandOver);
}

TEST_F(WebSessions, APageBackWithItsTokenTakesItsSessionOverWhateverItHad) {
  ASSERT_EQ(Begin("a", "10.0.0.1"), Verdict::kStart);
  // The table does not know whether a connection is attached: the run
  // drops the one it had for the one handed over, each time.
  EXPECT_EQ(Resume("a"), Verdict::kHandOver);
  EXPECT_EQ(Resume("a"), Verdict::kHandOver);
  for (const std::string token : {"x", "", "a0"}) EXPECT_EQ(Resume(token), Verdict::kRefused);
  // Over: said how it ended, or its process gone.
  table.Ended("a", "Ctrl-Break");
  EXPECT_EQ(Resume("a"), Verdict::kRefused);
  table.Gone("a", kExited);
  EXPECT_EQ(Resume("a"), Verdict::kRefused);
  EXPECT_TRUE(table.Empty());
}

TEST_F(WebSessions, AConnectionThatTakesTooLongToAskGetsNothing) {
  EXPECT_EQ(table.AskBy(t0), t0 + 5s);
  EXPECT_EQ(table.Begin("a", "10.0.0.1", t0, t0 + 5s - 1ms), Verdict::kStart);
  EXPECT_EQ(table.Begin("b", "10.0.0.1", t0, t0 + 5s), Verdict::kTooLate);
  EXPECT_EQ(table.Resume("a", t0, t0 + 5s - 1ms), Verdict::kHandOver);
  EXPECT_EQ(table.Resume("a", t0, t0 + 6s), Verdict::kTooLate);
}

TEST_F(WebSessions, StoppingRefusesNewRunsAndResumesAndIsDoneWhenTheLastIsGone) {
  ASSERT_EQ(Begin("a", "10.0.0.1"), Verdict::kStart);
  table.Stop();
  EXPECT_TRUE(table.Stopping());
  EXPECT_EQ(Begin("b", "10.0.0.2"), Verdict::kBusy);
  EXPECT_EQ(Resume("a"), Verdict::kRefused);
  EXPECT_EQ(table.Tokens(), std::vector<std::string>{"a"});
  EXPECT_FALSE(table.Empty());
  table.Gone("a", kExited);
  EXPECT_TRUE(table.Empty());
}

TEST_F(WebSessions, HowARunEndedForTheLog) {
  struct Case {
    const char* said;  // the run's own words (none: it said nothing)
    const char* killed;
    int status;
    const char* how;
    int exitCode;
  };
  const Case cases[] = {
      {"record written (5 lines)", nullptr, W_EXITCODE(0, 0), "record written (5 lines)", 0},
      {"signal 15", nullptr, W_EXITCODE(143, 0), "signal 15", 143},
      {nullptr, nullptr, W_EXITCODE(0, SIGSEGV), "crashed: signal 11", 139},
      {nullptr, nullptr, W_EXITCODE(3, 0), "ended without a word, exit 3", 3},
      // Killed by the server after its grace: said so, whatever the run said.
      {nullptr, "killed: it did not end", W_EXITCODE(0, SIGKILL), "killed: it did not end", 137},
      // Said how it ended, then did not end: both.
      {"hang-up", "killed: it did not end", W_EXITCODE(0, SIGKILL),
       "hang-up; killed: it did not end", 137},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Begin("a", "10.0.0.9"), Verdict::kStart);
    if (c.said) table.Ended("a", c.said);
    if (c.killed) {
      table.Killed("a", c.killed);
      // Nothing the run says after the kill counts.
      table.Ended("a", "record written (9 lines)");
    }
    const platform::web::RunEnd end = table.Gone("a", c.status);
    EXPECT_EQ(end.address, "10.0.0.9");
    EXPECT_EQ(end.how, c.how);
    EXPECT_EQ(end.exitCode, c.exitCode);
    EXPECT_TRUE(table.Empty()) << "forgotten";
  }
}

TEST(WebInstance, ATokenNamesItsInstanceInFrontOfItsRandomPart) {
  const auto alone = platform::web::NewSessionToken();
  const auto named = platform::web::NewSessionToken("web-2");
  ASSERT_TRUE(alone && named);
  EXPECT_EQ(alone->size(), 32u);
  EXPECT_EQ(alone->find('.'), std::string::npos);
  ASSERT_EQ(named->size(), 6u + 32u);
  EXPECT_TRUE(named->starts_with("web-2."));
  EXPECT_EQ(named->find_first_not_of("0123456789abcdef", 6), std::string::npos);
  EXPECT_NE(*named, *platform::web::NewSessionToken("web-2")) << "the random part is random";
}

TEST(WebInstance, ANameIsLettersDigitsAndDashesUpToThirtyTwo) {
  using platform::web::IsInstanceName;
  for (const char* good : {"a", "web-1", "B2", "0", "abcdefghijklmnopqrstuvwxyz012345"}) {
    EXPECT_TRUE(IsInstanceName(good)) << good;
  }
  // A '.' would make the name's end in the token ambiguous; a space or
  // ',' would break the protocol list it travels in.
  for (const char* bad :
       {"", "web.1", "web 1", "a,b", "web_1", "\xc3\xa9", "abcdefghijklmnopqrstuvwxyz0123456"}) {
    EXPECT_FALSE(IsInstanceName(bad)) << bad;
  }
}

// Two instances behind one proxy: each takes only tokens that name it, and
// a token without a name (or one naming the other) is as unknown as any.
TEST(WebInstance, AnInstanceTakesOnlyTokensThatNameIt) {
  SessionTable a{{4, 4, 5s, "a"}};
  SessionTable alone{{4, 4, 5s, ""}};
  const auto Begin = [](SessionTable& table, const std::string& token) {
    return table.Begin(token, "10.0.0.1", t0, t0 + 1s);
  };
  const auto Resume = [](SessionTable& table, const std::string& token) {
    return table.Resume(token, t0, t0 + 1s);
  };
  EXPECT_EQ(Begin(a, "a.0123"), Verdict::kStart);
  EXPECT_EQ(Resume(a, "a.0123"), Verdict::kHandOver);
  EXPECT_EQ(Begin(a, "0123"), Verdict::kBusy) << "a token made without the name is not a's";
  EXPECT_EQ(Begin(a, "ab.0123"), Verdict::kBusy) << "a name that only begins with a's";
  for (const char* other : {"0123", "b.0123", "ab.0123", "a0123", "a.", "a", ""}) {
    EXPECT_EQ(Resume(a, other), Verdict::kRefused) << other;
    EXPECT_FALSE(a.Ours(other)) << other;
  }
  EXPECT_EQ(a.Instance(), "a");
  // Alone, it has no name to check: its own table decides.
  EXPECT_TRUE(alone.Ours("b.0123"));
  EXPECT_EQ(Begin(alone, "b.0123"), Verdict::kStart);
  EXPECT_EQ(Resume(alone, "b.0123"), Verdict::kHandOver);
  EXPECT_EQ(Resume(alone, "a.0123"), Verdict::kRefused);
}

TEST(WebSession, ANewConnectionReplacesTheOneAttachedWhichCountsNoMore) {
  Session session(120000);
  const Session::Attached first = session.Attach(0);
  EXPECT_FALSE(first.replaces);
  // The page back after a drop the run did not see (or a reload, or a
  // second tab): the new connection wins at once.
  const Session::Attached second = session.Attach(1000);
  EXPECT_TRUE(second.replaces);
  EXPECT_EQ(session.Current(), second.connection);
  // The replaced one's end is nothing to wait for.
  session.Detach(first.connection, 2000);
  EXPECT_TRUE(session.IsAttached());
  EXPECT_FALSE(session.Deadline());
  session.Detach(second.connection, 3000);
  EXPECT_FALSE(session.IsAttached());
  EXPECT_EQ(session.Deadline(), 123000);
  const Session::Attached third = session.Attach(4000);
  EXPECT_FALSE(third.replaces);
  EXPECT_NE(third.connection, second.connection);
  EXPECT_FALSE(session.Deadline());
}

TEST(WebSession, APageBackJustBeforeItsTimeIsTakenAtItsTimeTheRunIsHungUpOnce) {
  Session session(120000);
  session.Detach(session.Attach(0).connection, 1000);
  EXPECT_FALSE(session.Expire(121000 - 1));
  EXPECT_NE(session.Attach(121000 - 1).connection, 0);
  EXPECT_FALSE(session.Expire(500000)) << "taken back: no wait";

  Session late(120000);
  late.Detach(late.Attach(0).connection, 1000);
  EXPECT_EQ(late.Attach(121000).connection, 0) << "too late";
  EXPECT_TRUE(late.Expire(121000));
  EXPECT_FALSE(late.Expire(122000)) << "hung up once";
  EXPECT_EQ(late.Attach(122000).connection, 0);
}

TEST(WebSession, KeysGoOnInOrderOnlyAndTheirNumberSurvivesADrop) {
  Session session(120000);
  const int first = session.Attach(0).connection;
  EXPECT_EQ(session.LastKey(), 0u);
  EXPECT_EQ(session.Key(1), Session::KeyVerdict::kPass);
  EXPECT_EQ(session.Key(2), Session::KeyVerdict::kPass);
  EXPECT_EQ(session.Key(2), Session::KeyVerdict::kClose) << "the same key again";
  EXPECT_EQ(session.Key(4), Session::KeyVerdict::kClose) << "a key skipped";
  EXPECT_EQ(session.Key(0), Session::KeyVerdict::kClose);
  EXPECT_EQ(session.LastKey(), 2u);
  session.Detach(first, 1000);
  session.Attach(2000);
  EXPECT_EQ(session.LastKey(), 2u) << "the page is told which keys went on";
  EXPECT_EQ(session.Key(1), Session::KeyVerdict::kClose);
  EXPECT_EQ(session.Key(3), Session::KeyVerdict::kPass);
}

}  // namespace
