// The door on a slow TCP line whose rate nobody told, on the test's clock:
// the far end is modelled (a client that reads so many bytes a second
// behind a small receive buffer), and the door learns the line's rate from
// what that far end tells it, as it would from the kernel.
#include "devices/door/door_line.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "devices/door/door_device.h"
#include "door/door_call.h"
#include "pc/text_memory.h"

namespace {

using platform::DoorDevice;
using platform::PcKey;

// A TCP line to a client that reads rate bytes a second behind a receive
// buffer. What the door writes waits in a socketpair, the door's side of
// the line, until the far end's window lets it over; what comes over is
// acknowledged at once with the window left (on a line as short as the
// loopback the acknowledgement is back before the door looks). The far end
// holds at most buffer bytes ahead of its reader and offers its window
// again only once half the buffer is free, as a TCP receiver does not to
// take a trickle of small segments: so a reader slower than the door sees
// its buffer fill and empty in turns.
class SlowClient final : public platform::LineReports {
 public:
  SlowClient(int doorSide, long rate, long buffer)
      : doorSide_(doorSide),
        rate_(rate),
        buffer_(buffer),
        edge_(static_cast<std::uint64_t>(buffer)) {}

  bool IsTcp(int) override { return true; }
  long Queued(int) override {
    Cross();
    return static_cast<long>(sending_.size());
  }
  bool FarEnd(int, long& window, std::uint64_t& taken) override {
    Cross();
    window = static_cast<long>(edge_ - taken_);
    taken = taken_;
    return true;
  }

  // The reader takes its share of the time since it last read.
  void Read(long long nowMs) {
    Cross();
    share_ += static_cast<double>(nowMs - readAt_) * static_cast<double>(rate_) / 1000.0;
    readAt_ = nowMs;
    const size_t count = std::min(held_.size(), static_cast<size_t>(share_));
    // A reader with nothing to read does not save its time up.
    share_ = held_.empty() ? 0 : share_ - static_cast<double>(count);
    shown_.append(held_, 0, count);
    held_.erase(0, count);
    const std::uint64_t free = static_cast<std::uint64_t>(buffer_) - held_.size();
    if (free - (edge_ - taken_) >= static_cast<std::uint64_t>(buffer_ / 2)) edge_ = taken_ + free;
    Cross();
  }

  // What the client has read so far, and what its buffer holds.
  const std::string& Shown() const { return shown_; }
  size_t Held() const { return held_.size(); }

 private:
  // What the door wrote goes over as far as the window lets it.
  void Cross() {
    char bytes[65536];
    ssize_t count;
    while ((count = recv(doorSide_, bytes, sizeof bytes, MSG_DONTWAIT)) > 0)
      sending_.append(bytes, static_cast<size_t>(count));
    const size_t over = std::min<size_t>(sending_.size(), edge_ - taken_);
    held_.append(sending_, 0, over);
    sending_.erase(0, over);
    taken_ += over;
  }

  int doorSide_;
  long rate_;
  long buffer_;
  std::string sending_;  // written by the door, not yet over the line
  std::string held_;     // in the far end's buffer, not yet read
  std::string shown_;
  std::uint64_t taken_ = 0;  // over the line and acknowledged
  std::uint64_t edge_;       // the window's right edge: taken_ may reach it
  double share_ = 0;
  long long readAt_ = 0;
};

class DoorLine : public DoorCall {
 protected:
  // The door answers a call on a line to client, on the test's clock.
  DoorDevice& Answer(long rate, long buffer) {
    client_ = std::make_unique<SlowClient>(ends_[1], rate, buffer);
    clock_.EveryWait([this] { client_->Read(clock_.NowMs()); });
    device_ = std::make_unique<DoorDevice>(connection_, clock_, *client_);
    std::string error;
    EXPECT_TRUE(device_->Start(error)) << error;
    return *device_;
  }
  // The menu's glow: one option's sixteen cells in the next colour.
  void Glow(DoorDevice& door) {
    for (int at = 27; at < 43; ++at)
      platform::AttributeAt(at, 14) = static_cast<uint8_t>(0x11 + glows_ % 15);
    ++glows_;
    door.Present();
    door.Sleep(60);
  }
  static void Write(int row, const std::string& text) {
    for (size_t at = 0; at < text.size(); ++at) {
      platform::CharacterAt(static_cast<int>(at), row) = static_cast<uint8_t>(text[at]);
      platform::AttributeAt(static_cast<int>(at), row) = 0x07;
    }
  }
  std::unique_ptr<SlowClient> client_;
  int glows_ = 0;
};

// 240 bytes a second (2,400 bps) and no rate in the drop file: the glow
// fills the client's buffer, behind which a key would wait some 8 s, until
// the door has learned the rate from the line and the shimmer, kept below
// it, has let the buffer drain. bench/door_line.py measures the same on a
// real socket ("rate told: no").
TEST_F(DoorLine, ASlowLineNobodyToldTheRateOfShowsAKeyAtOnceAgainAfterAMinute) {
  constexpr long kRate = 240;
  constexpr long kBuffer = 2400;  // what a client with a 4 KiB receive buffer held here
  for (int r = 0; r < platform::kScreenRows; ++r) {
    std::string row;
    for (int at = 0; at < 80; ++at) row += static_cast<char>('A' + (r * 7 + at) % 26);
    Write(r, row);
  }
  DoorDevice& door = Answer(kRate, kBuffer);
  size_t most = 0;
  while (Now() < 60000) {
    Glow(door);
    most = std::max(most, client_->Held());
  }
  // The case in question came about: the buffer was full.
  EXPECT_GE(most, static_cast<size_t>(kBuffer) * 3 / 4);
  TypeAt(Now() + 30, "k");
  door.Sleep(60);
  ASSERT_EQ(door.PollKey(), (PcKey{'k', 0}));
  const size_t before = client_->Shown().size();
  Write(10, "answered");
  door.Present();
  const long long answered = Now();
  while (client_->Shown().find("answered", before) == std::string::npos &&
         Now() - answered < 20000) {
    Glow(door);
  }
  // A glow step and the change at the line's rate, a second at most; not
  // the buffer's 8 s.
  EXPECT_LE(Now() - answered, 1000) << client_->Held() << " bytes held";
  // And the glow went on all the while, if slower: more than half the line.
  EXPECT_GE(client_->Shown().size(), static_cast<size_t>(kRate * 60 / 2));
}

}  // namespace
