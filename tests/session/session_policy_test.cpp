// The session rules that the door and the web device share, each case run
// against both on a clock of the test's own: the idle time that a key starts
// again, the notice a minute before the cut that a key takes away,
// Ctrl-Break outside the keyboard buffer, a hang-up, and the sleep through
// the glow's repeated step.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devices/door/door_device.h"
#include "devices/session/session_end.h"
#include "devices/session/time_warnings.h"
#include "devices/web/web_device.h"
#include "devices/web/web_handover.h"
#include "devices/web/web_socket.h"
#include "pc/text_memory.h"
#include "posix/virtual_clock.h"

// Named, so that the test names say which device a case ran on.
namespace rules {

using platform::PcKey;
using platform::StopRequest;

constexpr long kMinute = 60 * 1000;
constexpr PcKey kCtrlBreak{3, 46};

// A caller of the door over a socketpair: typed bytes in, ANSI out.
class DoorUser {
 public:
  static constexpr const char* kIdleNotice = platform::kCallIdleNotice;

  explicit DoorUser(long idleMilliseconds) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
    connection_.input = connection_.output = ends_[0];
    connection_.idleMilliseconds = idleMilliseconds;
    clock_.EveryWait([this] { Read(); });
  }
  ~DoorUser() {
    device_.reset();
    close(ends_[0]);
    close(ends_[1]);
  }
  platform::Device& Start() {
    device_ = std::make_unique<platform::DoorDevice>(connection_, clock_);
    std::string error;
    EXPECT_TRUE(device_->Start(error)) << error;
    return *device_;
  }
  void TypeAt(long long milliseconds, PcKey key) {
    clock_.At(milliseconds, [this, key] {
      const char byte = static_cast<char>(key.ascii);
      ASSERT_EQ(write(ends_[1], &byte, 1), 1);
    });
  }
  void HangUpAt(long long milliseconds) {
    clock_.At(milliseconds, [this] { shutdown(ends_[1], SHUT_RDWR); });
  }
  // When the notice came, and when the screen was drawn again over it (-1: not).
  long long NoticeAt(const std::string& text, size_t nth = 0) {
    Read();
    size_t at = received_.find(text);
    for (; at != std::string::npos && nth > 0; --nth) at = received_.find(text, at + 1);
    return at == std::string::npos ? -1 : ArrivedAt(at + text.size());
  }
  long long NoticeGoneAt(const std::string& text) {
    Read();
    const size_t notice = received_.find(text);
    if (notice == std::string::npos) return -1;
    const size_t afresh = received_.find("\x1b[2J", notice);
    return afresh == std::string::npos ? -1 : ArrivedAt(afresh + 4);
  }
  long long Now() { return clock_.NowMs(); }

