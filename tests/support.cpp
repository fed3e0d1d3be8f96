/*
 * Runs the program or a test's own body on a scripted device, and reads back what it left on the
 * screen and on disk. Screen readers share one layout: 80 cells a row, two bytes a cell, with rows
 * and columns counted from 1. The scratch directory changes the current directory of the whole
 * process, so files named by relative paths land in it until the object is destroyed.
 */
#include "support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "forms/main.h"

namespace testing_support {

ScratchDirectory::ScratchDirectory() {
#ifdef _WIN32
  // No mkdtemp: a name not yet taken, made by this process alone.
  for (unsigned attempt = 0;; ++attempt) {
    path_ = std::filesystem::temp_directory_path() /
            ("quendal-test-" + std::to_string(std::rand()) + "-" + std::to_string(attempt));
    // False means the name already exists, so the loop goes on to the next attempt number.
    if (std::filesystem::create_directory(path_)) break;
    if (attempt > 100) throw std::runtime_error("no scratch directory");
  }
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "quendal-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory");
  path_ = pattern;
#endif
  // Must be read before the change below, as the destructor goes back to it.
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
  // Leaves the directory before deleting it, since some systems refuse to remove a current
  // directory.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  // A test may have taken rights away from the directory, and without them remove_all could not
  // empty it. The error_code forms keep a failure from throwing out of the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

platform::ProcessResult RunQuendal(platform::TestDevice& device, const platform::Adapter& adapter) {
  return platform::RunProcess(device, QuendalProgram, adapter);
}

platform::ProcessResult RunToTheEnd(platform::TestDevice& device, const std::function<void()>& body,
                                    const platform::Adapter& adapter) {
  bool reachedTheEnd = false;
  platform::ProcessResult result = platform::RunProcess(
      device,
      [&] {
        body();
        // Reached only if body returns, so any early stop leaves the flag false.
        reachedTheEnd = true;
      },
      adapter);
  if (!reachedTheEnd) {
    ADD_FAILURE() << "the body stopped early: exit code " << result.exitCode << ", "
                  << (device.ScriptFinished() ? "the script had run out" : "keys were left")
                  << (result.report.empty() ? "" : ", report ") << result.report;
  }
  return result;
}

void ExpectFinishedRun(const platform::ProcessResult& result, const platform::TestDevice& device) {
  EXPECT_TRUE(result.kind == platform::StopKind::Normal && result.exitCode == 0)
      << "the run stopped early: exit code " << result.exitCode << " " << result.report;
  EXPECT_TRUE(device.ScriptFinished()) << "the run ended before it read every scripted key";
}

std::string RowText(Screen screen, int row) {
  return TextAt(screen, 1, row, 80);
}

std::string TextAt(Screen screen, int column, int row, size_t length) {
  std::string text;
  for (int at = column; at < column + static_cast<int>(length) && at <= 80; ++at) {
    // The character is the first byte of its cell and the attribute the second: column 3 of row 2
    // has them at offsets 164 and 165.
    text.push_back(static_cast<char>(screen[((row - 1) * 80 + at - 1) * 2]));
  }
  return text;
}

uint8_t AttributeAt(Screen screen, int column, int row) {
  return screen[((row - 1) * 80 + column - 1) * 2 + 1];
}

std::string VisibleRow(Screen screen, int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column) {
    uint8_t attribute = AttributeAt(screen, column, row);
    // Compares the four foreground bits with the three background bits, leaving out bit 7: 0x11
    // and 0x91 are hidden, 0x1F is not.
    bool hidden = (attribute & 0x0F) == ((attribute >> 4) & 0x07);
    text.push_back(hidden ? ' ' : TextAt(screen, column, row, 1)[0]);
  }
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

const platform::TestDevice::Frame& FrameAt(const platform::TestDevice& device, long time) {
  const platform::TestDevice::Frame* found = nullptr;
  for (const auto& frame : device.Frames()) {
    // Relies on frames being in order of time: with frames at 10, 20 and 30, time 25 gives the one
    // at 20.
    if (frame.time > time) break;
    found = &frame;
  }
  if (found == nullptr) throw std::runtime_error("no frame by that time");
  return *found;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

#ifndef _WIN32
int RunAsUnprivileged(const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      // The group changes first, because after setuid the process no longer has the right to
      // change it.
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    }
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be written twice.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

}  // namespace testing_support
