// The one line an ASCII caller gets: it reaches the caller whole and the
// connection ends cleanly, whatever the caller typed meanwhile or if the
// caller has gone.
#include "devices/door/door_plain_line.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

class DoorPlainLine : public ::testing::Test {
 protected:
  // A caller connected over TCP, as a board's caller is: door_ is the door's
  // end, caller_ the client's.
  void SetUp() override {
    // SayPlainly ignores SIGPIPE for the rest of the process: each test
    // starts from the default, as the door does.
    previous_ = signal(SIGPIPE, SIG_DFL);
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    ASSERT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size), 0);
    caller_ = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(caller_, reinterpret_cast<sockaddr*>(&address), size), 0);
    door_ = accept(listening, nullptr, nullptr);
    ASSERT_GE(door_, 0);
    close(listening);
  }
  void TearDown() override {
    if (door_ >= 0) close(door_);
    if (caller_ >= 0) close(caller_);
    signal(SIGPIPE, previous_);
  }
  // What the caller receives until the connection ends; reset: it ended in a
  // reset rather than a close.
  std::string Received(bool& reset) {
    std::string received;
    char buffer[512];
    for (;;) {
      ssize_t count = recv(caller_, buffer, sizeof buffer, 0);
      if (count < 0 && errno == EINTR) continue;
      reset = count < 0 && errno == ECONNRESET;
      if (count <= 0) return received;
      received.append(buffer, static_cast<size_t>(count));
    }
  }
  int door_ = -1;
  int caller_ = -1;
  sighandler_t previous_ = SIG_DFL;
};

const std::string kLine = "This door needs an ANSI terminal. Back to the board.\r\n";

TEST_F(DoorPlainLine, TheLineArrivesWholeAndTheCallEndsCleanlyThoughTheCallerTyped) {
  // Keys typed before the door spoke, still unread when it closes.
  ASSERT_EQ(send(caller_, "\r\r\x1b[A", 5, 0), 5);
  usleep(20 * 1000);
  platform::SayPlainly(door_, door_, kLine);
  close(door_);
  door_ = -1;
  bool reset = false;
  EXPECT_EQ(Received(reset), kLine);
  EXPECT_FALSE(reset);
}

TEST_F(DoorPlainLine, ACallerWhoHasGoneDoesNotEndTheDoor) {
  close(caller_);
  caller_ = -1;
  usleep(20 * 1000);
  // The first write draws the caller's reset; the next would raise SIGPIPE.
  platform::SayPlainly(door_, door_, kLine);
  platform::SayPlainly(door_, door_, kLine);
  SUCCEED();
}

// On a local socket the line is the client's once the client has read it:
// the door waits for that, but not past kPlainLineMs for a client that does
// not read.
TEST_F(DoorPlainLine, TheDoorWaitsForTheClientToHaveTheLineButNotForever) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  struct Case {
    const char* what;
    long readsAfterMs;  // or as soon as the door is done
    long leastMs, mostMs;
  };
  const Case cases[] = {
      {"a client that reads a moment later", 300, 300, 2000},
      // The door's clock and the test's may round a millisecond apart.
      {"a client that does not read", platform::kPlainLineMs + 2000, platform::kPlainLineMs - 10,
       platform::kPlainLineMs + 1000},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    std::promise<void> done;
    std::string received;
    std::thread client([&, finished = done.get_future()] {
      finished.wait_for(milliseconds(test.readsAfterMs));
      char buffer[512];
      ssize_t count = read(ends[1], buffer, sizeof buffer);
      if (count > 0) received.assign(buffer, static_cast<size_t>(count));
    });
    const auto start = steady_clock::now();
    platform::SayPlainly(ends[0], ends[0], kLine);
    const long took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
    done.set_value();
    client.join();
    close(ends[0]);
    close(ends[1]);
    EXPECT_GE(took, test.leastMs);
    EXPECT_LT(took, test.mostMs);
    EXPECT_EQ(received, kLine);
  }
}

}  // namespace