 private:
  void Read() {
    char bytes[65536];
    ssize_t count;
    while ((count = recv(ends_[1], bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {
      received_.append(bytes, static_cast<size_t>(count));
      arrivals_.emplace_back(clock_.NowMs(), received_.size());
    }
  }
  long long ArrivedAt(size_t end) const {
    for (const auto& [when, size] : arrivals_) {
      if (size >= end) return when;
    }
    return -1;
  }

  int ends_[2] = {-1, -1};
  platform::DoorConnection connection_;
  testing_support::VirtualClock clock_;
  std::unique_ptr<platform::DoorDevice> device_;
  std::string received_;
  std::vector<std::pair<long long, size_t>> arrivals_;
};

// An applicant in a browser, on a connection the server handed the run:
// key frames in, frames and notices out. The run waits for no page to come
// back, so that a page that drops is a hang-up at once, as a caller's is.
class WebUser {
 public:
  static constexpr long kIdle = 5 * kMinute;
  inline static const std::string kIdleNotice = platform::SessionIdleNotice(kIdle);

  explicit WebUser(long idleMilliseconds) : idle_(idleMilliseconds) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, control_), 0);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, page_), 0);
    EXPECT_TRUE(
        platform::web::HandOver(control_[1], {page_[0], "token", "dGhlIHNhbXBsZSBub25jZQ==", ""}));
    close(page_[0]);
    clock_.EveryWait([this] { Read(); });
  }
  ~WebUser() {
    device_.reset();
    close(control_[1]);
    close(page_[1]);
  }
  platform::Device& Start() {
    device_ = std::make_unique<platform::web::WebDevice>(control_[0], idle_, 0, clock_);
    std::string error;
    EXPECT_TRUE(device_->Start(error)) << error;
    return *device_;
  }
  void TypeAt(long long milliseconds, PcKey key) {
    clock_.At(milliseconds, [this, key] {
      // A binary frame, masked with zeros, of the key's number and its two bytes.
      const uint32_t seq = ++sequence_;
      const std::string frame{'\x82',
                              '\x86',
                              0,
                              0,
                              0,
                              0,
                              static_cast<char>(seq >> 24),
                              static_cast<char>(seq >> 16),
                              static_cast<char>(seq >> 8),
                              static_cast<char>(seq),
                              static_cast<char>(key.ascii),
                              static_cast<char>(key.scan)};
      ASSERT_EQ(send(page_[1], frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    });
  }
  void HangUpAt(long long milliseconds) {
    clock_.At(milliseconds, [this] { shutdown(page_[1], SHUT_RDWR); });
  }
  long long NoticeAt(const std::string& text, size_t nth = 0) {
    Read();
    for (const auto& [when, notice] : notices_) {
      if (notice == text && nth-- == 0) return when;
    }
    return -1;
  }
  long long NoticeGoneAt(const std::string& text) {
    Read();
    bool shown = false;
    for (const auto& [when, notice] : notices_) {
      if (notice == text) shown = true;
      if (shown && notice.empty()) return when;
    }
    return -1;
  }
  long long Now() { return clock_.NowMs(); }

 private:
  // The run's frames, after its answer to the handshake; the notices' words.
  void Read() {
    char bytes[65536];
    ssize_t count;
    while ((count = recv(page_[1], bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {
      received_.append(bytes, static_cast<size_t>(count));
    }
    if (!answered_) {
      const size_t end = received_.find("\r\n\r\n");
      if (end == std::string::npos) return;
      received_.erase(0, end + 4);
      answered_ = true;
    }
    std::string& in = received_;
    // The run's frames: never masked, never in pieces.
    for (;;) {
      if (in.size() < 2) return;
      const size_t size = static_cast<uint8_t>(in[1]) & 0x7F;
      const size_t header = size == 126 ? 4 : size == 127 ? 10 : 2;
      if (in.size() < header) return;
      size_t length = size;
      if (size == 126) length = static_cast<uint8_t>(in[2]) << 8 | static_cast<uint8_t>(in[3]);
      if (size == 127) return;
      if (in.size() < header + length) return;
      const std::string payload = in.substr(header, length);
      const int opcode = in[0] & 0x0F;
      if (opcode == platform::web::kTextFrame && payload.starts_with("notice ")) {
        notices_.emplace_back(clock_.NowMs(), payload.substr(7));
      } else if (opcode == platform::web::kPing) {
        // As a browser does: a pong with the ping's words, masked (with zeros).
        std::string pong{'\x8a', static_cast<char>(0x80 | payload.size()), 0, 0, 0, 0};
        pong += payload;
        send(page_[1], pong.data(), pong.size(), MSG_NOSIGNAL);
      }
      in.erase(0, header + length);
    }
  }

  long idle_;
  int control_[2] = {-1, -1};
  int page_[2] = {-1, -1};
  uint32_t sequence_ = 0;
  bool answered_ = false;
  std::string received_;
  testing_support::VirtualClock clock_;
  std::unique_ptr<platform::web::WebDevice> device_;
  std::vector<std::pair<long long, std::string>> notices_;
};

template <class User>
class SessionRules : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(platform::TextMemory, 0, sizeof platform::TextMemory); }
};

using Users = ::testing::Types<DoorUser, WebUser>;
TYPED_TEST_SUITE(SessionRules, Users);

TYPED_TEST(SessionRules, AKeyStartsTheIdleTimeAgainAndTheRunEndsWhenItIsOver) {
  TypeParam user(5 * kMinute);
  user.TypeAt(4 * kMinute, {'a', 0});
  platform::Device& device = user.Start();
  device.Present();
  EXPECT_EQ(device.WaitKey(), (PcKey{'a', 0}));
  EXPECT_EQ(device.WaitKey(), std::nullopt);
  EXPECT_EQ(user.Now(), 9 * kMinute);
  const platform::Stop stop = device.PendingStop();
  EXPECT_EQ(stop, StopRequest::Terminate);
  EXPECT_EQ(stop.signal, platform::kTimeOutSignal);
}

// The notice comes a minute before the cut, in a key's wait as in the
// glow's pauses; the key taken takes it away, and the next comes a minute
// before the cut that key put off.
TYPED_TEST(SessionRules, TheIdleNoticeComesAMinuteBeforeTheCutAndGoesWithTheNextKey) {
  for (const bool glowing : {false, true}) {
    TypeParam user(5 * kMinute);
    user.TypeAt(4 * kMinute + 2000, {'a', 0});
    platform::Device& device = user.Start();
    device.Present();
    if (glowing) {
      while (!device.PollKey()) device.Sleep(60);
      EXPECT_LT(user.Now(), 4 * kMinute + 2060);
    } else {
      EXPECT_EQ(device.WaitKey(), (PcKey{'a', 0}));
    }
    EXPECT_EQ(user.NoticeAt(TypeParam::kIdleNotice), 4 * kMinute) << glowing;
    EXPECT_GE(user.NoticeGoneAt(TypeParam::kIdleNotice), 4 * kMinute + 2000) << glowing;
    EXPECT_LT(user.NoticeGoneAt(TypeParam::kIdleNotice), 4 * kMinute + 2060) << glowing;
    EXPECT_EQ(device.WaitKey(), std::nullopt);
    EXPECT_EQ(user.NoticeAt(TypeParam::kIdleNotice, 1), 8 * kMinute + 2000) << glowing;
  }
}

TYPED_TEST(SessionRules, CtrlBreakActsAtOnceAndIsNoKeyInTheBuffer) {
  TypeParam user(5 * kMinute);
  for (int key = 0; key < 3; ++key) user.TypeAt(10, {'a', 0});
  user.TypeAt(20, kCtrlBreak);
  platform::Device& device = user.Start();
  device.Sleep(60);
  EXPECT_EQ(device.PendingStop(), StopRequest::Break);
  std::string keys;
  while (auto key = device.PollKey()) keys += static_cast<char>(key->ascii);
  EXPECT_EQ(keys, "aaa");
}

TYPED_TEST(SessionRules, AHangUpEndsTheRunAsTheConnectionsEnd) {
  TypeParam user(5 * kMinute);
  user.HangUpAt(100);
  platform::Device& device = user.Start();
  EXPECT_EQ(device.WaitKey(), std::nullopt);
  EXPECT_EQ(user.Now(), 100);
  const platform::Stop stop = device.PendingStop();
  EXPECT_EQ(stop, StopRequest::Terminate);
  EXPECT_EQ(stop.signal, platform::kHangUpSignal);
}

// The shimmer's pause before a step that repeats its frame: the device
// sleeps through that step too, without waking at the first step's end
// (60). What comes before that end is seen there, what comes after it only
// at the second step's end (120), as if the device had woken in between; a
// hang-up ends the pause it comes in at once, as ever. Each case: what the
// program sees after the first pause, and after the second if it went on.
TYPED_TEST(SessionRules, AStepThatRepeatsTheFrameIsSleptThroughWithWhatCameInItKeptForItsEnd) {
  struct Case {
    long long at;
    std::optional<PcKey> sent;  // none: the user hangs up
    const char* seen;
  } cases[] = {
      {1, PcKey{'2', 0}, "2@60"},
      {59, PcKey{'2', 0}, "2@60"},
      {61, PcKey{'2', 0}, "none@120 2@120"},
      {59, kCtrlBreak, "break@60"},
      {61, kCtrlBreak, "none@120 break@120"},
      {61, std::nullopt, "hung up@61"},
  };
  for (const Case& test : cases) {
    TypeParam user(5 * kMinute);
    if (test.sent) {
      user.TypeAt(test.at, *test.sent);
    } else {
      user.HangUpAt(test.at);
    }
    platform::Device& device = user.Start();
    // As the shimmer looks: for a key, then for a stop.
    auto seen = [&] {
      std::string shown = "none";
      if (auto key = device.PollKey()) {
        shown = std::string(1, static_cast<char>(key->ascii));
      } else if (const platform::Stop stop = device.PendingStop(); stop == StopRequest::Break) {
        shown = "break";
      } else if (stop == StopRequest::Terminate) {
        shown = "hung up";
      }
      return shown + "@" + std::to_string(user.Now());
    };
    device.SleepBeforeRepeat(60);
    std::string log = seen();
    if (log.rfind("none", 0) == 0) {
      device.Sleep(60);
      log += " " + seen();
    }
    EXPECT_EQ(log, test.seen) << "at " << test.at;
  }
}

}  // namespace rules
