// The server's sessions. Each is one applicant's run, in a process of its
// own, known by a token the page keeps: the page may lose its connection
// and come back with the token, one connection at a time, until the run ends
// or the time to come back runs out (a hang-up, with the answered lines
// written). Keys carry sequence numbers, so that a page that comes back
// sends again exactly the keys the server had not passed on. Events go in
// and decisions come out; the server's code carries them out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::web {

using ServerTime = std::chrono::steady_clock::time_point;

// 32 hexadecimal digits from the kernel's random source; nothing when it fails.
std::optional<std::string> NewSessionToken();

// How a run ended, for the log.
struct RunEnd {
  std::string address;
  std::string how;
  int exitCode = 0;
};

// How a run ended, for its page: received, a record was written.
struct PageEnd {
  bool received = false;
  std::string how;
};

class SessionTable {
 public:
  // limit: runs at once; resumeTime: how long a run waits for its page.
  SessionTable(size_t limit, std::chrono::seconds resumeTime)
      : limit_(limit), resumeTime_(resumeTime) {}

  // No new session now: the server is stopping, or has the runs it may.
  bool Busy() const { return stopping_ || running_ >= limit_; }
  // No new session from now on.
  void Stop() { stopping_ = true; }
  bool Stopping() const { return stopping_; }
  // No run goes on.
  bool Empty() const { return running_ == 0; }

  // A page asks for a new run, under a new token, with its connection
  // attached at once; false: busy.
  bool Begin(const std::string& token, const std::string& address);
  // The run begun could not be started after all.
  void Withdraw(const std::string& token);
  // A page comes back with its token. False when the token is no good: not
  // a run's, its connection still attached, the run over or its time to
  // come back run out.
  bool Resume(const std::string& token, ServerTime now);
  // The page's connection is gone: the time the run waits for it until,
  // or nothing when the run is over anyway.
  std::optional<ServerTime> Detach(const std::string& token, ServerTime now);
  // The runs to hang up at now, whose page did not come back in time; each once.
  std::vector<std::string> Expire(ServerTime now);

  enum class KeyVerdict { kPass, kClose };
  // A key from the page, numbered: passed on to the run when it is the one
  // after the last, else the connection is closed.
  KeyVerdict Key(const std::string& token, uint32_t seq);
  // The last key's number passed on (0: none yet).
  uint32_t LastKey(const std::string& token) const;
  // Whether the next key may be read from the page: no more keys are in the
  // run than the PC's keyboard buffer has room for, so that a flood waits in
  // the page's connection.
  bool MayRead(const std::string& token) const;
  // The run took count keys out of its buffer.
  void Taken(const std::string& token, int count);

  // The run says how it ended (its process ends after it).
  void Ended(const std::string& token, bool received, const std::string& how);
  // The run's process is gone (waitStatus as waitpid gives it): it counts no
  // more against the limit, and is forgotten once no page is attached.
  RunEnd Gone(const std::string& token, int waitStatus);
  // What the page is told at the end; nothing while the run goes on.
  std::optional<PageEnd> EndOf(const std::string& token) const;

 private:
  struct Run {
    std::string address;
    bool attached = true;
    std::optional<ServerTime> deadline;  // waiting for the page until
    bool hungUp = false;
    uint32_t lastSeq = 0;
    int inProcess = 0;  // keys passed on and not yet taken from the buffer
    bool ended = false;
    bool gone = false;
    PageEnd end;
  };
  Run* Find(const std::string& token);
  const Run* Find(const std::string& token) const;

  size_t limit_;
  std::chrono::seconds resumeTime_;
  std::map<std::string, Run> runs_;
  size_t running_ = 0;  // runs whose process goes on
  bool stopping_ = false;
};

}  // namespace platform::web
