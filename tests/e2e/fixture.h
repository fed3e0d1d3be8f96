// The end-to-end fixture: a scratch directory, a tmux pane in it, and the
// program run between two readings of the terminal's modes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tmux.h"
#include "tools.h"

namespace e2e {

inline std::string Read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quendal-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    std::string missing = MissingProgram({"tmux", "pgrep", "pkill"});
    if (!missing.empty()) FAIL() << missing;
  }
  void TearDown() override {
    pane_.reset();
    Shell("chattr -R -i " + Quoted(directory_.string()) + " 2>/dev/null; chmod -R u+rwx " +
          Quoted(directory_.string()) + " 2>/dev/null");
    std::filesystem::remove_all(directory_);
  }

  // Starts the program in a pane. command is how it is run, $QUENDAL standing
  // for the binary; its standard output goes to .stdout and everything the
  // terminal is sent to .output.
  //
  // The pane runs .wrap, the program's parent: a shell without job control,
  // which (unlike an interactive bash after a job killed by a signal) puts no
  // terminal modes back, so the modes it reads after the program are the
  // ones the program left, however the program ended. Ctrl-C and Ctrl-\ are
  // sent to the whole process group: trapped, not ignored (which the
  // program would inherit), they end only the program. The program's child
  // sets up its own output, so that what this shell says of a program killed
  // by a signal ("Aborted") goes to the terminal, as a shell's would, and
  // not into .stderr. The prompt of a bash comes after.
  void Start(int width = 80, int height = 25, const std::string& environment = "",
             const std::string& command = "exec \"$QUENDAL\"") {
    std::filesystem::remove(directory_ / ".stty-after");
    std::filesystem::remove(directory_ / ".start");
    std::ofstream(directory_ / ".run") << "export QUENDAL=" << Quoted(QUENDAL_BINARY) << "\n"
                                       << command << "\n";
    std::ofstream(directory_ / ".wrap")
        << "trap : INT QUIT\n"
           "while [ ! -e .start ]; do sleep 0.01; done\n"
           "clear; stty -g > .stty-before\n"
           "sh -c 'exec sh .run > .stdout 2> .stderr'; echo $? > .exit-code\n"
           "stty -g > .stty-now; mv .stty-now .stty-after\n"
           "exec " +
               TmuxPane::kBash + "\n";
    pane_ = std::make_unique<TmuxPane>(width, height, directory_, environment, "sh .wrap");
    // Everything the terminal is sent, from the first byte on.
    pane_->Record(directory_ / ".output");
    std::ofstream(directory_ / ".start");
  }

  // Waits for the program's end; its exit code, or -1.
  // A hang guard, not a timing: a sanitizer build under a full parallel run
  // has been seen to take more than the panes' usual five seconds to end.
  int ExitCode() {
    bool ended =
        pane_->WaitUntil([&] { return std::filesystem::exists(directory_ / ".stty-after"); },
                         std::chrono::seconds(15));
    if (!ended) return -1;
    return std::stoi(Read(directory_ / ".exit-code"));
  }

  void ExpectTerminalRestored() {
    EXPECT_EQ(Read(directory_ / ".stty-before"), Read(directory_ / ".stty-after"));
    EXPECT_EQ(pane_->Format("#{cursor_flag}"), "1");
    EXPECT_EQ(pane_->Format("#{alternate_on}"), "0");
    EXPECT_EQ(pane_->Format("#{keypad_cursor_flag}"), "0");
  }

  // Drives the pane through steps: "?text" waits for text to show, "=text"
  // types it, anything else is a key by tmux's name.
  void Drive(const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
      if (step[0] == '?') {
        ASSERT_TRUE(pane_->WaitFor(step.substr(1))) << "waiting for " << step.substr(1);
      } else if (step[0] == '=') {
        pane_->Type(step.substr(1));
      } else {
        pane_->Keys({step});
      }
    }
  }

  // Waits until the program has taken what steps typed last: an "=text" step
  // shows on the row of the prompt ("?prompt") before it. True at once when
  // the last step types nothing.
  bool WaitForTheTypedText(const std::vector<std::string>& steps) {
    if (steps.empty() || steps.back()[0] != '=') return true;
    const std::string typed = steps.back().substr(1);
    std::string prompt;
    for (const std::string& step : steps)
      if (step[0] == '?') prompt = step.substr(1);
    return pane_->WaitUntil(
        [&] {
          for (const std::string& line : pane_->Lines()) {
            const size_t at = line.find(prompt);
            if (at != std::string::npos &&
                line.find(typed, at + prompt.size()) != std::string::npos)
              return true;
          }
          return false;
        },
        std::chrono::seconds(10));
  }

  // The closing screen's four lines at the top, as the PC shows them, and
  // the shell's prompt back on the row below.
  static void ExpectClosingLinesAtTheTop(const std::vector<std::string>& lines) {
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Please send QUENDAL.TXT to the group at one of the addresses below.");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "     applications@quendal.example");
    EXPECT_EQ(lines[3], "     Jane Doe @ 2:240/1000.1");
    EXPECT_EQ(lines[4].substr(0, 1), "$");
  }

  std::string File() { return Read(directory_ / "QUENDAL.TXT"); }
  std::string Stdout() { return Read(directory_ / ".stdout"); }
  std::string Stderr() { return Read(directory_ / ".stderr"); }
  // All the bytes the terminal was sent so far.
  std::string Output() { return Read(directory_ / ".output"); }

  std::filesystem::path directory_;
  std::unique_ptr<TmuxPane> pane_;
};

}  // namespace e2e
