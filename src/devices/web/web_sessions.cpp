#include "devices/web/web_sessions.h"

#include <sys/random.h>
#include <sys/wait.h>

#include "pc/keyboard.h"

namespace platform::web {

std::optional<std::string> NewSessionToken() {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes) return std::nullopt;
  std::string token;
  for (unsigned char byte : bytes) {
    const char* hex = "0123456789abcdef";
    token += hex[byte >> 4];
    token += hex[byte & 15];
  }
  return token;
}

SessionTable::Run* SessionTable::Find(const std::string& token) {
  auto found = runs_.find(token);
  return found == runs_.end() ? nullptr : &found->second;
}

const SessionTable::Run* SessionTable::Find(const std::string& token) const {
  auto found = runs_.find(token);
  return found == runs_.end() ? nullptr : &found->second;
}

bool SessionTable::Begin(const std::string& token, const std::string& address) {
  if (Busy() || runs_.contains(token)) return false;
  runs_[token].address = address;
  ++running_;
  return true;
}

void SessionTable::Withdraw(const std::string& token) {
  if (Run* run = Find(token); run && !run->gone) --running_;
  runs_.erase(token);
}

bool SessionTable::Resume(const std::string& token, ServerTime now) {
  Run* run = Find(token);
  if (!run || run->attached || run->ended || run->gone) return false;
  if (run->deadline && now >= *run->deadline) return false;
  run->attached = true;
  run->deadline.reset();
  return true;
}

std::optional<ServerTime> SessionTable::Detach(const std::string& token, ServerTime now) {
  Run* run = Find(token);
  if (!run || !run->attached) return std::nullopt;
  run->attached = false;
  if (run->gone) {
    runs_.erase(token);
    return std::nullopt;
  }
  if (run->ended) return std::nullopt;
  run->deadline = now + resumeTime_;
  return run->deadline;
}

std::vector<std::string> SessionTable::Expire(ServerTime now) {
  std::vector<std::string> due;
  for (auto& [token, run] : runs_) {
    if (run.deadline && *run.deadline <= now && !run.hungUp) {
      run.hungUp = true;
      due.push_back(token);
    }
  }
  return due;
}

SessionTable::KeyVerdict SessionTable::Key(const std::string& token, uint32_t seq) {
  Run* run = Find(token);
  if (!run || seq != run->lastSeq + 1) return KeyVerdict::kClose;
  run->lastSeq = seq;
  ++run->inProcess;
  return KeyVerdict::kPass;
}

uint32_t SessionTable::LastKey(const std::string& token) const {
  const Run* run = Find(token);
  return run ? run->lastSeq : 0;
}

bool SessionTable::MayRead(const std::string& token) const {
  const Run* run = Find(token);
  return run && run->inProcess < static_cast<int>(KeyboardBuffer::kKeys);
}

void SessionTable::Taken(const std::string& token, int count) {
  Run* run = Find(token);
  if (!run) return;
  run->inProcess -= count;
  if (run->inProcess < 0) run->inProcess = 0;
}

void SessionTable::Ended(const std::string& token, bool received, const std::string& how) {
  Run* run = Find(token);
  if (!run) return;
  run->ended = true;
  run->end = {received, how};
}

RunEnd SessionTable::Gone(const std::string& token, int waitStatus) {
  Run* run = Find(token);
  if (!run || run->gone) return {};
  run->gone = true;
  --running_;
  RunEnd end;
  end.address = run->address;
  end.exitCode = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  if (!run->ended) {
    run->end.how = WIFSIGNALED(waitStatus)
                       ? "crashed: signal " + std::to_string(WTERMSIG(waitStatus))
                       : "ended without a word, exit " + std::to_string(end.exitCode);
  }
  end.how = run->end.how;
  if (!run->attached) runs_.erase(token);
  return end;
}

std::optional<PageEnd> SessionTable::EndOf(const std::string& token) const {
  const Run* run = Find(token);
  if (!run || !(run->ended || run->gone)) return std::nullopt;
  return run->end;
}

}  // namespace platform::web
