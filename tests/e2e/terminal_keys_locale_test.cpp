// The terminal's own keys and its encoding, against the built program: the
// control keys a terminal acts on by itself reach the forms as the PC's
// characters, which they ignore, and the locale variables alone say whether
// the terminal takes UTF-8.
#include <ostream>

#include "fixture.h"

namespace {

using e2e::EndToEnd;

// The terminal's control keys as stty -a lists them, but the interrupt
// (Ctrl-C) and suspend (Ctrl-Z) keys, which stay, and the line editor's own
// keys: quit Ctrl-\, kill Ctrl-U, start Ctrl-Q, reprint Ctrl-R, word-erase
// Ctrl-W, literal-next Ctrl-V, discard Ctrl-O, delayed suspend Ctrl-Y.
const std::string kControlKeys = "1c 15 11 12 17 16 0f 19";

struct Run {
  const char* name;
  std::vector<std::string> steps;  // as Drive takes them; "^" sends the control keys
  std::string file;
};

std::ostream& operator<<(std::ostream& out, const Run& run) {
  return out << run.name;
}

class ControlKeys : public EndToEnd, public ::testing::WithParamInterface<Run> {};

TEST_P(ControlKeys, AreIgnoredAtEveryScreen) {
  Start();
  for (const std::string& step : GetParam().steps) {
    if (step == "^") {
      pane_->SendHex(kControlKeys);
    } else {
      Drive({step});
      if (HasFatalFailure()) return;
    }
  }
  ASSERT_TRUE(pane_->WaitFor("Please send QUENDAL.TXT"));
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_EQ(File(), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, ControlKeys,
    ::testing::Values(
        Run{"MemberApplication",
            {"?member apply", "^", "Enter", "?Handle:", "=No", "^", "=mad", "Enter", "?coder", "^",
             "Enter", "?(asm)", "^", "Enter", "?How to reach", "=half", "^", "=way", "Enter"},
            "Nomad wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to code in:\r\n"
            "(assembler)\r\nhe/she/it is reachable on:halfway\r\n"},
        Run{"DistroApplication",
            {"?member apply",
             "Down",
             "?distro apply",
             "^",
             "Enter",
             "?(distro)",
             "^",
             "Enter",
             "?Board Name:",
             "=O",
             "^",
             "=wl",
             "Enter",
             "?(analog):",
             "=1",
             "Enter",
             "?(isdn):",
             "=2",
             "Enter",
             "?[Y/N]",
             "^",
             "n"},
            "he/she/it wants to apply as Distro.\r\nBoardname: Owl\r\nLine x (analog): 1\r\n"
            "Line x (isdn): 2\r\nSorry, no TelNet/WWW/FTP\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Locale {
  const char* name;
  std::string environment;
  bool utf8;
};

std::ostream& operator<<(std::ostream& out, const Locale& locale) {
  return out << locale.name;
}

class Encoding : public EndToEnd, public ::testing::WithParamInterface<Locale> {};

TEST_P(Encoding, FollowsTheLocaleVariables) {
  const Locale& locale = GetParam();
  Start(80, 25, locale.environment);
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  const std::vector<std::string> lines = pane_->Lines();
  ASSERT_GE(lines.size(), 15u);
  const std::string box = locale.utf8 ? "┌────────────────┐" : "+----------------+";
  EXPECT_EQ(lines[13], std::string(25, ' ') + box);
  EXPECT_EQ(Output().find("┌") != std::string::npos, locale.utf8);
  Drive({"Enter", "?Handle:", "=Nomadé", "Enter", "?coder", "Escape"});
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_EQ(File(),
            locale.utf8 ? "Nomad\x82 wants to apply as:\r\n" : "Nomad wants to apply as:\r\n");
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Encoding,
                         ::testing::Values(
                             // No locale at all can be loaded from an empty LOCPATH: as over ssh,
                             // where the client's LANG names a locale the server does not have.
                             Locale{"NotInstalledLang", "LANG=en_US.UTF-8 LOCPATH=/nonexistent",
                                    true},
                             Locale{"LcAll", "LC_ALL=C.UTF-8 LANG=C", true},
                             Locale{"LcCtypeOverLang", "LC_CTYPE=de_DE.utf8 LANG=C", true},
                             Locale{"PlainC", "LANG=C", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
