/*
 * Decides who may hold a session and records how runs ended, touching no socket or process itself.
 * Begin enters a run in runs_ at once, so that it counts against the limits before it is started;
 * Resume only looks it up, Ended and Killed note the cause, and Gone erases it. Session numbers a
 * run's connections from 1 and sets a deadline when the attached one drops. Times come in as
 * arguments: no clock is read here.
 */
#include "devices/web/web_sessions.h"

#include <sys/random.h>
#include <sys/wait.h>

namespace platform::web {

std::optional<std::string> NewSessionToken(const std::string& instance) {
  unsigned char bytes[16];
  // A failure (-1) and a short read both differ from 16, so no token is made of fewer random
  // bytes.
  if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes) return std::nullopt;
  std::string token = instance.empty() ? "" : instance + ".";
  for (unsigned char byte : bytes) {
    const char* hex = "0123456789abcdef";
    token += hex[byte >> 4];
    token += hex[byte & 15];
  }
  return token;
}

bool IsInstanceName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-') return false;
  }
  return true;
}

bool SessionTable::Ours(std::string_view token) const {
  const std::string& name = limits_.instance;
  if (name.empty()) return true;
  // The '.' must come right after the name, so that instance "web1" does not take "web10.ab" for
  // its own.
  return token.size() > name.size() + 1 && token.starts_with(name) && token[name.size()] == '.';
}

size_t SessionTable::FromAddress(const std::string& address) const {
  size_t count = 0;
  for (const auto& [token, run] : runs_) count += run.address == address;
  return count;
}

SessionTable::Verdict SessionTable::Begin(const std::string& token, const std::string& address,
                                          ServerTime arrived, ServerTime asked) {
  if (asked >= AskBy(arrived)) return Verdict::kTooLate;
  // A run that has ended still takes a place here until Gone erases it. A token already in use is
  // turned away, as entering it again would overwrite its run's address.
  if (stopping_ || !Ours(token) || runs_.size() >= limits_.sessions || runs_.contains(token) ||
      FromAddress(address) >= limits_.perAddress) {
    return Verdict::kBusy;
  }
  runs_[token].address = address;
  return Verdict::kStart;
}

SessionTable::Verdict SessionTable::Resume(const std::string& token, ServerTime arrived,
                                           ServerTime asked) {
  if (asked >= AskBy(arrived)) return Verdict::kTooLate;
  if (!Ours(token)) return Verdict::kRefused;
  auto found = runs_.find(token);
  if (stopping_ || found == runs_.end() || found->second.ended) return Verdict::kRefused;
  return Verdict::kHandOver;
}

void SessionTable::Withdraw(const std::string& token) {
  runs_.erase(token);
}

void SessionTable::Ended(const std::string& token, const std::string& how) {
  auto found = runs_.find(token);
  // Word from a run that comes after Killed is dropped: the server's reason stands.
  if (found == runs_.end() || found->second.killed) return;
  found->second.ended = true;
  found->second.how = how;
}

void SessionTable::Killed(const std::string& token, const std::string& why) {
  auto found = runs_.find(token);
  if (found == runs_.end()) return;
  Run& run = found->second;
  // What the run said of its end stays: the lines it wrote, say.
  run.how = run.ended ? run.how + "; " + why : why;
  run.ended = run.killed = true;
}

std::vector<std::string> SessionTable::Tokens() const {
  std::vector<std::string> tokens;
  for (const auto& [token, run] : runs_) tokens.push_back(token);
  return tokens;
}

RunEnd SessionTable::Gone(const std::string& token, int waitStatus) {
  auto found = runs_.find(token);
  if (found == runs_.end()) return {};
  const Run& run = found->second;
  RunEnd end;
  end.address = run.address;
  // A death by signal is numbered as shells do it: signal 9 gives 137.
  end.exitCode = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  if (run.ended) {
    end.how = run.how;
  } else if (WIFSIGNALED(waitStatus)) {
    end.how = "crashed: signal " + std::to_string(WTERMSIG(waitStatus));
  } else {
    end.how = "ended without a word, exit " + std::to_string(end.exitCode);
  }
  runs_.erase(found);
  return end;
}

Session::Attached Session::Attach(long now) {
  if (hungUp_ || (deadline_ && now >= *deadline_)) return {0, false};
  const bool replaces = attached_ != 0;
  attached_ = ++connections_;
  deadline_.reset();
  return {attached_, replaces};
}

void Session::Detach(int connection, long now) {
  // With 2 attached in place of 1, the late loss of 1 starts no wait.
  if (connection != attached_ || attached_ == 0) return;
  attached_ = 0;
  deadline_ = now + resumeMs_;
}

bool Session::Expire(long now) {
  // Attach refuses from this same instant on, so a page back exactly at the deadline is late
  // whether or not Expire ran first.
  if (hungUp_ || !deadline_ || now < *deadline_) return false;
  hungUp_ = true;
  return true;
}

Session::KeyVerdict Session::Key(uint32_t seq) {
  // After 4 only 5 passes; 4 again, or 6, closes and leaves lastSeq_ at 4, from which the page can
  // go on.
  if (seq != lastSeq_ + 1) return KeyVerdict::kClose;
  lastSeq_ = seq;
  return KeyVerdict::kPass;
}

}  // namespace platform::web
