// Signals, resource limits and a broken standard output, against the built
// program: the run always ends with the terminal given back, the answers
// given so far in the file and an exit code that says what happened.
#include <signal.h>
#include <unistd.h>

#include <ostream>

#include "fixture.h"

namespace {

using e2e::EndToEnd;
using e2e::Read;
using e2e::Shell;

const std::vector<std::string> kToContact = {"?member apply", "Enter",         "?Handle:", "=Nomad",
                                             "Enter",         "?coder",        "Enter",    "?(asm)",
                                             "Enter",         "?How to reach", "=half"};
const std::string kMember4 =
    "Nomad wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to code in:\r\n(assembler)\r\n";

class EndingSignal : public EndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(EndingSignal, EndsTheRunAsSigtermDoes) {
  const int signal = GetParam();
  Start();
  Drive(kToContact);
  Shell("pkill -" + std::to_string(signal) + " -P " + pane_->Format("#{pane_pid}") + " -x quendal");
  EXPECT_EQ(ExitCode(), 128 + signal);
  ExpectTerminalRestored();
  EXPECT_EQ(File(), kMember4);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, EndingSignal,
                         ::testing::Values(SIGHUP, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                           SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS, SIGTRAP, SIGSTKFLT,
                                           SIGPWR, SIGIO, SIGRTMIN, SIGRTMAX),
                         [](const auto& info) {
                           const char* name = sigabbrev_np(info.param);
                           return std::string(name ? name : "RT") + std::to_string(info.param);
                         });

TEST_F(EndToEnd, ASignalIgnoredAtStartStaysIgnored) {
  Start(80, 25, "", "trap '' USR1 HUP; exec \"$QUENDAL\"");
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  for (const char* signal : {"USR1", "HUP"}) {
    Shell(std::string("pkill -") + signal + " -P " + pane_->Format("#{pane_pid}") + " -x quendal");
  }
  pane_->Keys({"Down"});
  ASSERT_TRUE(pane_->WaitFor("distro apply"));
  pane_->Keys({"Escape"});
  EXPECT_EQ(ExitCode(), 0);
}

TEST_F(EndToEnd, SigpipeAndSigxfszLeaveTheRunGoingOn) {
  Start();
  Drive({"?member apply", "Enter", "?Handle:", "=No"});
  for (const char* signal : {"PIPE", "XFSZ"}) {
    Shell(std::string("pkill -") + signal + " -P " + pane_->Format("#{pane_pid}") + " -x quendal");
  }
  Drive({"=mad", "Enter", "?coder", "Escape"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored();
  EXPECT_EQ(File(), "Nomad wants to apply as:\r\n");
}

TEST_F(EndToEnd, ABrokenStandardOutputLosesTheReportNotTheExitCode) {
  std::ofstream(directory_ / "QUENDAL.TXT") << "stored\r\n";
  chmod(directory_.c_str(), 0777);
  chmod((directory_ / "QUENDAL.TXT").c_str(), 0444);
  // Standard output is a pipe whose reader is gone before the run starts; as
  // root the run drops to nobody, so that the file's mode holds.
  const std::string unprivileged =
      geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  Start(80, 25, "",
        "perl -e 'pipe(my $r, my $w) or die; close $r; open(STDOUT, \">&\", $w) or die; "
        "exec @ARGV or die' " +
            unprivileged + "\"$QUENDAL\"; echo $? > .status");
  EXPECT_EQ(ExitCode(), 0);
  ASSERT_TRUE(pane_->WaitUntil([&] { return std::filesystem::exists(directory_ / ".status"); }));
  EXPECT_EQ(Read(directory_ / ".status"), "5\n");
  ExpectTerminalRestored();
  EXPECT_EQ(File(), "stored\r\n");
}

// A run under a limit either runs or says why it cannot: never a fake
// hang-up (129), never an empty file left by a run that did not start.
class UnderALimit : public EndToEnd {
 protected:
  // The exit code of a run under limit, driven to the closing screen when
  // it starts.
  int RunUnder(const std::string& limit, bool& started) {
    std::filesystem::remove(directory_ / "QUENDAL.TXT");
    Start(80, 25, "", limit + "; exec \"$QUENDAL\"");
    started = pane_->WaitUntil([&] {
      return pane_->Screen().find("member apply") != std::string::npos ||
             std::filesystem::exists(directory_ / ".stty-after");
    }) && !std::filesystem::exists(directory_ / ".stty-after");
    if (started) pane_->Keys({"Escape"});
    const int code = ExitCode();
    EXPECT_NE(code, 129) << limit;
    if (started) {
      EXPECT_EQ(code, 0) << limit;
    } else {
      EXPECT_FALSE(std::filesystem::exists(directory_ / "QUENDAL.TXT")) << limit;
      const std::string said = Stderr() + Stdout();
      EXPECT_NE(said, "") << limit;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << limit << ": " << said;
    }
    ExpectTerminalRestored();
    return code;
  }
};

TEST_F(UnderALimit, FewOpenFilesGiveAMessageOrARun) {
#ifdef QUENDAL_SANITIZE
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own to check a virtual call";
#endif
  bool anyStarted = false, anyRefused = false;
  // With 3 the loader itself cannot open the program's libraries: it says
  // so and gives 127 before the program runs.
  for (int files = 3; files <= 12; ++files) {
    bool started = false;
    const int code = RunUnder("ulimit -n " + std::to_string(files), started);
    anyStarted |= started;
    anyRefused |= !started;
    if (!started && code != 127) {
      const std::string said = Stderr() + Stdout();
      EXPECT_TRUE(said.find("too many open files") != std::string::npos ||
                  said.find("Runtime error 004") != std::string::npos)
          << files << ": " << said;
      EXPECT_TRUE(code == 1 || code == 4) << files << ": " << code;
    }
  }
  EXPECT_TRUE(anyStarted);
  EXPECT_TRUE(anyRefused);
}

TEST_F(UnderALimit, LittleMemoryGivesAMessageOrARun) {
#ifdef QUENDAL_SANITIZE
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#else
  bool anyStarted = false, anyRefused = false;
  // Just below and above what the program needs (about 6 MB here), where a
  // failure can come at any step of the set-up. Far below it the loader (exit
  // 127) or the C++ runtime (134) refuses before the program runs, with a
  // line of its own.
  std::vector<int> limits = {3000, 5000, 16000};
  for (int kilobytes = 5600; kilobytes <= 6800; kilobytes += 50) limits.push_back(kilobytes);
  for (int kilobytes : limits) {
    bool started = false;
    RunUnder("ulimit -v " + std::to_string(kilobytes), started);
    anyStarted |= started;
    anyRefused |= !started;
  }
  EXPECT_TRUE(anyStarted);
  EXPECT_TRUE(anyRefused);
#endif
}

}  // namespace
