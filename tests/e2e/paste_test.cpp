// A huge paste into the built program on a pty: the program takes in no more
// of it than the PC's keyboard buffer has room for, so its memory stays as it
// was however much is pasted, and the answers given before are in the file
// when it is asked to end. A paste as long as an answer arrives whole.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class Paste : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quendal-paste-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    winsize size{25, 80, 0, 0};
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      if (chdir(directory_.c_str()) != 0) _exit(120);
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      execl(QUENDAL_BINARY, "quendal", static_cast<char*>(nullptr));
      _exit(121);
    }
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    if (child_ > 0 && waitpid(child_, nullptr, WNOHANG) == 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    std::filesystem::remove_all(directory_);
  }

  // Takes what the program drew; true once text has been seen since the last
  // time it was asked for.
  bool Drain() {
    char buffer[8192];
    ssize_t count;
    while ((count = read(master_, buffer, sizeof buffer)) > 0) {
      seen_.append(buffer, static_cast<size_t>(count));
    }
    return count == 0 || (count < 0 && errno != EAGAIN);  // the pty is closed
  }
  bool ReadUntil(const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      Drain();
      const size_t at = seen_.find(text);
      if (at != std::string::npos) {
        seen_.erase(0, at + text.size());
        return true;
      }
      pollfd wait = {master_, POLLIN, 0};
      poll(&wait, 1, 100);
    }
    return false;
  }
  void Type(const std::string& bytes) {
    for (size_t written = 0; written < bytes.size();) {
      const ssize_t count = write(master_, bytes.data() + written, bytes.size() - written);
      if (count > 0) written += static_cast<size_t>(count);
      Drain();
    }
  }
  // The most the program has had resident, in KiB.
  long PeakKib() {
    std::ifstream status("/proc/" + std::to_string(child_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
  }
  // Ends the run as SIGTERM does, taking what it draws meanwhile; its status.
  int Terminate() {
    kill(child_, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (waitpid(child_, &status, WNOHANG) == 0 && Clock::now() < deadline) {
      Drain();
      pollfd wait = {master_, POLLIN, 0};
      poll(&wait, 1, 50);
    }
    child_ = -1;
    return status;
  }
  std::string File() { return e2e::Read(directory_ / "QUENDAL.TXT"); }

  std::filesystem::path directory_;
  int master_ = -1;
  pid_t child_ = -1;
  std::string seen_;
};

TEST_F(Paste, FiftyMegabytesAtAChooserLeaveTheMemoryAsItWas) {
  ASSERT_TRUE(ReadUntil("member apply"));
  Type("\r");
  ASSERT_TRUE(ReadUntil("Handle:"));
  Type("Nomad\r");
  ASSERT_TRUE(ReadUntil("coder"));
  const long before = PeakKib();
  ASSERT_GT(before, 0);
  // Letters that do nothing at the chooser, offered as fast as the terminal
  // takes them: until all are in, or the terminal has taken nothing for a
  // second because the program reads no more (or, whatever it does, for at
  // most five seconds).
  const std::string chunk(64 * 1024, 'x');
  const size_t total = 50u << 20;
  size_t pasted = 0;
  const auto started = Clock::now();
  auto lastTaken = started;
  while (pasted < total && Clock::now() - lastTaken < std::chrono::seconds(1) &&
         Clock::now() - started < std::chrono::seconds(5)) {
    const ssize_t count = write(master_, chunk.data(), std::min(chunk.size(), total - pasted));
    if (count > 0) {
      pasted += static_cast<size_t>(count);
      lastTaken = Clock::now();
    } else {
      Drain();
      pollfd wait = {master_, POLLOUT, 0};
      poll(&wait, 1, 20);
    }
  }
  const long after = PeakKib();
  // The terminal's queue holds a few KiB of the paste; the program, 15 keys.
  EXPECT_LT(pasted, 1u << 20);
  EXPECT_LT(after - before, 2048) << "peak " << before << " KiB before the paste, " << after
                                  << " KiB after " << pasted << " bytes of it";
  const int status = Terminate();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(File(), "Nomad wants to apply as:\r\n");
}

TEST_F(Paste, AnAnswerPastedWholeArrivesWhole) {
  ASSERT_TRUE(ReadUntil("member apply"));
  Type("\r");
  ASSERT_TRUE(ReadUntil("Handle:"));
  // As long as the line editor takes, Enter with it.
  std::string handle;
  for (int at = 0; at < 126; ++at) handle += static_cast<char>('A' + at % 26);
  Type(handle + "\r");
  ASSERT_TRUE(ReadUntil("coder"));
  Terminate();
  EXPECT_EQ(File(), handle + " wants to apply as:\r\n");
}

}  // namespace
