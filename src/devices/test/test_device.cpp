#include "devices/test/test_device.h"

#include <algorithm>
#include <cstring>

namespace platform {

TestDevice& TestDevice::Type(std::string_view characters) {
  for (size_t at = 0; at < characters.size(); ++at) {
    if (characters[at] == '\0' && at + 1 < characters.size()) {
      Press(PcKey{0, static_cast<uint8_t>(characters[++at])});
    } else {
      Press(PcKey{static_cast<uint8_t>(characters[at]), 0});
    }
  }
  return *this;
}

TestDevice& TestDevice::Press(PcKey key) {
  script_.push_back({scriptTime_, StopRequest::None, key, 0});
  return *this;
}

TestDevice& TestDevice::Break() {
  script_.push_back({scriptTime_, StopRequest::Break, {}, 0});
  return *this;
}

TestDevice& TestDevice::Terminate(int signal) {
  script_.push_back({scriptTime_, StopRequest::Terminate, {}, signal});
  return *this;
}

TestDevice& TestDevice::After(long milliseconds) {
  scriptTime_ += milliseconds;
  return *this;
}

TestDevice::Frame TestDevice::Snapshot() const {
  Frame frame;
  frame.time = Seen();
  std::memcpy(frame.screen.data(), TextMemory, kTextMemorySize);
  frame.cursorColumn = Video.cursorColumn;
  frame.cursorRow = Video.cursorRow;
  frame.cursorHidden = CursorHidden();
  return frame;
}

void TestDevice::Present() {
  if (recording_) frames_.push_back(Snapshot());
}

std::optional<PcKey> TestDevice::PollKey() {
  if (PendingStop() != StopRequest::None) return std::nullopt;
  if (script_.empty() || script_.front().time > Seen()) return std::nullopt;
  PcKey key = script_.front().key;
  script_.pop_front();
  return key;
}

// A script that has run out ends the run as Ctrl-Break would: nothing waits
// for keys that will never come, and no shimmer goes on for ever.
void TestDevice::StopIfScriptFinished() {
  if (script_.empty() && stop_ == StopRequest::None) stop_ = StopRequest::Break;
}

std::optional<PcKey> TestDevice::WaitKey() {
  sleepingThrough_ = false;
  StopIfScriptFinished();
  if (!script_.empty() && script_.front().time > now_) now_ = script_.front().time;
  return PollKey();
}

void TestDevice::Sleep(int milliseconds) {
  ++wakeups_;
  if (sleepingThrough_) {
    // The second step's end, which the clock reached already.
    sleepingThrough_ = false;
    now_ = std::max(now_, secondEnd_);
    return;
  }
  StopIfScriptFinished();
  now_ += milliseconds;
}

void TestDevice::SleepBeforeRepeat(int milliseconds) {
  if (sleepingThrough_) {
    // Already in a step slept through: that one ends first.
    Sleep(milliseconds);
    return;
  }
  StopIfScriptFinished();
  const long end = now_ + milliseconds;
  // Whatever the script makes happen by the first pause's end wakes the
  // device as it would in a pause of its own.
  if (stop_ != StopRequest::None || (!script_.empty() && script_.front().time <= end)) {
    Sleep(milliseconds);
    return;
  }
  sleepingThrough_ = true;
  firstEnd_ = end;
  secondEnd_ = end + milliseconds;
  now_ = secondEnd_;
}

Stop TestDevice::PendingStop() {
  // A stop takes effect when the clock reaches it, even behind unread keys,
  // as Ctrl-Break does on the PC.
  for (const Event& event : script_) {
    if (event.time > Seen()) break;
    if (event.stop != StopRequest::None) {
      stop_ = event.stop;
      signal_ = event.signal;
    }
  }
  return {stop_, stop_ == StopRequest::Terminate ? signal_ : 0};
}

void TestDevice::DropTypeahead() {
  while (!script_.empty() && script_.front().time <= Seen()) script_.pop_front();
}

void TestDevice::ShowWaiting(std::string_view text) {
  waitingLines_.emplace_back(text);
}

void TestDevice::Close(bool showFinalScreen) {
  sleepingThrough_ = false;
  closes_.push_back(showFinalScreen);
  final_ = Snapshot();
}

}  // namespace platform
