// The device for an applicant in a browser, in the session's own process:
// the server relays the page's keys to it and its frames to the page over
// a datagram socket. An applicant gone for good (the server says so) or idle
// too long ends the run as a request to end would.
#pragma once

#include <string>
#include <string_view>

#include "devices/posix/clock.h"
#include "devices/session/latest_screen.h"
#include "devices/session/session_device.h"
#include "pc/keyboard.h"

namespace platform::web {

class WebDevice final : public SessionDevice {
 public:
  // socket: this process's end of the pair; idleMilliseconds: how long
  // without a key until the run ends (a notice comes a minute before).
  // Its waits and deadlines run on clock.
  WebDevice(int socket, long idleMilliseconds, posix::Clock& clock = posix::SystemClock());

  // The signal handlers. False, with the cause in error, when they cannot be set.
  bool Start(std::string& error);

  void Present() override;
  void DropTypeahead() override;
  // The line under the screen, until the next frame.
  void ShowWaiting(std::string_view text) override;
  void Close(bool showFinalScreen) override;

  // Tells the server how the run ended; received: a record was written.
  void Finish(bool received, const std::string& how);

 private:
  // The session's time-keeping: what the server sent is read as it comes.
  long Now() override;
  void Receive(long milliseconds) override;
  std::optional<PcKey> NextKey() override;
  bool Busy() override { return !keys_.Empty(); }
  long SequenceWaitLeft() override { return -1; }  // the page sends whole keys
  bool Left() override { return hungUp_; }
  bool Gone() override { return hungUp_; }
  int TerminateSignal() override;
  bool BreakSignalled() override;
  bool MayNotify() override { return running_; }
  void ShowNotice(const std::string& text) override { Notice(text); }
  void TakeNoticeAway() override { Notice(""); }

  void Send(char kind, const std::string& bytes);
  bool ReadMessage(bool keep);
  void Taken(int count);
  void Notice(const std::string& text);

  int socket_;
  posix::Clock& clock_;
  LatestScreen pacer_;
  // The server passes on no more keys than there is room for, so that a
  // flood waits in the browser's connection.
  KeyboardBuffer keys_;
  bool waitingShown_ = false;
  bool hungUp_ = false;    // the applicant is gone
  bool linkGone_ = false;  // ... and so is the server
  bool running_ = false;
};

}  // namespace platform::web
