// The seam between the PC the program was written for and what it runs on:
// a real terminal or the scripted device of the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// A key as the BIOS keyboard service gives it: the character, or 0 and the
// scan code for an extended key (arrows, function keys, Alt combinations).
struct PcKey {
  uint8_t ascii = 0;
  uint8_t scan = 0;
  bool operator==(const PcKey&) const = default;
};

enum class StopRequest {
  None,
  Break,      // Ctrl-Break
  Terminate,  // the process was asked to end (SIGTERM, SIGHUP, the terminal went away)
};

// What was asked, and with Terminate the signal the process ends by (129,
// SIGHUP's, for a terminal or a caller gone).
struct Stop {
  StopRequest request = StopRequest::None;
  int signal = 0;
  bool operator==(StopRequest other) const { return request == other; }
};

class Device {
 public:
  virtual ~Device() = default;

  // Shows the text memory and the cursor as they are now. Called before every
  // wait, so that drawing reaches the user in whole frames.
  virtual void Present() = 0;

  // A key, if one is waiting; never waits.
  virtual std::optional<PcKey> PollKey() = 0;

  // Waits for a key. Gives nothing when a stop was requested meanwhile.
  virtual std::optional<PcKey> WaitKey() = 0;

  virtual void Sleep(int milliseconds) = 0;

  // Sleep, when the step after this pause shows the same frame as the one
  // before it: the device may sleep on through that step too and save the
  // wake-up between them, whose frame sends nothing. What comes before this
  // pause's end is acted on as after Sleep. What comes after it belongs to
  // the next step: neither PollKey nor PendingStop gives it until the next
  // Sleep, which then ends when that step ends, two pauses after this one
  // began. Devices that do not keep time so simply wake each step.
  virtual void SleepBeforeRepeat(int milliseconds) { Sleep(milliseconds); }

  virtual Stop PendingStop() = 0;

  // Forgets the keys typed ahead.
  virtual void DropTypeahead() = 0;

  // Shows one line of plain text over the picture, on the last row, while
  // the run waits for something outside it (another program holding a lock).
  // The next frame presented takes it away.
  virtual void ShowWaiting(std::string_view text) = 0;

  // Ends the device's use. With showFinalScreen the last picture is presented
  // first and left in view; without it the screen is left as it was found if
  // nothing was ever drawn.
  virtual void Close(bool showFinalScreen) = 0;
};

}  // namespace platform
