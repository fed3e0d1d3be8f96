// The door's waits on a clock of the test's own, over a socketpair: the
// pauses, the wait for the rest of an escape sequence, the caller's idle
// time and the board's time limit, and the closing screen's wait, each to
// the millisecond of that clock and without waiting in real time. And the
// keyboard buffer: the door takes no more of what the caller sends than 15
// keys, and loses none of it.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "devices/door/door_device.h"
#include "posix/virtual_clock.h"

namespace {

using platform::DoorConnection;
using platform::DoorDevice;
using platform::PcKey;
using platform::StopRequest;
using testing_support::VirtualClock;

class DoorClock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
    connection_.input = connection_.output = ends_[0];
  }
  void TearDown() override {
    device_.reset();
    close(ends_[0]);
    close(ends_[1]);
  }
  DoorDevice& Start() {
    device_ = std::make_unique<DoorDevice>(connection_, clock_);
    std::string error;
    EXPECT_TRUE(device_->Start(error)) << error;
    return *device_;
  }
  // The caller types bytes at the time.
  void TypeAt(long long milliseconds, std::string bytes) {
    clock_.At(milliseconds, [this, bytes] {
      ASSERT_EQ(write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    });
  }
  long long Now() { return clock_.NowMs(); }

  int ends_[2] = {-1, -1};
  DoorConnection connection_;
  VirtualClock clock_;
  std::unique_ptr<DoorDevice> device_;
};

TEST_F(DoorClock, APauseLastsItsTimeAndTakesKeysOnTheWay) {
  TypeAt(30, "x");
  DoorDevice& door = Start();
  door.Sleep(60);
  EXPECT_EQ(Now(), 60);
  EXPECT_EQ(door.PollKey(), (PcKey{'x', 0}));
  door.Sleep(60);
  EXPECT_EQ(Now(), 120);
  EXPECT_EQ(door.PollKey(), std::nullopt);
}

TEST_F(DoorClock, AnEscWaitsATenthOfASecondForTheRestOfASequence) {
  TypeAt(10, "\x1b");
  TypeAt(300, "\x1b");
  TypeAt(360, "[A");
  DoorDevice& door = Start();
  EXPECT_EQ(door.WaitKey(), (PcKey{27, 1}));
  EXPECT_EQ(Now(), 110);
  EXPECT_EQ(door.WaitKey(), (PcKey{0, 72}));
  EXPECT_EQ(Now(), 360);
}

TEST_F(DoorClock, TheCallerIsTimedOutAfterTheIdleTimeSinceTheLastKeyOrAtTheBoardsLimit) {
  const struct {
    const char* what;
    std::optional<long> session;
    long long endsAt;
  } cases[] = {
      {"idle five minutes after the key at four", std::nullopt, 4 * 60000 + 5 * 60000},
      {"the board's time runs out first", 6 * 60000L, 6 * 60000},
  };
  for (const auto& test : cases) {
    device_.reset();
    connection_.idleMilliseconds = 5 * 60000;
    connection_.sessionMilliseconds = test.session;
    const long long start = Now();
    TypeAt(start + 4 * 60000, "a");
    DoorDevice& door = Start();
    EXPECT_EQ(door.WaitKey(), (PcKey{'a', 0})) << test.what;
    EXPECT_EQ(door.WaitKey(), std::nullopt) << test.what;
    EXPECT_EQ(Now() - start, test.endsAt) << test.what;
    EXPECT_EQ(door.PendingStop(), StopRequest::Terminate) << test.what;
    EXPECT_EQ(door.PendingStop().signal, platform::kTimeOutSignal) << test.what;
  }
}

TEST_F(DoorClock, TheClosingScreenWaitsItsTimeOrUntilAKey) {
  DoorDevice& door = Start();
  door.Linger(30000);
  EXPECT_EQ(Now(), 30000);
  TypeAt(35000, "q");
  door.Linger(30000);
  EXPECT_EQ(Now(), 35000);
}

TEST_F(DoorClock, AFloodStaysInTheConnectionAndArrivesWhole) {
  // A pasted answer as long as the line editor takes, and Enter.
  std::string paste;
  for (int at = 0; at < 126; ++at) paste += static_cast<char>('!' + at % 90);
  paste += '\r';
  TypeAt(0, paste);
  DoorDevice& door = Start();
  std::string typed;
  auto key = door.WaitKey();
  ASSERT_TRUE(key);
  typed += static_cast<char>(key->ascii);
  int waiting = 0;
  ASSERT_EQ(ioctl(ends_[0], FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, static_cast<int>(paste.size()) - 15);
  while ((key = door.PollKey())) typed += static_cast<char>(key->ascii);
  EXPECT_EQ(typed, paste);
}

}  // namespace
