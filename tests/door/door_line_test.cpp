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
#include <ostream>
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
//
// Between that buffer and the reader there may be a relay's buffers the
// door's kernel cannot see (a telnet-to-modem gateway): relay bytes, taken
// from the receive buffer at once, so the window never shuts. A reader that
// answers cursor position requests answers each once it has read up to it.
class SlowClient final : public platform::LineReports {
 public:
  SlowClient(int doorSide, long rate, long buffer, long relay = 0, bool answers = false)
      : doorSide_(doorSide),
        rate_(rate),
        buffer_(buffer),
        relay_(relay),
        answers_(answers),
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
    Relay();
    std::string& source = relay_ > 0 ? relayed_ : held_;
    share_ += static_cast<double>(nowMs - readAt_) * static_cast<double>(rate_) / 1000.0;
    readAt_ = nowMs;
    const size_t count = std::min(source.size(), static_cast<size_t>(share_));
    // A reader with nothing to read does not save its time up.
    share_ = source.empty() ? 0 : share_ - static_cast<double>(count);
    shown_.append(source, 0, count);
    source.erase(0, count);
    Answer();
    Relay();
    const std::uint64_t free = static_cast<std::uint64_t>(buffer_) - held_.size();
    if (free - (edge_ - taken_) >= static_cast<std::uint64_t>(buffer_ / 2)) edge_ = taken_ + free;
    Cross();
  }

  // What the client has read so far, and what its buffers hold.
  const std::string& Shown() const { return shown_; }
  size_t Held() const { return held_.size() + relayed_.size(); }
  int Answered() const { return answered_; }

 private:
  void Relay() {
    const size_t over = std::min(held_.size(), static_cast<size_t>(relay_) - relayed_.size());
    relayed_.append(held_, 0, over);
    held_.erase(0, over);
  }
  // Each request read is answered at once: the cursor on row 1, column 2,
  // the bytes of Shift+F3 on some terminals.
  void Answer() {
    size_t at = scanned_ > 3 ? scanned_ - 3 : 0;
    while (answers_ && (at = shown_.find("\x1b[6n", at)) != std::string::npos) {
      ASSERT_EQ(write(doorSide_, "\x1b[1;2R", 6), 6);
      ++answered_;
      at += 4;
    }
    scanned_ = shown_.size();
  }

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
  long relay_;
  bool answers_;
  std::string relayed_;  // in the relay's buffers
  size_t scanned_ = 0;   // shown_ looked through for requests
  int answered_ = 0;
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
  DoorDevice& Answer(long rate, long buffer, long relay = 0, bool answers = false) {
    client_ = std::make_unique<SlowClient>(ends_[1], rate, buffer, relay, answers);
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

// 240 bytes a second (2,400 bps) and no rate in the drop file: the first
// screen fills the client's buffer, and the glow, paced by the client's
// answers to position requests (and the rate the door may learn from the
// line), lets it drain rather than keep it full, behind which a key would
// wait some 8 s. bench/door_line.py measures the same on a
// real socket ("rate told: no").
TEST_F(DoorLine, ASlowLineNobodyToldTheRateOfShowsAKeyAtOnceAgainAfterAMinute) {
  constexpr long kRate = 240;
  constexpr long kBuffer = 2400;  // what a client with a 4 KiB receive buffer held here
  for (int r = 0; r < platform::kScreenRows; ++r) {
    std::string row;
    for (int at = 0; at < 80; ++at) row += static_cast<char>('A' + (r * 7 + at) % 26);
    Write(r, row);
  }
  DoorDevice& door = Answer(kRate, kBuffer, 0, true);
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

// Hidden buffers between the door and the caller, which the door's kernel
// does not see: it learns no rate from the line, and the glow would fill
// them for minutes. A key after a minute at the menu shows within a second
// all the same: a caller that answers position requests is asked after each
// glow step, and the next waits for the answer; one that does not gets the
// glow at a slow line's pace until the rate is known.
struct Hidden {
  const char* name;
  long relay;
  bool answers;
  long toldRate;  // bytes a second the drop file gave, or 0
};

void PrintTo(const Hidden& line, std::ostream* out) {
  *out << line.name;
}

class DoorHiddenBuffers : public DoorLine, public ::testing::WithParamInterface<Hidden> {};

TEST_P(DoorHiddenBuffers, AKeyShowsWithinASecondAfterAMinuteAtTheMenu) {
  constexpr long kRate = 240;
  const Hidden& line = GetParam();
  connection_.bytesPerSecond = line.toldRate;
  for (int r = 0; r < platform::kScreenRows; ++r) Write(r, std::string(80, 'a' + r % 26));
  DoorDevice& door = Answer(kRate, 2400, line.relay, line.answers);
  while (Now() < 60000) Glow(door);
  const size_t glowed = client_->Shown().size();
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
  EXPECT_LE(Now() - answered, 1000) << client_->Held() << " bytes held";
  // The glow went on: a caller that answers gets more than half the line,
  // one that does not at least half the slow line's pace; never more than
  // the line took.
  const long least = line.answers || line.toldRate ? kRate : platform::ScreenEcho::kUnknownLineRate;
  EXPECT_GE(glowed, static_cast<size_t>(least * 60 / 2));
  EXPECT_LE(glowed, static_cast<size_t>(kRate * 61));
  EXPECT_EQ(client_->Answered() > 0, line.answers);
}

INSTANTIATE_TEST_SUITE_P(Relays, DoorHiddenBuffers,
                         ::testing::Values(Hidden{"Answers4KiB", 4096, true, 0},
                                           Hidden{"Answers200KiB", 204800, true, 0},
                                           Hidden{"Silent4KiB", 4096, false, 0},
                                           Hidden{"Silent200KiB", 204800, false, 0},
                                           Hidden{"Told200KiB", 204800, false, 240},
                                           Hidden{"ToldAnswers200KiB", 204800, true, 240}),
                         [](const ::testing::TestParamInfo<Hidden>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
