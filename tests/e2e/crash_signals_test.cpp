// Crash signals against the built program: the same signal sent by another
// process ends the run as SIGTERM does, a real fault takes the crash path.
// The terminal's modes are read by a parent that does not repair them (an
// interactive shell puts them back after a job killed by a signal), and
// that parent also tells an end by a signal from an exit with 128 + signal.
#include <signal.h>

#include <ostream>

#include "fixture.h"

namespace {

using e2e::EndToEnd;
using e2e::Read;
using e2e::Shell;

// Runs the rest of its command line, then records the modes in .modes-after
// and in .ended how the program ended; no core files in the test directory.
const std::string kWatched =
    "ulimit -c 0; exec /usr/bin/python3 -c '\n"
    "import subprocess, sys\n"
    "ended = subprocess.run(sys.argv[1:]).returncode\n"
    "with open(\".modes-after\", \"w\") as modes:\n"
    "    subprocess.run([\"stty\", \"-g\"], stdout=modes)\n"
    "open(\".ended\", \"w\").write(\"signal %d\" % -ended if ended < 0 else \"exit %d\" % ended)\n"
    "sys.exit(128 - ended if ended < 0 else ended)' ";
const std::string kPreload =
    "env LD_PRELOAD=" QUENDAL_FAULT_LIBRARY " ASAN_OPTIONS=verify_asan_link_order=0 ";
const std::string kStored = "stored\r\n";

const std::vector<std::string> kToContact = {"?member apply", "Enter",         "?Handle:", "=Nomad",
                                             "Enter",         "?coder",        "Enter",    "?(asm)",
                                             "Enter",         "?How to reach", "=half"};

class CrashSignals : public EndToEnd {
 protected:
  void StartWatched(const std::string& program) {
    std::ofstream(directory_ / "QUENDAL.TXT", std::ios::binary) << kStored;
    Start(80, 25, "", kWatched + program);
  }
  // How the program ended, once it has, as the watching parent saw it.
  std::string Ended() {
    if (ExitCode() < 0) return "still running";
    return Read(directory_ / ".ended");
  }
  void ExpectTerminalGivenBack() {
    EXPECT_EQ(Read(directory_ / ".modes-after"), Read(directory_ / ".stty-before"));
    EXPECT_EQ(pane_->Format("#{cursor_flag}"), "1");
    EXPECT_EQ(pane_->Format("#{alternate_on}"), "0");
    EXPECT_EQ(pane_->Format("#{keypad_cursor_flag}"), "0");
  }
};

struct Place {
  const char* name;
  size_t steps;  // of kToContact
  std::string answered;
};

std::ostream& operator<<(std::ostream& out, const Place& place) {
  return out << place.name;
}

class SentCrashSignal : public CrashSignals,
                        public ::testing::WithParamInterface<std::tuple<int, Place>> {};

TEST_P(SentCrashSignal, EndsTheRunAsSigtermDoes) {
  const auto& [signal, place] = GetParam();
  StartWatched("\"$QUENDAL\"");
  const std::vector<std::string> steps(kToContact.begin(), kToContact.begin() + place.steps);
  Drive(steps);
  // The signal comes once what was typed last shows (a step that waits for
  // a screen has seen the keys before it taken).
  ASSERT_TRUE(WaitForTheTypedText(steps));
  // From pkill: another process, as a user or a supervisor would send it.
  Shell("pkill -" + std::to_string(signal) + " -s " + pane_->Format("#{pane_pid}") + " -x quendal");
  EXPECT_EQ(Ended(), "signal " + std::to_string(signal));
  ExpectTerminalGivenBack();
  EXPECT_EQ(File(), kStored + place.answered);
  EXPECT_EQ(Output().find("Please send"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, SentCrashSignal,
    ::testing::Combine(
        ::testing::Values(SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE),
        ::testing::Values(Place{"AtAChooser", 6, "Nomad wants to apply as:\r\n"},
                          Place{"AtTheLineEditor", kToContact.size(),
                                "Nomad wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to "
                                "code in:\r\n(assembler)\r\n"})),
    [](const auto& info) {
      return std::string(sigabbrev_np(std::get<0>(info.param))) + std::get<1>(info.param).name;
    });

TEST_F(CrashSignals, ASentCrashSignalIgnoredAtStartStaysIgnored) {
  // The sanitizers' runtime would put its own SIGSEGV handler in place of
  // the ignored one before the program could see it.
  Start(80, 25, "", "trap '' ABRT SEGV; ASAN_OPTIONS=handle_segv=0 exec \"$QUENDAL\"");
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  for (const char* signal : {"ABRT", "SEGV"}) {
    int status = -1;
    Shell(std::string("pkill -") + signal + " -P " + pane_->Format("#{pane_pid}") + " -x quendal",
          &status);
    ASSERT_EQ(status, 0) << "no program was sent SIG" << signal;
  }
  pane_->Keys({"Down"});
  ASSERT_TRUE(pane_->WaitFor("distro apply"));
  pane_->Keys({"Escape"});
  EXPECT_EQ(ExitCode(), 0);
}

// A fault inside the program leaves nothing of it to trust: the terminal is
// given back at once and the signal ends the process; what was answered is
// lost, and the applications stored before are as they were.
TEST_F(CrashSignals, ARealFaultTakesTheCrashPath) {
  for (const auto& [fault, signal] : {std::pair{"SEGV", SIGSEGV}, std::pair{"ABRT", SIGABRT}}) {
    SCOPED_TRACE(fault);
    StartWatched(kPreload + "QUENDAL_FAULT=crash:" + fault + " \"$QUENDAL\"");
    Drive(std::vector<std::string>(kToContact.begin(), kToContact.begin() + 6));
    pane_->SendHex("1d");  // Ctrl-]
    EXPECT_EQ(Ended(), "signal " + std::to_string(signal));
    ExpectTerminalGivenBack();
    EXPECT_EQ(File(), kStored);
  }
}

}  // namespace
