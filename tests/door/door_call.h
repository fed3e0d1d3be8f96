// A call to the door over a socketpair, on a clock of the test's own: the
// caller's end of the pair, keys typed at a time on that clock, and what the
// door sent, with when it came. Each test starts from a blank PC screen.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devices/door/door_device.h"
#include "pc/text_memory.h"
#include "posix/virtual_clock.h"

class DoorCall : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(platform::TextMemory, 0, sizeof platform::TextMemory);
    Connect();
  }
  void TearDown() override {
    device_.reset();
    close(ends_[0]);
    close(ends_[1]);
  }
  // A new call on a new connection, nothing received yet.
  void Connect() {
    device_.reset();
    if (ends_[0] >= 0) close(ends_[0]);
    if (ends_[1] >= 0) close(ends_[1]);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
    connection_.input = connection_.output = ends_[0];
    Forget();
    closedBack_ = false;
  }
  platform::DoorDevice& Start() {
    device_ = std::make_unique<platform::DoorDevice>(connection_, clock_);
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
  // The caller reads what the door sends as it comes, and closes its side
  // when the door has closed its own.
  void ReadAlong() {
    clock_.EveryWait([this] { Read(); });
  }
  void Read() {
    char bytes[65536];
    ssize_t count;
    while ((count = recv(ends_[1], bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {
      received_.append(bytes, static_cast<size_t>(count));
      arrivals_.emplace_back(clock_.NowMs(), received_.size());
    }
    if (count == 0 && !closedBack_) {
      closedBack_ = true;
      shutdown(ends_[1], SHUT_WR);
    }
  }
  // What came so far is forgotten.
  void Forget() {
    received_.clear();
    arrivals_.clear();
  }
  // All the door sent.
  const std::string& Sent() {
    Read();
    return received_;
  }
  // When the text first came whole (-1: not yet).
  long long SentAt(const std::string& text) {
    Read();
    const size_t at = received_.find(text);
    if (at == std::string::npos) return -1;
    for (const auto& [when, end] : arrivals_) {
      if (end >= at + text.size()) return when;
    }
    return -1;
  }
  // A pty whose line side passes bytes as they are.
  static void OpenRawPty(int& master, int& line) {
    ASSERT_EQ(openpty(&master, &line, nullptr, nullptr, nullptr), 0);
    termios modes{};
    ASSERT_EQ(tcgetattr(line, &modes), 0);
    cfmakeraw(&modes);
    ASSERT_EQ(tcsetattr(line, TCSANOW, &modes), 0);
  }

  int ends_[2] = {-1, -1};
  platform::DoorConnection connection_;
  testing_support::VirtualClock clock_;
  std::unique_ptr<platform::DoorDevice> device_;
  std::string received_;
  // Where received_ ended after each read, and when.
  std::vector<std::pair<long long, size_t>> arrivals_;
  bool closedBack_ = false;
};
