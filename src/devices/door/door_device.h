// The device for a caller on a board: the connection the board hands the
// door (standard input and output, or a socket), ANSI-BBS out, the client's
// keys in, telnet where the connection speaks it. A caller who hangs up or
// stays idle too long ends the run as a request to end would.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "devices/door/door_ansi.h"
#include "devices/door/door_caller.h"
#include "devices/door/door_connection.h"
#include "devices/door/door_encoding.h"
#include "devices/door/door_input.h"
#include "devices/door/door_line.h"
#include "devices/door/door_output.h"
#include "devices/door/door_reading.h"
#include "devices/posix/clock.h"
#include "devices/session/session_device.h"
#include "devices/session/session_end.h"
#include "pc/keyboard.h"

namespace platform {

class DoorDevice final : public SessionDevice {
 public:
  // Its waits and deadlines run on clock; line tells what the line holds.
  explicit DoorDevice(const DoorConnection& connection, posix::Clock& clock = posix::SystemClock(),
                      LineReports& line = KernelLine());
  ~DoorDevice() override;
  DoorDevice(const DoorDevice&) = delete;
  DoorDevice& operator=(const DoorDevice&) = delete;

  // Takes the connection: signal handlers, the telnet greeting (and a short
  // wait for the client's window size), a local terminal put in raw mode.
  // False, with the cause in error, when the handlers cannot be set.
  bool Start(std::string& error);

  void Present() override;
  void DropTypeahead() override;
  void ShowWaiting(std::string_view text) override;
  // Shows the last picture. The connection stays open for Linger and Say.
  // Nothing the caller types is read after it but by Linger.
  void Close(bool showFinalScreen) override;

  // Waits for the caller to type anything, at most milliseconds, or until
  // the caller hangs up.
  void Linger(int milliseconds);
  // A line of text for the caller, on the last row.
  void Say(const std::string& text);
  // What Start found out about the caller's terminal.
  CallerEncoding Encoding() const { return output_.Encoding(); }
  // How the caller's terminal was found to take UTF-8 during the call
  // ("typed", "answered late"; empty: it was not).
  std::string_view EncodingLearnedBy() const { return reading_.LearnedBy(); }
  ScreenSize Size() const { return size_; }
  // The rate the screen is paced at (bytes a second; 0: none told or learned).
  long LineRate() const { return output_.Rate(); }

  // Gives the connection back to the board: colours off, cursor shown, a
  // local terminal's modes restored. What is still to send goes out first,
  // then the sending side is shut and the door waits, a few seconds at most,
  // for the client to close its side, so that the last words are not lost
  // to a reset.
  void Finish();

 private:
  // Builds and sends the frame for the text memory now; whole: the client's
  // screen is drawn anew.
  void SendFrame();
  // A frame held back by the pace of the line, if the line has room now.
  void CatchUp();
  // The session's time-keeping: the caller's keys and the line.
  long Now() override { return static_cast<long>(clock_.NowMs()); }
  void Receive(long milliseconds) override { Wait(milliseconds, true); }
  std::optional<PcKey> NextKey() override;
  bool Busy() override { return !keys_.Empty() || !unread_.empty() || reading_.Holding(); }
  long SequenceWaitLeft() override;
  bool Left() override { return output_.Left(); }
  // The caller has hung up and every key sent before it has been taken.
  bool Gone() override;
  int TerminateSignal() override;
  bool BreakSignalled() override;
  bool MayNotify() override { return drawn_ && !closing_; }
  void ShowNotice(const std::string& text) override;
  // The screen again after a time notice.
  void TakeNoticeAway() override { Present(); }

  // Waits at most milliseconds (0: does not wait, -1: for ever) for what the
  // client sends, a signal, or the line to take a held-back frame; reads
  // what came. draw: a held-back frame may be sent (the program is waiting,
  // so the text memory is a whole picture). True when the caller typed.
  bool Wait(long milliseconds, bool draw);
  // One read of at most most bytes; keep: the keys go to the buffer, else
  // they are dropped. True when the caller typed anything.
  bool ReadBatch(size_t most, bool keep);
  // Once the caller has hung up: reads on what was sent before, as far as
  // the buffer has room, and ends the read when nothing is left.
  void ReadRest();
  void Keep(const ClientKey& key, bool keep);
  // The bytes the decoder holds as the start of a sequence that will not
  // come whole now (the wait for it passed, or the caller is gone), as keys.
  void KeepHeldBytes();
  void CallerLeft();
  void TakeLocalTerminal();
  // Before the first screen: the caller's encoding and screen size.
  void Probe();
  // Ctrl-Z and SIGCONT as the handlers noted them.
  void TakeSignals();

  DoorConnection connection_;
  posix::Clock& clock_;
  DoorOutput output_;
  DoorReading reading_;
  AnsiBbsWriter writer_;
  KeyboardBuffer keys_;
  bool running_ = false;
  bool readAll_ = false;      // the caller has left, and all they sent before is read
  bool askedInVain_ = false;  // and the program has asked for a key after the last
  bool closing_ = false;
  bool finished_ = false;
  bool drawn_ = false;
  bool tooSmall_ = false;  // the caller's window is too small: a line says so
  bool stale_ = false;     // the text memory has changed since the last frame
  bool whole_ = false;     // the next frame draws the client's screen anew
  bool localTerminal_ = false;
  bool answering_ = false;  // a key came since the last frame: the next one answers it
  long quietAt_ = -1;       // when a wait last found nothing to read
  // Bytes read and not yet taken: what came after a telnet subnegotiation
  // in the same read, beyond the keyboard's room. At most one read's worth.
  std::string unread_;
  termios localModes_{};
  ScreenSize size_;
};

}  // namespace platform
