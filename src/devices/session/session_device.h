// The time-keeping of a device whose user is at the other end of a
// connection (a caller of the door, an applicant in a browser): the idle
// deadline and the warning a minute before it, the board's time and its
// notices, a key that restarts the idle time and takes a notice away, no
// notice while an escape sequence is coming in, the end by time-out or
// hang-up, Ctrl-Break outside the keyboard buffer, and the sleep through the
// glow's repeated step. Each device brings the connection: how to wait for
// and read what the far end sends, its keys, and how a notice is shown.
#pragma once

#include <optional>
#include <string>

#include "devices/session/time_warnings.h"
#include "pc/device.h"

namespace platform {

struct SessionTimes {
  long idleMilliseconds = 0;  // without a key that long the run ends (0: never)
  // The time the board grants from the start; none: no limit.
  std::optional<long> sessionMilliseconds;
};

class SessionDevice : public Device {
 public:
  std::optional<PcKey> PollKey() final;
  std::optional<PcKey> WaitKey() final;
  void Sleep(int milliseconds) final;
  void SleepBeforeRepeat(int milliseconds) final;
  Stop PendingStop() final;
  // The device itself ended the run for time (never a SIGALRM from elsewhere).
  bool TimedOut() const { return timedOut_; }
  // ... and it was the board's time, not the idle cut.
  bool OutOfBoardTime() const { return outOfBoardTime_; }

 protected:
  // noticeMilliseconds: how long a notice stays when no key comes (-1:
  // until a key).
  SessionDevice(const SessionTimes& times, TimeWarnings warnings, long noticeMilliseconds);

  // What the device brings.
  // The time on the device's clock, in ms.
  virtual long Now() = 0;
  // Waits at most milliseconds (0: does not wait, -1: for ever) for what the
  // far end sends or a signal, and reads what came.
  virtual void Receive(long milliseconds) = 0;
  // The next key of the buffer, looking for more first when it is empty.
  virtual std::optional<PcKey> NextKey() = 0;
  // Keys are waiting, or the start of a sequence that will make one.
  virtual bool Busy() = 0;
  // How long the rest of a sequence begun may take to come (-1: none begun).
  virtual long SequenceWaitLeft() = 0;
  // The far end is gone: nobody to pause for.
  virtual bool Left() = 0;
  // ... and nothing it sent is left to take: the run ends as on a hang-up.
  virtual bool Gone() = 0;
  // The signal that asks the process to end (0: none), and Ctrl-Break's.
  virtual int TerminateSignal() = 0;
  virtual bool BreakSignalled() = 0;
  // Whether a notice may be shown now (something drawn, not closing).
  virtual bool MayNotify() = 0;
  virtual void ShowNotice(const std::string& text) = 0;
  virtual void TakeNoticeAway() = 0;

  // For the device.
  // The times count from now.
  void StartClock();
  // The user typed: the idle time starts again.
  void KeyCame() { lastKey_ = Now(); }
  // Ctrl-Break acts however full the buffer is: it is never a key in it.
  void BreakCame() { breakRequested_ = true; }
  void ForgetBreak() { breakRequested_ = false; }
  // Ends a sleep through a repeated step (the run goes on otherwise).
  void WakeUp() { sleepingThrough_ = false; }
  // The board's time is over.
  bool OutOfTime();
  // The notice shown now ("": none).
  const std::string& NoticeShown() const { return notice_; }
  // Whether frames wait for a notice's time: true while it stays (no key
  // came); false, and the notice taken as gone, when its time is over.
  bool NoticeHoldsTheScreen(bool keysWaiting);

 private:
  long Deadline() const;
  // Shows a notice that is due, and takes away one that has had its time.
  // The time until there is more to do (-1: nothing).
  long GiveNotices();
  void EndNotice();
  // The pause's loop, to an end on the clock (ms).
  void PauseUntil(long until);

  SessionTimes times_;
  TimeWarnings warnings_;
  long noticeMs_;
  bool clockStarted_ = false;
  long started_ = 0;
  long lastKey_ = 0;
  bool breakRequested_ = false;
  bool timedOut_ = false;
  bool outOfBoardTime_ = false;
  std::string notice_;
  long noticeUntil_ = 0;  // a notice with a time of its own is shown until then
  // Asleep through a step that repeats the frame, from the end of the step
  // before it until secondEnd_ (ms): what comes meanwhile waits for the next
  // Sleep.
  bool sleepingThrough_ = false;
  long secondEnd_ = 0;
};

}  // namespace platform
