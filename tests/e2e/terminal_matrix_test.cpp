// The built program under each common terminal type, in tmux: the menu box
// cell for cell in the colours that type can show, the arrows and the keypad
// in both of its modes, Esc, whole applications on an 80 x 24 window,
// Ctrl-Z and fg, the closing screen, and the terminal given back. What the
// terminal was sent holds no padding and no control byte the type does not
// use itself.
#include <algorithm>
#include <ostream>
#include <thread>

#include "cells.h"
#include "fixture.h"

namespace {

using e2e::Cells;
using e2e::Depth;
using e2e::EndToEnd;
using e2e::Entry;
using e2e::Joined;

const char* const kEntries[] = {
    "xterm",
    "xterm-256color",
    "xterm-direct",
    "tmux-256color",
    "screen",
    "screen-256color",
    "linux",
    "vt100",
    "vt220",
    "ansi",
    "rxvt-unicode-256color",
    "xterm-kitty",
    "alacritty",
    "foot",
    "putty",
};

// The colour settings a run is given: tmux panes would otherwise inherit
// the server's.
struct Colours {
  const char* name;
  const char* colorterm;  // "" unset
  bool noColor;
};
std::ostream& operator<<(std::ostream& out, const Colours& colours) {
  return out << colours.name;
}

const Colours kPlain{"Plain", "", false};
const Colours kTruecolor{"Truecolor", "truecolor", false};
const Colours kNoColor{"NoColor", "truecolor", true};

std::string TestName(const std::string& entry) {
  std::string name = entry;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

class Terminal : public EndToEnd {
 protected:
  // Runs the program as entry, with the colour settings given.
  void StartAs(const std::string& entry, int width, int height, const Colours& colours) {
    entry_ = e2e::ReadEntry(entry);
    ASSERT_TRUE(entry_.Has("cup")) << "no terminfo entry " << entry;
    depth_ = e2e::DepthFor(entry_, colours.colorterm, colours.noColor);
    width_ = width, height_ = height;
    std::string command = "unset COLORTERM NO_COLOR\n";
    if (*colours.colorterm) command += "export COLORTERM=" + std::string(colours.colorterm) + "\n";
    if (colours.noColor) command += "export NO_COLOR=1\n";
    command += "export TERM=" + entry + "\nexec \"$QUENDAL\"";
    Start(width, height, "", command);
  }

  // The program as a job of its own in the pane's shell, so that Ctrl-Z
  // stops it alone, in a shell that puts back no terminal modes; EndJob then
  // waits for its end.
  void StartJob(const std::string& entry) {
    entry_ = e2e::ReadEntry(entry);
    depth_ = e2e::DepthFor(entry_, "", false);
    pane_ = std::make_unique<e2e::TmuxPane>(80, 25, directory_, "", e2e::TmuxPane::kJobShell);
    pane_->Record(directory_ / ".output");
    pane_->Run("stty -g > .stty-before; clear");
    ASSERT_TRUE(pane_->WaitUntil([&] { return e2e::Read(directory_ / ".stty-before").size(); }));
    pane_->Run("env -u COLORTERM -u NO_COLOR TERM=" + entry + " " + e2e::Quoted(QUENDAL_BINARY) +
               " > .stdout 2> .stderr");
  }
  int EndJob() {
    pane_->Run("echo $? > .exit-code; stty -g > .stty-now; mv .stty-now .stty-after");
    return ExitCode();
  }

  Cells Capture() { return e2e::ParseCapture(pane_->Screen(true), width_, height_); }

  void ExpectBoxAsPictured() {
    std::vector<std::string> problems = e2e::MenuBoxProblems(Capture(), depth_, Dim());
    EXPECT_TRUE(problems.empty()) << DepthName(depth_) << ":" << Joined(problems);
  }

  void ExpectText(int column, int row, const std::string& text, uint8_t attribute) {
    std::vector<std::string> problems =
        e2e::TextProblems(Capture(), column, row, text, attribute, depth_, Dim());
    EXPECT_TRUE(problems.empty()) << "'" << text << "' in " << DepthName(depth_) << ":"
                                  << Joined(problems);
  }

  // Rows 1-4 as the PC shows them, the shell's prompt below.
  void ExpectClosingScreen() {
    ASSERT_TRUE(pane_->WaitFor("Jane Doe @ 2:240/1000.1"));
    std::vector<std::string> lines = pane_->Lines();
    ExpectClosingLinesAtTheTop(lines);
    std::string below;
    for (size_t row = 5; row < lines.size(); ++row) below += lines[row];
    EXPECT_EQ(below, "") << "below the prompt";
    ExpectText(1, 1, "Please send QUENDAL.TXT", 0x07);
    ExpectText(6, 3, "applications@quendal.example", 0x0F);
  }

  void ExpectGivenBack() {
    ExpectTerminalRestored();
    EXPECT_EQ(pane_->Format("#{keypad_flag}"), "0");
  }

  void ExpectCleanOutput() {
    EXPECT_EQ(e2e::RawOutputProblem(Output(), entry_), "");
    EXPECT_EQ(pane_->Screen().find("$<"), std::string::npos);
  }

  bool Dim() const { return entry_.Has("dim"); }
  const char* AlternateShown() const { return entry_.Has("smcup") ? "1" : "0"; }
  // While the program runs: an entry that cannot hide the cursor shows it.
  const char* CursorShown() const { return entry_.Has("civis") ? "0" : "1"; }

  Entry entry_;
  Depth depth_ = Depth::Monochrome;
  int width_ = 80, height_ = 25;
};

// A type whose entry is missing fails before anything starts, naming the
// package that brings the entry.
class TerminalLook : public Terminal,
                     public ::testing::WithParamInterface<std::tuple<const char*, Colours>> {
 protected:
  void SetUp() override {
    Terminal::SetUp();
    if (HasFatalFailure()) return;
    std::string missing = e2e::MissingEntry(std::get<0>(GetParam()));
    if (!missing.empty()) FAIL() << missing;
  }
};

TEST_P(TerminalLook, MenuBoxLogoAndClosingScreenInTheColoursOfTheType) {
  auto [entry, colours] = GetParam();
  StartAs(entry, 80, 25, colours);
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  ExpectBoxAsPictured();
  Cells cells = Capture();
  std::string option;
  for (int column = 26; column < 42; ++column) option += cells[14][column].glyph;
  EXPECT_EQ(option, "  member apply  ");
  // The logo: blocks and shades in its four attributes, every cell on its
  // own background, never the terminal's.
  std::vector<std::string> problems = e2e::LogoProblems(cells, depth_, Dim());
  EXPECT_TRUE(problems.empty()) << "logo in " << DepthName(depth_) << ":" << Joined(problems);
  EXPECT_EQ(pane_->Format("#{cursor_flag}"), CursorShown());
  EXPECT_EQ(pane_->Format("#{alternate_on}"), AlternateShown());
  if (depth_ == Depth::Direct && *colours.colorterm) {
    // The exact dark grey, in the form more terminals read.
    EXPECT_NE(Output().find("38;2;85;85;85"), std::string::npos);
    EXPECT_EQ(Output().find("38:2"), std::string::npos);
  }

  pane_->Keys({"Escape"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectClosingScreen();
  ExpectGivenBack();
  ExpectCleanOutput();
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, TerminalLook,
                         ::testing::Combine(::testing::ValuesIn(kEntries),
                                            ::testing::Values(kPlain, kTruecolor, kNoColor)),
                         [](const auto& info) {
                           return TestName(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param).name;
                         });

class TerminalKeys : public Terminal, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    Terminal::SetUp();
    if (HasFatalFailure()) return;
    std::string missing = e2e::MissingEntry(GetParam());
    if (!missing.empty()) FAIL() << missing;
  }
};

TEST_P(TerminalKeys, ArrowsAndTheKeypadInBothModesMoveTheMenuAndEndTheAnswer) {
  StartAs(GetParam(), 80, 25, kPlain);
  // KP8 is what tmux sends for the keypad in the mode the program left it;
  // ESC O r and ESC O x are keypad 2 and 8 in application mode, ESC O q is
  // keypad 1 and ESC O M keypad Enter (as xterm sends it with NumLock on).
  Drive({"?member apply", "Down", "?distro apply", "KP8", "?member apply"});
  pane_->SendHex("1b 4f 72");
  ASSERT_TRUE(pane_->WaitFor("distro apply"));
  pane_->SendHex("1b 4f 78");
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  Drive({"KPEnter", "?Handle:", "=xy", "?Handle: xy", "Escape"});
  ASSERT_TRUE(
      pane_->WaitUntil([&] { return pane_->Screen().find("Handle: xy") == std::string::npos; }));
  Drive({"=Nomad", "KP7"});
  pane_->SendHex("1b 4f 71");
  ASSERT_TRUE(pane_->WaitFor("Handle: Nomad71"));
  pane_->SendHex("1b 4f 4d");
  ASSERT_TRUE(pane_->WaitFor("coder"));
  pane_->Keys({"Escape"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectClosingScreen();
  ExpectGivenBack();
  EXPECT_EQ(File(), "Nomad71 wants to apply as:\r\n");
  ExpectCleanOutput();
}

// A window of 24 rows, the size most terminals open at: every prompt, answer
// and choice of both applications shows.
TEST_P(TerminalKeys, AWholeMemberApplicationAt80x24) {
  StartAs(GetParam(), 80, 24, kPlain);
  Drive({"?member apply",
         "Enter",
         "?Handle:",
         "=Nomad",
         "?Handle: Nomad",
         "Enter",
         "?[<]/[>] move cursor",
         "?coder",
         "Right",
         "Right",
         "?sounder",
         "Left",
         "?artist",
         "Enter",
         "?[▲]/[▼] move cursor",
         "?(ansi)",
         "Down",
         "Down",
         "Down",
         "?(vga)",
         "Up",
         "?(rip)"});
  std::vector<std::string> problems = e2e::HeaderProblems(Capture(), depth_, Dim());
  EXPECT_TRUE(problems.empty()) << "header in " << DepthName(depth_) << ":" << Joined(problems);
  ExpectText(2, 12, "Handle: Nomad", 0x07);
  ExpectText(6, 13, "[<]/[>] move cursor", 0x08);
  ExpectText(16, 16, "[▲]/[▼] move cursor", 0x08);
  Drive({"Enter", "?How to reach you (fido/email/bbs):", "=board Night Owl",
         "?(fido/email/bbs):board Night Owl"});
  ExpectText(16, 16, "How to reach you (fido/email/bbs):", 0x08);
  ExpectText(50, 16, "board Night Owl", 0x07);
  EXPECT_EQ(pane_->Lines().size(), 24u);
  pane_->Keys({"Enter"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectClosingScreen();
  ExpectGivenBack();
  EXPECT_EQ(File(),
            "Nomad wants to apply as:\r\n!Artist!\r\nAnd he/she/it wants to paint in:\r\n"
            "(rip)\r\nhe/she/it is reachable on:board Night Owl\r\n");
  EXPECT_EQ(Stderr(), "");
  ExpectCleanOutput();
}

TEST_P(TerminalKeys, AWholeDistroApplicationAt80x24) {
  StartAs(GetParam(), 80, 24, kPlain);
  Drive({"?member apply",
         "Down",
         "?distro apply",
         "Enter",
         "?[▲]/[▼] move cursor",
         "?(distro)",
         "Down",
         "?(hq)",
         "Up",
         "?(distro)",
         "Enter",
         "?Board Name:",
         "=Night Owl",
         "Enter",
         "?Line x (analog):",
         "=+49 30 1234",
         "Enter",
         "?Line x (isdn):",
         "=+49 30 5678",
         "Enter",
         "?TelNet/WWW/FTP Login? [Y/N]",
         "x",
         "y",
         "?IP/HTTP:",
         "=telnet.owl.example",
         "?IP/HTTP: telnet.owl.example"});
  ExpectText(3, 16, "[▲]/[▼] move cursor", 0x08);
  ExpectText(15, 10, "Board Name:Night Owl", 0x08);
  ExpectText(15, 11, "Line x (analog): +49 30 1234", 0x08);
  ExpectText(15, 12, "Line x (isdn): +49 30 5678", 0x08);
  ExpectText(2, 13, "TelNet/WWW/FTP Login? [Y/N] ", 0x08);
  ExpectText(32, 13, "IP/HTTP: telnet.owl.example", 0x08);
  EXPECT_EQ(pane_->Lines().size(), 24u);
  pane_->Keys({"Enter"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectClosingScreen();
  ExpectGivenBack();
  EXPECT_EQ(File(),
            "he/she/it wants to apply as Distro.\r\nBoardname: Night Owl\r\n"
            "Line x (analog): +49 30 1234\r\nLine x (isdn): +49 30 5678\r\n"
            "TelNet/WWW/FTP login Available\r\nIP/HTTP: telnet.owl.example\r\n");
  EXPECT_EQ(Stderr(), "");
  ExpectCleanOutput();
}

// Ctrl-Z gives the terminal back as an exit does; a SIGCONT while in the
// background leaves it alone; fg takes it again and the run goes on.
TEST_P(TerminalKeys, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
  StartJob(GetParam());
  Drive({"?member apply", "C-z", "?Stopped"});
  EXPECT_EQ(pane_->Format("#{cursor_flag}"), "1");
  EXPECT_EQ(pane_->Format("#{alternate_on}"), "0");
  EXPECT_EQ(pane_->Format("#{keypad_cursor_flag}"), "0");
  EXPECT_EQ(pane_->Format("#{keypad_flag}"), "0");
  if (!entry_.Has("smcup")) {
    // The form stays on the screen, the shell's lines come below it.
    std::vector<std::string> lines = pane_->Lines();
    auto stopped = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("Stopped") != std::string::npos;
    });
    EXPECT_GE(stopped - lines.begin(), 18) << pane_->Screen();
  }
  // The shell keeps no count of a SIGCONT it did not send by bg or fg: the
  // process's own state says that it runs on (sleeping, or running between
  // two frames of the shimmer), not stopped again.
  pane_->Run(
      "clear; kill -CONT %1; sleep 0.5; stty -g > .stty-stopped; "
      "ps -o stat= -p $(pgrep -P $$ -x quendal) > .jobs");
  ASSERT_TRUE(pane_->WaitUntil([&] { return e2e::Read(directory_ / ".jobs").size() > 0; }));
  const std::string state = e2e::Read(directory_ / ".jobs");
  EXPECT_TRUE(state[0] == 'S' || state[0] == 'R') << state;
  EXPECT_EQ(e2e::Read(directory_ / ".stty-stopped"), e2e::Read(directory_ / ".stty-before"));
  EXPECT_EQ(pane_->Format("#{cursor_flag}"), "1");
  EXPECT_EQ(pane_->Format("#{alternate_on}"), "0");
  EXPECT_EQ(pane_->Screen().find("┌"), std::string::npos) << pane_->Screen();

  pane_->Run("fg");
  ASSERT_TRUE(pane_->WaitUntil([&] {
    std::vector<std::string> lines = pane_->Lines();
    return lines.size() > 17 && lines[17] == std::string(25, ' ') + "└────────────────┘";
  })) << pane_->Screen();
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  EXPECT_EQ(pane_->Format("#{alternate_on}"), AlternateShown());
  EXPECT_EQ(pane_->Format("#{cursor_flag}"), CursorShown());
  ExpectBoxAsPictured();
  Drive({"Down", "?distro apply", "Escape"});
  EXPECT_TRUE(pane_->WaitFor("Jane Doe @ 2:240/1000.1"));
  EXPECT_EQ(EndJob(), 0);
  ExpectGivenBack();
  ExpectCleanOutput();
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, TerminalKeys, ::testing::ValuesIn(kEntries),
                         [](const auto& info) { return TestName(info.param); });

}  // namespace
