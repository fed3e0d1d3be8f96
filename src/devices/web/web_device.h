// The device for an applicant in a browser, in the run's own process, which
// owns the page's connection: the server hands each connection for the
// session over a socket of the run's (web_child.h), and the run answers the
// WebSocket, reads the keys and sends its frames itself. A connection handed
// over while one is attached replaces it (the page back after a drop nobody
// saw, a reload); a page that drops is waited for a while, then the run ends
// as on a hang-up. Idle too long, the run ends as a request to end would.
//
// The page is sent its frames (web_frames.h) as binary messages, and these
// words as text ones:
//   session TOKEN KEY RESUME GLOW
//                              the session, the last key taken, how many ms a
//                              page that dropped is waited for, the colour
//                              the chooser's glow is drawn in held still
//   ack KEY                    the keys taken up to that one
//   notice TEXT                the line under the screen ("": none)
//   rows ROW TEXT[\nROW TEXT]  the visible text of each row that changed,
//                              after the frame that changed it (UTF-8)
//   last TEXT                  a run-time error's report
//   copy BASE64                the applicant's own QUENDAL.TXT
//   contacts LINE[\nLINE]      where the group is reached (UTF-8)
//   end REASON LINES           how the run ended (EndReason), and the
//                              record's lines the file has
#pragma once

#include <poll.h>

#include <array>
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
  // The colour (0-15) the page draws the chooser's glow in when motion is
  // kept still: the program's, which the page does not know.
  void SetSteadyGlow(int colour) { steadyGlow_ = colour; }

  void Present() override;
  void DropTypeahead() override;
  // The line under the screen, until the next frame.
  void ShowWaiting(std::string_view text) override;
  void Close(bool showFinalScreen) override;

  // How a run ended, for the page to word: reason is one of the words
  // EndReason gives; linesWritten, the record's lines in the file; lastWords,
  // a run-time error's report and the like (empty: none); copy, the
  // applicant's own QUENDAL.TXT (code page 437, CR LF; empty: none);
  // contacts, where the group is reached.
  struct Ending {
    std::string reason;
    int linesWritten = 0;
    std::string lastWords;
    std::string copy;
    std::vector<std::string> contacts;
  };

  // Tells the server how the run ended (logHow, for the log), then the page.
  // Waits a few seconds at most for the page to take it.
  void Finish(const std::string& logHow, const Ending& ending);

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
  // The text of each row that changed since the page was last told, after
  // the frame that changed it.
  void SayRowTexts();

  int control_;
  posix::Clock& clock_;
  std::string token_;
  long resumeMs_;
  int steadyGlow_ = 15;
  Session session_;
  std::unique_ptr<PageConnection> page_;  // the connection attached
  // Connections closed, until the page has answered the close.
  std::vector<std::unique_ptr<PageConnection>> leaving_;
  LatestScreen pacer_;
  OutputPacer pace_;
  std::vector<std::string> texts_;  // due to the page before the next frame
  std::string notice_;
  std::array<std::string, kScreenRows> rowTexts_;  // as the page was told them, UTF-8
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
