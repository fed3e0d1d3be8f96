// The terminal side of a run as users meet it: the keypad and escape
// sequences as terminals send them, 80 x 24, Ctrl-Z, entries without an
// alternate screen or with padding, and exact colours.
#include <algorithm>

#include "fixture.h"

namespace {

using e2e::EndToEnd;
using e2e::Quoted;
using e2e::Read;
using e2e::Shell;

TEST_F(EndToEnd, KeypadInApplicationModeAndSequencesThatAreNotKeys) {
  Start();
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  pane_->SendHex("1b 4f 72");  // keypad 2, as sent in application keypad mode
  ASSERT_TRUE(pane_->WaitFor("distro apply"));
  pane_->SendHex("1b 4f 78");  // keypad 8
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  pane_->SendHex("1b 4f 4d");  // keypad Enter
  ASSERT_TRUE(pane_->WaitFor("Handle:"));
  pane_->Type("ab");
  pane_->SendHex("1b 5b 32 30 30 7e");  // a paste's start marker
  pane_->Type("cd");
  pane_->SendHex("1b 5b 32 30 31 7e");           // and its end
  pane_->SendHex("1b 5d 31 31 3b 3f 07");        // a colour query's reply (OSC)
  pane_->SendHex("1b 5b 4d 20 21 21");           // an X10 mouse click
  pane_->SendHex("1b 5b 49 1b 5b 4f");           // focus in and out
  pane_->SendHex("1b 5b 3c 30 3b 31 3b 31 4d");  // an SGR mouse click
  pane_->SendHex("1b 4f 71 1b 4f 6b 1b 4f 6e");  // keypad 1, + and .
  ASSERT_TRUE(pane_->WaitFor("Handle: abcd1+."));
  pane_->SendHex("1b 4f 4d");
  ASSERT_TRUE(pane_->WaitFor("coder"));
  pane_->Keys({"Escape"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored();
  EXPECT_EQ(File(), "abcd1+. wants to apply as:\r\n");
  // The keypad is never switched to application mode.
  EXPECT_EQ(Output().find("\x1b="), std::string::npos);
  EXPECT_EQ(Output().find("\x1b[?1h"), std::string::npos);
}

TEST_F(EndToEnd, AStringTooLongToWaitForIsNotTypedAndAPauseEndsIt) {
  Start();
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  pane_->Keys({"Enter"});
  ASSERT_TRUE(pane_->WaitFor("Handle:"));
  std::string text;
  for (int count = 0; count < 300; ++count) text += " 78";
  pane_->SendHex("1b 5d" + text + " 07");  // an OSC of 300 bytes, ended by BEL
  pane_->Type("ab");
  pane_->SendHex("1b 5d" + text);  // one that never ends
  // Not a measure of anything: a pause the program must see between the
  // string and the keys after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pane_->Type("cd");
  ASSERT_TRUE(pane_->WaitFor("Handle: abcd"));
  pane_->Keys({"Enter"});
  ASSERT_TRUE(pane_->WaitFor("coder"));
  pane_->Keys({"Escape"});
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_EQ(File(), "abcd wants to apply as:\r\n");
}

TEST_F(EndToEnd, AWholeMemberApplicationOn80x24) {
  Start(80, 24);
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  std::vector<std::string> lines = pane_->Lines();
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_NE(lines[1].find("█████"), std::string::npos);  // the logo's top rows are in view
  EXPECT_EQ(lines[13], std::string(25, ' ') + "┌────────────────┐");
  Drive({"Enter", "?Handle:", "=Nomad", "Enter", "?coder", "Right", "?artist", "Enter", "?(ansi)",
         "Down", "?(ascii)", "Enter", "?How to reach", "=" + std::string(150, 'x'), "Enter"});
  EXPECT_EQ(ExitCode(), 0);
  ASSERT_TRUE(pane_->WaitFor("applications@quendal.example"));
  lines = pane_->Lines();
  EXPECT_EQ(lines[0], "Please send QUENDAL.TXT to the group at one of the addresses below.");
  ExpectTerminalRestored();
  EXPECT_EQ(File().substr(0, 26), "Nomad wants to apply as:\r\n");
  EXPECT_NE(File().find(std::string(125, 'x') + "\r\n"), std::string::npos) << File();
}

// Job control runs the program as a job of its own in the pane's shell, one
// that leaves the terminal's modes as each job leaves them.
class JobControl : public EndToEnd {
 protected:
  void StartJob(const std::string& command = Quoted(QUENDAL_BINARY)) {
    pane_ = std::make_unique<e2e::TmuxPane>(80, 25, directory_, "", e2e::TmuxPane::kJobShell);
    pane_->Run("stty -g > .stty-before");
    pane_->Run("clear");
    pane_->Run(command);
  }
  int EndJob() {
    pane_->Run("echo $? > .exit-code; stty -g > .stty-now; mv .stty-now .stty-after");
    return ExitCode();
  }
  std::string State() {
    return Shell("ps -o stat= -p $(pgrep -P " + pane_->Format("#{pane_pid}") + " -x quendal)");
  }
};

TEST_F(JobControl, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
  StartJob();
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  pane_->Keys({"C-z"});
  ASSERT_TRUE(pane_->WaitFor("Stopped"));
  EXPECT_EQ(pane_->Format("#{alternate_on}"), "0");
  EXPECT_EQ(pane_->Format("#{cursor_flag}"), "1");
  pane_->Run("stty -g > .stty-now; mv .stty-now .stty-stopped");
  ASSERT_TRUE(
      pane_->WaitUntil([&] { return std::filesystem::exists(directory_ / ".stty-stopped"); }));
  EXPECT_EQ(Read(directory_ / ".stty-stopped"), Read(directory_ / ".stty-before"));

  // In the background it runs on, touching nothing, and is not stopped again.
  pane_->Run("bg");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Sleeping, or running between two frames of the shimmer; not stopped.
  const std::string state = State();
  EXPECT_TRUE(state[0] == 'S' || state[0] == 'R') << state;
  EXPECT_EQ(pane_->Format("#{alternate_on}"), "0");

  pane_->Run("fg");
  ASSERT_TRUE(pane_->WaitFor("┌────────────────┐"));
  EXPECT_EQ(pane_->Format("#{alternate_on}"), "1");
  EXPECT_EQ(pane_->Format("#{cursor_flag}"), "0");
  pane_->Keys({"Down"});
  ASSERT_TRUE(pane_->WaitFor("distro apply"));
  pane_->Keys({"Escape"});
  ASSERT_TRUE(pane_->WaitFor("applications@quendal.example"));
  EXPECT_EQ(EndJob(), 0);
  ExpectTerminalRestored();
}

TEST_F(JobControl, CtrlZGivesTheTerminalBackAlsoWhenAScriptStartedIt) {
  // The script stops at once and the shell takes the terminal back before
  // the program has given it up.
  StartJob("sh -c " + Quoted(Quoted(QUENDAL_BINARY) + "; echo done"));
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  const std::string parent = pane_->Format("#{pane_pid}");
  pane_->Keys({"C-z"});
  // The shell's "Stopped" may land on either screen: the order is theirs.
  ASSERT_TRUE(pane_->WaitUntil([&] {
    return Shell("ps -o stat= -p $(pgrep -x quendal -P $(pgrep -x sh -P " + parent + "))")
               .substr(0, 1) == "T";
  }));
  ASSERT_TRUE(pane_->WaitUntil([&] { return pane_->Format("#{alternate_on}") == "0"; }));
  EXPECT_EQ(pane_->Format("#{cursor_flag}"), "1");
  pane_->Run("fg");
  ASSERT_TRUE(pane_->WaitFor("┌────────────────┐"));
  pane_->Keys({"Escape"});
  ASSERT_TRUE(pane_->WaitFor("done"));
  EXPECT_EQ(EndJob(), 0);
  ExpectTerminalRestored();
}

// Entries without an alternate screen, and vt100 with its padding.
class PlainTerminal : public EndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(PlainTerminal, TheClosingScreenIsTheClearedScreenAndNoPaddingShows) {
  Start(80, 25, std::string("TERM=") + GetParam());
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  pane_->Keys({"Escape"});
  EXPECT_EQ(ExitCode(), 0);
  ASSERT_TRUE(pane_->WaitFor("applications@quendal.example"));
  std::vector<std::string> lines = pane_->Lines();
  ExpectClosingLinesAtTheTop(lines);
  for (size_t row = 5; row < lines.size(); ++row) EXPECT_EQ(lines[row], "") << row;
  EXPECT_EQ(pane_->Format("#{cursor_flag}"), "1");
  EXPECT_EQ(Read(directory_ / ".stty-before"), Read(directory_ / ".stty-after"));
  EXPECT_EQ(Output().find("$<"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, PlainTerminal,
                         ::testing::Values("vt100", "vt220", "linux", "ansi"),
                         [](const auto& info) { return std::string(info.param); });

// The cursor is hidden at the menu and in the line editor, so the terminal's
// own stays wherever the last cell went: a stop must still leave the shell a
// row of its own, below everything the program left on the screen.
class PlainTerminalStop : public PlainTerminal {};

TEST_P(PlainTerminalStop, WhatTheShellPrintsNextIsOnARowOfItsOwnBelowTheForm) {
  const struct {
    const char* where;
    std::vector<std::string> steps;
    bool signal;  // SIGTERM instead of Ctrl-C
    int exitCode;
    const char* above;  // the row just above the shell's, if it is known
  } cases[] = {
      {"Ctrl-C at the menu", {"?member apply"}, false, 255, nullptr},
      {"Ctrl-C in the line editor",
       {"?member apply", "Enter", "?Handle:", "=No", "?Handle: No"},
       false,
       255,
       " Handle: No^C"},
      {"SIGTERM in the line editor",
       {"?member apply", "Enter", "?Handle:", "=No", "?Handle: No"},
       true,
       128 + 15,
       " Handle: No"},
  };
  for (const auto& test : cases) {
    std::filesystem::remove(directory_ / ".stty-after");
    Start(80, 25, std::string("TERM=") + GetParam(),
          "trap : INT; \"$QUENDAL\"; code=$?; echo EXIT=$code > /dev/tty; exit $code");
    Drive(test.steps);
    const std::vector<std::string> before = pane_->Lines();
    int lastDrawn = static_cast<int>(before.size()) - 1;
    while (lastDrawn >= 0 && before[lastDrawn].empty()) --lastDrawn;
    if (test.signal) {
      Shell("pkill -TERM -x quendal -P $(pgrep -x sh -P " + pane_->Format("#{pane_pid}") + ")");
    } else {
      pane_->Keys({"C-c"});
    }
    EXPECT_EQ(ExitCode(), test.exitCode) << test.where;
    ASSERT_TRUE(pane_->WaitFor("EXIT=")) << test.where;
    const std::vector<std::string> lines = pane_->Lines();
    const auto exit = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("EXIT=") != std::string::npos;
    });
    ASSERT_NE(exit, lines.begin()) << test.where;
    EXPECT_EQ(*exit, "EXIT=" + std::to_string(test.exitCode)) << test.where;
    EXPECT_GT(exit - lines.begin(), lastDrawn) << test.where;
    if (test.above) {
      EXPECT_EQ(*(exit - 1), test.above) << test.where;
    }
    ExpectTerminalRestored();
  }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, PlainTerminalStop, ::testing::Values("vt220", "linux"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(EndToEnd, TruecolorGivesThePcPaletteExactlyUnlessNoColor) {
  for (const char* environment :
       {"COLORTERM=truecolor", "COLORTERM=24bit TERM=xterm", "COLORTERM=truecolor NO_COLOR=1"}) {
    std::filesystem::remove(directory_ / ".output");
    Start(80, 25, environment);
    ASSERT_TRUE(pane_->WaitFor("member apply"));
    pane_->Keys({"Escape"});
    EXPECT_EQ(ExitCode(), 0);
    const std::string output = Output();
    const bool colours = std::string(environment).find("NO_COLOR") == std::string::npos;
    // Light cyan #55FFFF on cyan #00AAAA in the logo, and the PC's black.
    EXPECT_EQ(output.find("38;2;85;255;255") != std::string::npos, colours) << environment;
    EXPECT_EQ(output.find("48;2;0;170;170") != std::string::npos, colours) << environment;
    EXPECT_EQ(output.find("48;2;0;0;0") != std::string::npos, colours) << environment;
    EXPECT_EQ(output.find("38;5;"), std::string::npos) << environment;
    EXPECT_EQ(output.find("38:2"), std::string::npos) << environment;
  }
}

}  // namespace
