// The device for real runs: the controlling terminal, through ncursesw.
#pragma once

#include <termios.h>

#include <deque>
#include <memory>
#include <string>

#include "platform/device.h"
#include "platform/terminal_look.h"
#include "platform/terminal_writer.h"
#include "platform/text_memory.h"

struct screen;

namespace platform {

class TerminalDevice final : public Device {
 public:
  // Takes the controlling terminal (/dev/tty, so that standard output stays
  // free). Gives nothing, with the reason in error and the terminal untouched,
  // when there is none, when it is smaller than 80 x 25 or of an unknown type.
  static std::unique_ptr<TerminalDevice> Open(std::string& error);
  ~TerminalDevice() override;

  void Present() override;
  std::optional<PcKey> PollKey() override;
  std::optional<PcKey> WaitKey() override;
  void Sleep(int milliseconds) override;
  StopRequest PendingStop() override;
  int TerminateSignal() override;
  void DropTypeahead() override;
  void Close(bool showFinalScreen) override;

 private:
  TerminalDevice() = default;
  void Start();
  void ReadAvailable();
  void ReprintFinalScreen();

  int tty_ = -1;
  termios original_{};
  FILE* output_ = nullptr;
  FILE* input_ = nullptr;
  struct screen* screen_ = nullptr;
  bool closed_ = false;
  bool drawn_ = false;
  bool unicode_ = true;
  ColorDepth depth_ = ColorDepth::Monochrome;
  std::unique_ptr<TerminalWriter> writer_;
  int width_ = 0, height_ = 0;
  std::deque<PcKey> keys_;
  bool quietSinceSleep_ = false;  // the last pause saw the terminal send nothing
};

}  // namespace platform
