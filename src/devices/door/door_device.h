// The device for a caller on a board: the connection the board hands the
// door (standard input and output, or a socket), ANSI-BBS out, the client's
// keys in, telnet where the connection speaks it. A caller who hangs up or
// stays idle too long ends the run as a request to end would.
#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <vector>

#include "devices/door/door_ansi.h"
#include "devices/door/door_caller.h"
#include "devices/door/door_encoding.h"
#include "devices/door/door_input.h"
#include "devices/door/door_telnet.h"
#include "devices/posix/clock.h"
#include "pc/device.h"
#include "pc/keyboard.h"

namespace platform {

struct DoorConnection {
  int input = 0;
  int output = 1;
  bool telnet = false;
  long idleMilliseconds = 5 * 60 * 1000;
  // The time the board grants the caller, from the start; none: no limit.
  std::optional<long> sessionMilliseconds;
  // The caller's terminal: found out before the first screen with Auto.
  EncodingChoice encoding = EncodingChoice::Cp437;
  // Where neither telnet nor the connection tells the screen's size: the
  // drop file's page length, else ask the client for it.
  std::optional<int> pageLength;
  bool askSize = false;
};

// What TerminateSignal gives for the door's own reasons to end.
inline constexpr int kHangUpSignal = 1;    // SIGHUP: the caller's connection is gone
inline constexpr int kTimeOutSignal = 14;  // SIGALRM: idle too long, or out of time

class DoorDevice final : public Device {
 public:
  // Its waits and deadlines run on clock.
  explicit DoorDevice(const DoorConnection& connection, posix::Clock& clock = posix::SystemClock());
  ~DoorDevice() override;

  // Takes the connection: signal handlers, the telnet greeting (and a short
  // wait for the client's window size), a local terminal put in raw mode.
  // False, with the cause in error, when the handlers cannot be set.
  bool Start(std::string& error);

  void Present() override;
  std::optional<PcKey> PollKey() override;
  std::optional<PcKey> WaitKey() override;
  void Sleep(int milliseconds) override;
  Stop PendingStop() override;
  void DropTypeahead() override;
  void ShowWaiting(std::string_view text) override;
  // Shows the last picture; after a time-out also the notice. The connection
  // stays open for Linger and Say.
  void Close(bool showFinalScreen) override;

  // Waits for the caller to type anything, at most milliseconds, or until
  // the caller hangs up.
  void Linger(int milliseconds);
  // A line of text for the caller, on the last row.
  void Say(const std::string& text);
  // What Start found out about the caller's terminal.
  CallerEncoding Encoding() const { return encoding_; }
  ScreenSize Size() const { return size_; }

  // Gives the connection back to the board: colours off, cursor shown, a
  // local terminal's modes restored.
  void Finish();

 private:
  // Screen bytes (telnet doubles 255 in them), and bytes as they are.
  void Send(const std::string& bytes);
  void SendRaw(const std::string& data);
  long Now() { return static_cast<long>(clock_.NowMs()); }
  int PollFor(pollfd* waits, int count, long milliseconds);
  // Reads what the client has sent; waits at most milliseconds for the first
  // of it (0: does not wait, -1: for ever). False when nothing came.
  bool Receive(int milliseconds);
  // One read of at most most bytes; keep: the keys go to the buffer, else
  // they are dropped. True when the caller typed anything.
  bool ReadBatch(size_t most, bool keep);
  void Keep(const ClientKey& key, bool keep);
  long Deadline() const;
  void TakeLocalTerminal();
  // Before the first screen: the caller's encoding and screen size.
  void Probe();
  // The screen again after a time notice.
  void PutBackScreen();
  // Shows a time notice that is due, and puts the screen back after one that
  // has had its time. The time until there is more to do (-1: nothing).
  long GiveNotices();
  // Ctrl-Z and SIGCONT as the handlers noted them.
  void TakeSignals();

  DoorConnection connection_;
  posix::Clock& clock_;
  TelnetSession telnet_;
  ClientKeyDecoder decoder_;
  AnsiBbsWriter writer_;
  KeyboardBuffer keys_;
  long started_ = 0;
  long lastKey_ = 0;
  long lastWordsUntil_ = 0;  // once closing: when the last words to the client must be out
  long heldSince_ = 0;       // when the decoder began holding a possible sequence
  bool running_ = false;
  bool breakRequested_ = false;
  bool hungUp_ = false;
  bool timedOut_ = false;
  bool closing_ = false;
  bool finished_ = false;
  bool drawn_ = false;
  bool localTerminal_ = false;
  termios localModes_{};
  CallerEncoding encoding_ = CallerEncoding::Cp437;
  Utf8CallerInput utf8Input_;
  CursorReportScanner reportScanner_;
  std::vector<CursorReport> reports_;  // answers to the probes, in order
  bool probing_ = false;
  ScreenSize size_;
  TimeWarnings warnings_;
  long noticeUntil_ = 0;  // a time notice is on the last row until then
};

}  // namespace platform
