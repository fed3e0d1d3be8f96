#include "devices/session/session_device.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "devices/session/session_end.h"

namespace platform {

SessionDevice::SessionDevice(const SessionTimes& times, TimeWarnings warnings,
                             long noticeMilliseconds)
    : times_(times), warnings_(std::move(warnings)), noticeMs_(noticeMilliseconds) {}

void SessionDevice::StartClock() {
  clockStarted_ = true;
  started_ = lastKey_ = Now();
}

bool SessionDevice::OutOfTime() {
  return times_.sessionMilliseconds && Now() >= started_ + *times_.sessionMilliseconds;
}

long SessionDevice::Deadline() const {
  long deadline = LONG_MAX;
  if (times_.idleMilliseconds > 0) deadline = lastKey_ + times_.idleMilliseconds;
  if (times_.sessionMilliseconds) {
    deadline = std::min(deadline, started_ + *times_.sessionMilliseconds);
  }
  return deadline;
}

void SessionDevice::EndNotice() {
  notice_.clear();
  noticeUntil_ = 0;
}

bool SessionDevice::NoticeHoldsTheScreen(bool keysWaiting) {
  if (notice_.empty() || noticeUntil_ == 0) return false;
  if (Now() < noticeUntil_ && !keysWaiting) return true;
  EndNotice();
  return false;
}

long SessionDevice::GiveNotices() {
  const long now = Now();
  if (noticeUntil_ != 0 && now >= noticeUntil_) {
    EndNotice();
    TakeNoticeAway();
  }
  long next = -1;
  const long idle = std::max(times_.idleMilliseconds, 0L);
  if (auto due = warnings_.Next(now, started_, times_.sessionMilliseconds, lastKey_, idle)) {
    if (due->at > now) {
      next = due->at - now;
    } else if (notice_.empty() && MayNotify() && SequenceWaitLeft() < 0) {
      // Only between keys: never while a sequence is coming in.
      ShowNotice(due->text);
      warnings_.Given(*due, lastKey_);
      notice_ = due->text;
      noticeUntil_ = noticeMs_ >= 0 ? now + noticeMs_ : 0;
    }
  }
  if (noticeUntil_ != 0) {
    next = next < 0 ? noticeUntil_ - now : std::min(next, noticeUntil_ - now);
  }
  return next;
}

std::optional<PcKey> SessionDevice::PollKey() {
  // Asleep through a repeated frame: whatever came, came in the next step.
  if (sleepingThrough_) return std::nullopt;
  auto key = NextKey();
  // A key taken is the answer to a notice: it goes.
  if (key && !notice_.empty()) {
    EndNotice();
    TakeNoticeAway();
  }
  return key;
}

std::optional<PcKey> SessionDevice::WaitKey() {
  sleepingThrough_ = false;
  for (;;) {
    if (auto key = PollKey()) return key;
    if (PendingStop() != StopRequest::None) return std::nullopt;
    const long notices = GiveNotices();
    const long now = Now();
    // -1: no end. A time already past is no wait, never no end.
    long wait = Deadline() == LONG_MAX ? -1 : std::max(Deadline() - now, 0L);
    auto waitAtMost = [&](long milliseconds) {
      milliseconds = std::max(milliseconds, 0L);
      wait = wait < 0 ? milliseconds : std::min(wait, milliseconds);
    };
    if (const long sequence = SequenceWaitLeft(); sequence >= 0) waitAtMost(sequence);
    if (notices >= 0) waitAtMost(notices);
    Receive(wait);
  }
}

// The one pause. What the far end sends is read as it comes, so that a
// hang-up is seen and an escape sequence's wait passes during it; once the
// user is gone there is no one to pause for.
void SessionDevice::Sleep(int milliseconds) {
  long until = Now() + milliseconds;
  if (sleepingThrough_) {
    // The step after the repeated frame ends where it was due to end when
    // the sleep through began; only now is what came in it seen.
    sleepingThrough_ = false;
    until = secondEnd_;
  }
  PauseUntil(until);
}

void SessionDevice::PauseUntil(long until) {
  for (long left = until - Now(); left > 0 && !Left(); left = until - Now()) {
    // The menu's glow waits here between frames: the notices come here too.
    const long notices = GiveNotices();
    Receive(notices >= 0 ? std::min(left, notices) : left);
  }
}

void SessionDevice::SleepBeforeRepeat(int milliseconds) {
  if (sleepingThrough_) {
    // Already in a step slept through: that one ends first.
    Sleep(milliseconds);
    return;
  }
  // One wait across both steps. What comes before the first step's end (a
  // key, a stop, the start of a sequence) wakes the device, which then waits
  // that step out as a pause does, for the program to act on at its end.
  // What comes after it, and the step itself when nothing came, is the next
  // step's: its frame is this one again, and what came in it is kept from
  // the program until the next Sleep. The notices and a slow line's frames
  // go out on their own time in either step.
  const long firstEnd = Now() + milliseconds;
  const long secondEnd = firstEnd + milliseconds;
  for (long now = Now(); now < firstEnd && !Left(); now = Now()) {
    if (Busy() || PendingStop() != StopRequest::None) {
      PauseUntil(firstEnd);
      return;
    }
    const long notices = GiveNotices();
    const long left = secondEnd - now;
    Receive(notices >= 0 ? std::min(left, notices) : left);
  }
  // A user who is gone has no one to pause for, as in any pause.
  if (Left()) return;
  sleepingThrough_ = true;
  secondEnd_ = secondEnd;
  PauseUntil(secondEnd_);
}

Stop SessionDevice::PendingStop() {
  if (sleepingThrough_) return {};
  if (const int signal = TerminateSignal()) return {StopRequest::Terminate, signal};
  if (Gone()) return {StopRequest::Terminate, kHangUpSignal};
  if (!timedOut_ && clockStarted_ && Now() >= Deadline()) {
    timedOut_ = true;
    outOfBoardTime_ = OutOfTime();
  }
  if (timedOut_) return {StopRequest::Terminate, kTimeOutSignal};
  if (breakRequested_ || BreakSignalled()) return {StopRequest::Break, 0};
  return {};
}

}  // namespace platform
