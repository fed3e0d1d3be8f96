// A terminal that goes away while the process cannot be told by SIGHUP (its
// parent blocks it): the run must notice at whatever wait it is in and end
// as a hang-up, without spinning.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class ClosedPty : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quendal-pty-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // Reads the program's output until it holds text; false after 10 s.
  bool ReadUntil(int master, const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      if (seen_.find(text) != std::string::npos) return true;
      pollfd wait = {master, POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t count = read(master, buffer, sizeof buffer);
      if (count <= 0) return false;
      seen_.append(buffer, static_cast<size_t>(count));
    }
    return false;
  }

  std::filesystem::path directory_;
  std::string seen_;
};

TEST_P(ClosedPty, EndsTheRunAsAHangUpWithoutSpinning) {
  const bool inTheLineEditor = GetParam();
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const auto started = Clock::now();
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(child, 0);
  if (child == 0) {
    sigset_t hangup;
    sigemptyset(&hangup);
    sigaddset(&hangup, SIGHUP);
    sigprocmask(SIG_BLOCK, &hangup, nullptr);
    if (chdir(directory_.c_str()) != 0) _exit(120);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    execl(QUENDAL_BINARY, "quendal", static_cast<char*>(nullptr));
    _exit(121);
  }
  ASSERT_TRUE(ReadUntil(master, "member apply")) << seen_;
  if (inTheLineEditor) {
    ASSERT_EQ(write(master, "\r", 1), 1);
    ASSERT_TRUE(ReadUntil(master, "Handle:"));
    ASSERT_EQ(write(master, "Nomad", 5), 5);
  }
  // A little while at the wait first, so that the shimmer's or the editor's
  // own cost shows in the figures if it were a busy loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  close(master);

  int status = 0;
  rusage usage{};
  pid_t ended = 0;
  const auto guard = Clock::now() + std::chrono::seconds(20);
  while ((ended = wait4(child, &status, WNOHANG, &usage)) == 0 && Clock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the run did not end when its terminal went away";
  }
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
  // SIGHUP is blocked, so raising it leaves the process to end with 128 + 1.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGHUP) << status;
  // A busy loop uses all of the time it waits; the program's own frames a
  // small part.
  EXPECT_LT(cpu / wall, 0.5) << cpu << " s of CPU in " << wall << " s";
  // What was answered is kept: nothing yet, or nothing but the file.
  EXPECT_TRUE(std::filesystem::exists(directory_ / "QUENDAL.TXT"));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, ClosedPty, ::testing::Values(false, true), [](const auto& info) {
  return std::string(info.param ? "InTheLineEditor" : "AtTheMenu");
});

}  // namespace
