// The sessions, as two state machines: events go in and decisions come out,
// and the server's and the run's code carry them out.
//
// SessionTable is the server's: each session is one applicant's run, in a
// process of its own that owns the applicant's connection, known by a token
// the page keeps. The table decides which connection goes where: a new run,
// the run that holds the session, or a refusal (busy, refused), and how
// many runs there are at once, in all and from one address.
//
// Session is the run's own: its page's connections one after another, each
// one replacing the one before (a page back after a drop nobody saw, a
// reload), the wait for a page that dropped, and the keys' sequence
// numbers, so that a page that comes back sends again exactly the keys the
// run did not take.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::web {

using ServerTime = std::chrono::steady_clock::time_point;

// 32 hexadecimal digits from the kernel's random source; nothing when it fails.
// An instance's token names it in front, as "NAME.", so that a proxy before
// several instances can send a page's resumes to the one holding its session
// by the token alone (it rides in Sec-WebSocket-Protocol).
std::optional<std::string> NewSessionToken(const std::string& instance = {});
// An instance's name: letters, digits and '-', 1 to 32 of them (a token's
// front, a proxy's map key, a word in the log).
bool IsInstanceName(std::string_view name);

// How a run ended, for the log.
struct RunEnd {
  std::string address;
  std::string how;
  int exitCode = 0;
};

class SessionTable {
 public:
  struct Limits {
    size_t sessions = 64;                     // runs at once
    size_t perAddress = 8;                    // ... from one address
    std::chrono::milliseconds askTime{5000};  // a connection's time to ask for something
    std::string instance;                     // this one's name among several (none: alone)
  };
  explicit SessionTable(const Limits& limits) : limits_(limits) {}

  // No new session from now on.
  void Stop() { stopping_ = true; }
  bool Stopping() const { return stopping_; }
  // No run's process goes on.
  bool Empty() const { return runs_.empty(); }
  // This instance's name, "" when it runs alone.
  const std::string& Instance() const { return limits_.instance; }
  // A token this instance could have made: one naming it in front, when it
  // has a name. Any other is as unknown as a session long over.
  bool Ours(std::string_view token) const;

  // A connection that arrived then and has not said what it wants (the
  // page, a new session, a resume) by this time is closed without a word.
  ServerTime AskBy(ServerTime arrived) const { return arrived + limits_.askTime; }

  enum class Verdict {
    kStart,     // a new run, under the token given
    kHandOver,  // the run that holds the session takes the connection
    kBusy,      // no room for a new session: stopping, the limit, the address's limit
    kRefused,   // no session under that token (over, or never one)
    kTooLate,   // the connection took longer than AskBy to ask: closed without a word
  };
  // A page asks for a new session from address; asked: when its request
  // was read. A page with a token gets a run whatever the limit: its own.
  Verdict Begin(const std::string& token, const std::string& address, ServerTime arrived,
                ServerTime asked);
  // A page comes back with its token: the run takes the new connection,
  // and drops the one it had, if any (a drop it did not see, a reload, the
  // same session in a second tab).
  Verdict Resume(const std::string& token, ServerTime arrived, ServerTime asked);
  // The run begun could not be started after all.
  void Withdraw(const std::string& token);

  // The run said how it ended (its process ends after it): no connection
  // is handed to it any more.
  void Ended(const std::string& token, const std::string& how);
  // The server ended the run's process itself, which did not end when asked.
  void Killed(const std::string& token, const std::string& why);
  // The runs whose process goes on.
  std::vector<std::string> Tokens() const;
  // The run's process is gone (waitStatus as waitpid gives it): its place
  // is free, and it is forgotten.
  RunEnd Gone(const std::string& token, int waitStatus);

 private:
  struct Run {
    std::string address;
    bool ended = false;
    std::string how;  // said by the run, or by the server that killed it
    bool killed = false;
  };
  size_t FromAddress(const std::string& address) const;

  Limits limits_;
  std::map<std::string, Run> runs_;
  bool stopping_ = false;
};

class Session {
 public:
  // resumeMs: how long the run waits for a page whose connection dropped.
  explicit Session(long resumeMs) : resumeMs_(resumeMs) {}

  // A connection for the session (the first, or one the server handed
  // over) at now: its number, and whether it replaces one still attached,
  // which is then closed as replaced. Number 0: too late, the run's time to
  // wait for its page is over.
  struct Attached {
    int connection;
    bool replaces;
  };
  Attached Attach(long now);
  // A connection is gone at now. Only the attached one counts: one it
  // replaced is nothing to wait for.
  void Detach(int connection, long now);
  bool IsAttached() const { return attached_ != 0; }
  int Current() const { return attached_; }
  // The time the run waits for its page until (none: attached).
  std::optional<long> Deadline() const { return deadline_; }
  // The page did not come back in time: the run is hung up (true once).
  bool Expire(long now);

  enum class KeyVerdict { kPass, kClose };
  // A key from the page, numbered: taken when it is the one after the last,
  // else the connection is closed.
  KeyVerdict Key(uint32_t seq);
  // The last key's number taken (0: none yet), which a page attached is told.
  uint32_t LastKey() const { return lastSeq_; }

 private:
  long resumeMs_;
  int attached_ = 0;  // the connection attached (0: none)
  int connections_ = 0;
  std::optional<long> deadline_;
  bool hungUp_ = false;
  uint32_t lastSeq_ = 0;
};

}  // namespace platform::web
