// The device for an applicant in a browser, in the run's own process, which
// owns the page's connection: the server hands each connection for the
// session over a socket of the run's (web_child.h), and the run answers the
// WebSocket, reads the keys and sends its frames itself. A connection handed
// over while one is attached replaces it (the page back after a drop nobody
// saw, a reload); a page that drops is waited for a while, then the run ends
// as on a hang-up. Idle too long, the run ends as a request to end would.
#pragma once

#include <poll.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devices/posix/clock.h"
#include "devices/session/latest_screen.h"
#include "devices/session/pacing.h"
#include "devices/session/session_device.h"
#include "devices/web/web_connection.h"
#include "devices/web/web_sessions.h"
#include "pc/keyboard.h"

namespace platform::web {

class WebDevice final : public SessionDevice {
 public:
  // control: this process's end of the socket to the server, which the
  // page's connections come on; idleMilliseconds: how long without a key
  // until the run ends (a notice comes a minute before); resumeMilliseconds:
  // how long a page that dropped is waited for. Its waits and deadlines run
  // on clock.
  WebDevice(int control, long idleMilliseconds, long resumeMilliseconds,
            posix::Clock& clock = posix::SystemClock());

  // The signal handlers, and the page's first connection. False, with the
  // cause in error, when either is missing.
  bool Start(std::string& error);

  void Present() override;
  void DropTypeahead() override;
  // The line under the screen, until the next frame.
  void ShowWaiting(std::string_view text) override;
  void Close(bool showFinalScreen) override;

  // Tells the server how the run ended (logHow, for the log), then the page:
  // received, a record was written; how, in the log's words; lastWords, the
  // line under the screen (empty: the page's own). Waits a few seconds at
  // most for the page to take it.
  void Finish(bool received, const std::string& logHow, const std::string& how,
              const std::string& lastWords);

  // How long Finish waits for the page, and how long when asked to end.
  static constexpr long kLastWordsMs = 5000;
  static constexpr long kHurriedLastWordsMs = 1000;

 private:
  // The session's time-keeping: what the page and the server sent is read as it comes.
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

  // One wait for the page, its connections leaving, the server and the
  // signals; what came is taken (keys only while takeKeys).
  void Serve(long milliseconds, bool takeKeys);
  // A connection the server handed over.
  void TakeConnection();
  void OnMessage(const Message& message);
  // What the page is due, in order, as far as its connection takes it.
  void Pump();
  void Leave(std::unique_ptr<PageConnection> connection, uint16_t code);
  // Closes the page's connection, which the run then waits to come back.
  void DropPage(uint16_t code);
  void Notice(const std::string& text);
  void Say(const std::string& text);

  int control_;
  posix::Clock& clock_;
  std::string token_;
  Session session_;
  std::unique_ptr<PageConnection> page_;  // the connection attached
  // Connections closed, until the page has answered the close.
  std::vector<std::unique_ptr<PageConnection>> leaving_;
  LatestScreen pacer_;
  OutputPacer pace_;
  std::vector<std::string> texts_;  // due to the page before the next frame
  std::string notice_;
  KeyboardBuffer keys_;
  bool ackDue_ = false;
  bool drawn_ = false;      // the program has drawn its first picture
  bool frameHeld_ = false;  // a frame waits for the connection to drain
  bool waitingShown_ = false;
  // The last wait for keys ran out its time with nothing come: straight
  // after a pause of the glow there is nothing to read, and the glow asks
  // 16 times a second.
  bool quiet_ = false;
  std::vector<pollfd> waits_;  // kept, so that a wait allocates nothing
  bool hungUp_ = false;        // the applicant is gone
  bool serverGone_ = false;    // ... and the server too: no page comes back
  bool running_ = false;
  // The end, for the page: said once every frame before it is out.
  bool ending_ = false;
  std::string end_;
};

}  // namespace platform::web
