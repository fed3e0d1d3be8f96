// The device for real runs: the controlling terminal, with terminfo for its
// strings, the writer for what it shows and the key decoder for what it
// sends.
#pragma once

#include <memory>
#include <string>

#include "devices/posix/clock.h"
#include "devices/terminal/terminal_look.h"
#include "devices/terminal/terminal_session.h"
#include "devices/terminal/terminal_writer.h"
#include "pc/device.h"
#include "pc/keyboard.h"
#include "pc/view.h"

namespace platform {

class TerminalDevice final : public Device {
 public:
  // Sets up everything that can fail (the terminal, its entry, its modes,
  // the signals) and checks it; gives nothing, with the reason in error, when
  // a step fails or the terminal is smaller than 80 x 24. The terminal sees
  // nothing of it until the first frame. Its waits run on clock.
  static std::unique_ptr<TerminalDevice> Open(std::string& error,
                                              posix::Clock& clock = posix::SystemClock());
  ~TerminalDevice() override;

  void Present() override;
  std::optional<PcKey> PollKey() override;
  std::optional<PcKey> WaitKey() override;
  void Sleep(int milliseconds) override;
  void SleepBeforeRepeat(int milliseconds) override;
  Stop PendingStop() override;
  void DropTypeahead() override;
  void ShowWaiting(std::string_view text) override;
  void Close(bool showFinalScreen) override;

 private:
  explicit TerminalDevice(posix::Clock& clock) : clock_(clock) {}
  // Acts on Ctrl-Z, a return from a stop and a resize.
  void HandleSignals();
  // Takes the terminal again, when it is ours to take (in the foreground).
  void Retake();
  void Draw();
  // Sends what Draw drew, after what has to go out before the first frame.
  bool SendDrawn(std::string_view bytes);
  // Where the terminal's cursor goes when the last picture stays in view.
  std::string ShellCursor();
  // Waits up to timeout ms (-1: no limit) for the terminal or a signal, and
  // reads what the terminal sent; false when nothing came in the time.
  // watchWake: also wake for a signal that came before the wait began.
  bool Wait(int timeout, bool watchWake = true);
  bool WaitNs(long long timeout, bool watchWake);  // timeout in ns, -1 no limit
  // A pause to until (ns on the clock); watchWake as for Wait, and then a
  // resize or Ctrl-Z ends it too.
  void PauseUntil(long long until, bool watchWake);
  // Where a pause of milliseconds that begins now ends (ns on the clock).
  long long PauseEnd(int milliseconds);
  // The stop as it is, also while the program is not to see it yet.
  Stop StopNow();
  void ReadAvailable();
  // Turns what came into keys, as many as the keyboard buffer has room for.
  void Decode(bool timedOut);
  int EscapeWaitLeft() const;  // ms until an unfinished sequence is given up; -1 none
  void TimeOutEscape();
  void Gone();
  bool Reading() const { return session_.Held() && !gone_; }
  // Started, but the terminal is the shell's for now (a background job).
  bool Away() const { return started_ && !session_.Held() && !gone_; }

  posix::Clock& clock_;
  TerminalSession session_;
  std::unique_ptr<TerminalWriter> writer_;
  bool started_ = false;  // the terminal was taken once
  bool closed_ = false;
  bool drawn_ = false;
  std::string opening_;  // sent before the first frame, in its write
  bool gone_ = false;
  bool repaint_ = true;  // what the terminal shows is not known
  bool tooSmall_ = false;
  bool utf8_ = true;
  int width_ = 0, height_ = 0;
  int offset_ = 0;  // the emulated row shown on the terminal's first: 0, or 1 on 24 rows
  ShortScreenView view_;
  std::string tooSmallMessage_, hideCursor_;
  // What came and is no key yet: the start of a key still arriving, or keys
  // the buffer had no room for.
  std::string pending_;
  bool inString_ = false;   // in a string too long to wait for, which is dropped as it comes
  long long lastByte_ = 0;  // ms
  KeyboardBuffer keys_;
  bool quietSinceSleep_ = false;  // the last pause saw the terminal send nothing
  // Asleep through a step that repeats the frame, from the end of the step
  // before it until secondEnd_ (ns): what comes meanwhile waits for the
  // next Sleep.
  bool sleepingThrough_ = false;
  long long secondEnd_ = 0;
  // Where the last pause ended, when it ran to its end (ns); -1 otherwise.
  long long chainEnd_ = -1;
};

}  // namespace platform
