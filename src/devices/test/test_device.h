// A device for in-process runs: keys come from a script with arrival times,
// a virtual clock stands in for real time (pauses do not sleep), and the
// text memory is the screen to inspect.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "pc/device.h"
#include "pc/pc_keys.h"
#include "pc/text_memory.h"

namespace platform {

// Keys as a test writes them.
inline constexpr PcKey kUp{0, keys::kUp};
inline constexpr PcKey kDown{0, keys::kDown};
inline constexpr PcKey kLeft{0, keys::kLeft};
inline constexpr PcKey kRight{0, keys::kRight};
inline constexpr PcKey kEnter{keys::kEnter, keys::kEnterScan};
inline constexpr PcKey kEsc{keys::kEsc, keys::kEscScan};
inline constexpr PcKey kBackspace{keys::kBackspace, keys::kBackspaceScan};

class TestDevice : public Device {
 public:
  // One presented picture: the screen and cursor at a moment of the clock.
  struct Frame {
    long time = 0;
    std::array<uint8_t, kTextMemorySize> screen{};
    int cursorColumn = 0, cursorRow = 0;
    bool cursorHidden = false;
  };

  // Script: keys arrive at the script's time, which After moves on. A key
  // scripted at a time the clock has reached is typed ahead. In Type, a 0
  // and the character after it are one extended key with that scan code.
  TestDevice& Type(std::string_view characters);
  TestDevice& Press(PcKey key);
  TestDevice& Break();
  TestDevice& Terminate(int signal);
  TestDevice& After(long milliseconds);

  // Keeps every presented frame (off by default: long runs would pile up).
  void RecordFrames(bool on) { recording_ = on; }
  const std::vector<Frame>& Frames() const { return frames_; }

  long Now() const { return now_; }
  // How many times a pause's end woke the device: the merged pauses of
  // SleepBeforeRepeat wake once for two steps.
  int Wakeups() const { return wakeups_; }
  bool ScriptFinished() const { return script_.empty(); }
  // What the last Close left on the screen (the closing screen, say).
  const Frame& FinalScreen() const { return final_; }
  // Each Close's showFinalScreen, in order: what the program asked of the
  // device at its end.
  const std::vector<bool>& Closes() const { return closes_; }

  void Present() override;
  std::optional<PcKey> PollKey() override;
  std::optional<PcKey> WaitKey() override;
  void Sleep(int milliseconds) override;
  void SleepBeforeRepeat(int milliseconds) override;
  Stop PendingStop() override;
  void DropTypeahead() override;
  void ShowWaiting(std::string_view text) override;
  void Close(bool showFinalScreen) override;

  // Every line ShowWaiting was given, in order.
  const std::vector<std::string>& WaitingLines() const { return waitingLines_; }

 private:
  struct Event {
    long time;
    StopRequest stop;  // None for a key
    PcKey key;
    int signal;
  };
  Frame Snapshot() const;
  // The time up to which the script has happened for the program: the
  // clock's, but the first pause's end while the device sleeps through the
  // step after it.
  long Seen() const { return sleepingThrough_ ? firstEnd_ : now_; }
  void StopIfScriptFinished();

  std::deque<Event> script_;
  long scriptTime_ = 0;
  long now_ = 0;
  bool sleepingThrough_ = false;
  long firstEnd_ = 0, secondEnd_ = 0;
  int wakeups_ = 0;
  StopRequest stop_ = StopRequest::None;
  int signal_ = 0;
  bool recording_ = false;
  std::vector<Frame> frames_;
  Frame final_;
  std::vector<std::string> waitingLines_;
  std::vector<bool> closes_;
};

}  // namespace platform
