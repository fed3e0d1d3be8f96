// The built program in a real terminal: what the screen shows, the file it
// leaves, its exit code, and the terminal given back as it was.
#include "fixture.h"

namespace {

using e2e::EndToEnd;
using e2e::Quoted;
using e2e::Read;
using e2e::Shell;

// Every test here keeps one order: Start, a wait for text, keys, then ExitCode(), which waits for
// the run's end. Only after that are the file and the restored terminal modes worth reading.
TEST_F(EndToEnd, MenuShowsThePictureAndEscGivesTheClosingScreen) {
  Start();
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  std::vector<std::string> lines = pane_->Lines();
  // Rows count from 0, so 18 rows are the least that make lines[17] below valid.
  ASSERT_GE(lines.size(), 18u);
  EXPECT_NE(lines[1].find("█████"), std::string::npos);
  EXPECT_EQ(lines[13], std::string(25, ' ') + "┌────────────────┐");
  // The legend ends where the box begins: 10 spaces and 15 columns of text make 25, the indent of
  // the corners. The next row does the same with 18 + 7.
  EXPECT_EQ(lines[14], std::string(10, ' ') + "[▲]/[▼] move   │  member apply  │");
  EXPECT_EQ(lines[15], std::string(18, ' ') + "cursor │                │");
  EXPECT_EQ(lines[17], std::string(25, ' ') + "└────────────────┘");
  // The cursor is hidden and the alternate screen is on; ExpectTerminalRestored() wants both the
  // other way round after the run.
  EXPECT_EQ(pane_->Format("#{cursor_flag}"), "0");
  EXPECT_EQ(pane_->Format("#{alternate_on}"), "1");
  // Colours: the logo's light cyan and the legend's dark grey, on black.
  std::string coloured = pane_->Screen(true);
  // These are the nearest entries of the 256-colour palette: 87 is 16 + 36*1 + 6*5 + 5, or
  // #5FFFFF, and 240 is the grey #585858. Black is 16 because a theme may redefine colours 0 to
  // 15.
  EXPECT_NE(coloured.find("\x1b[38;5;87m"), std::string::npos);   // #55FFFF
  EXPECT_NE(coloured.find("\x1b[38;5;240m"), std::string::npos);  // #555555
  EXPECT_NE(coloured.find("48;5;16m"), std::string::npos);        // black, never the theme's

  pane_->Keys({"Escape"});
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_TRUE(pane_->WaitFor("applications@quendal.example"));
  lines = pane_->Lines();
  ExpectClosingLinesAtTheTop(lines);  // the prompt comes back below
  ExpectTerminalRestored();
  // File() gives an empty string for a missing file too, so its existence needs a check of its
  // own.
  EXPECT_TRUE(std::filesystem::exists(directory_ / "QUENDAL.TXT"));
  EXPECT_EQ(File(), "");
}

TEST_F(EndToEnd, ExitOptionEndsTheRunAndKeepsTheStoredFile) {
  // The trailing 0x1A is the DOS end-of-file mark. The run drops it even though nothing is added,
  // so the text before it is all that stays.
  std::ofstream(directory_ / "QUENDAL.TXT") << "stored\r\n\x1a";
  Start(100, 40);
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  pane_->Keys({"Down", "Down", "Down"});
  ASSERT_TRUE(pane_->WaitFor("exit"));
  pane_->Keys({"Enter"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored();
  EXPECT_EQ(File(), "stored\r\n");
}

TEST_F(EndToEnd, KeypadDigitsMoveTheOption) {
  Start();
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  pane_->Keys({"2"});
  ASSERT_TRUE(pane_->WaitFor("distro apply"));
  pane_->Keys({"8"});
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  pane_->Keys({"C-c"});
  // 255 is the program's own exit code. Had SIGINT killed it, the shell would report 128 + 2 =
  // 130.
  EXPECT_EQ(ExitCode(), 255);
}

TEST_F(EndToEnd, CtrlCEndsWith255AndRestoresTheTerminal) {
  Start();
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  pane_->Keys({"C-c"});
  EXPECT_EQ(ExitCode(), 255);
  ExpectTerminalRestored();
  EXPECT_EQ(File(), "");
}

TEST_F(EndToEnd, SigtermRestoresTheTerminal) {
  Start();
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  // pane_pid is the .wrap shell. Each step below it is an exec, so the program is its direct
  // child, and -P keeps the signal away from other tests' runs.
  Shell("pkill -TERM -P " + pane_->Format("#{pane_pid}") + " -x quendal");
  EXPECT_EQ(ExitCode(), 128 + 15);
  ExpectTerminalRestored();
}

TEST_F(EndToEnd, ATooSmallTerminalIsToldSoAndNothingIsTouched) {
  // Each size misses the limit by one in a single direction, so that width and height are both
  // shown to be checked.
  for (auto [width, height] : {std::pair{79, 25}, std::pair{80, 23}}) {
    Start(width, height);
    EXPECT_EQ(ExitCode(), 1);
    EXPECT_NE(Stderr().find("is " + std::to_string(width) + " x " + std::to_string(height) +
                            "; it needs at least 80 x 24"),
              std::string::npos)
        << Stderr();
    EXPECT_FALSE(std::filesystem::exists(directory_ / "QUENDAL.TXT"));
    ExpectTerminalRestored();
  }
}

TEST_F(EndToEnd, WithoutATerminalItSaysSo) {
  int status = 0;
  // setsid puts the run in a session without a controlling terminal, so /dev/tty cannot stand in
  // for the redirected streams. With -w it waits and passes on the exit code, which echo prints
  // for Shell to return.
  std::string command = "cd " + Quoted(directory_.string()) + " && setsid -w " +
                        Quoted(QUENDAL_BINARY) + " < /dev/null > out 2> err; echo $?";
  std::string code = Shell(command, &status);
  EXPECT_EQ(code, "1\n");
  EXPECT_NE(Read(directory_ / "err").find("no terminal"), std::string::npos);
  EXPECT_EQ(Read(directory_ / "out"), "");
  EXPECT_FALSE(std::filesystem::exists(directory_ / "QUENDAL.TXT"));
}

// Every other run here sends standard output to a file and still shows its
// forms; this one has it on the terminal, where the report must come after
// the terminal is given back.
TEST_F(EndToEnd, AFileFailureReportsOnTheTerminalOnceItIsBack) {
  // A directory cannot be opened for writing, not even by root, so this fails whoever runs the
  // tests.
  std::filesystem::create_directory(directory_ / "QUENDAL.TXT");
  // The inner redirection overrides the .stdout file that Start sets up for the whole command.
  Start(80, 25, "", "\"$QUENDAL\" > /dev/tty");
  EXPECT_EQ(ExitCode(), 5);
  EXPECT_TRUE(pane_->WaitFor("Runtime error 005 at OpenApplicationFile."));
  ExpectTerminalRestored();
}

TEST_F(EndToEnd, WithoutColoursOnlyTheCurrentOptionShows) {
  Start(80, 25, "NO_COLOR=1");
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  pane_->Keys({"Down"});
  ASSERT_TRUE(pane_->WaitFor("distro apply"));
  std::string screen = pane_->Screen(true);
  EXPECT_EQ(screen.find("38;5"), std::string::npos);
  // Without colours nothing would set the chosen option apart from its neighbours, so the one just
  // left must be gone from the screen.
  EXPECT_EQ(pane_->Screen().find("member apply"), std::string::npos);
  pane_->Keys({"Escape"});
  EXPECT_EQ(ExitCode(), 0);
}

TEST_F(EndToEnd, WhileTooSmallOneLineSaysHowLargeAndTypingGoesOn) {
  Start(100, 30);
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  pane_->Keys({"Enter"});
  ASSERT_TRUE(pane_->WaitFor("Handle:"));
  pane_->Resize(60, 20);
  // The resize takes effect some time after the call; the row count shows when it has.
  ASSERT_TRUE(pane_->WaitUntil([&] { return pane_->Lines().size() == 20; }));
  ASSERT_TRUE(pane_->WaitFor("Make the terminal at least 80 x 24"));
  pane_->Type("Nomad");
  std::vector<std::string> lines = pane_->Lines();
  for (size_t row = 0; row < lines.size(); ++row) {
    // The line is centred: it has 34 characters, so (60 - 34) / 2 = 13 columns stand before it,
    // and (20 - 1) / 2 gives row 9. All other rows are blank, the typed handle included.
    EXPECT_EQ(lines[row],
              row == 9 ? std::string(13, ' ') + "Make the terminal at least 80 x 24" : "")
        << row;
  }
  pane_->Resize(30, 10);  // narrower than the line: it is cut
  ASSERT_TRUE(pane_->WaitFor("Make the terminal at least 80"));
  pane_->Resize(80, 25);
  // The name typed while the form was hidden must now show in it.
  ASSERT_TRUE(pane_->WaitFor("Handle: Nomad"));
  pane_->Keys({"Enter"});
  ASSERT_TRUE(pane_->WaitFor("coder"));
  pane_->Keys({"Escape"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored();
  EXPECT_EQ(File(), "Nomad wants to apply as:\r\n");
}

TEST_F(EndToEnd, AResizedTerminalIsRepaintedWhole) {
  Start(100, 30);
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  pane_->Resize(60, 20);
  ASSERT_TRUE(pane_->WaitFor("Make the terminal"));
  pane_->Resize(80, 25);
  // The new size and the repaint arrive separately, so both are awaited together. The size is
  // tested first, which keeps lines[17] in range.
  ASSERT_TRUE(pane_->WaitUntil([&] {
    auto lines = pane_->Lines();
    return lines.size() == 25 && lines[17] == std::string(25, ' ') + "└────────────────┘";
  }));
  pane_->Keys({"Escape"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored();
}

TEST_F(EndToEnd, WithoutAUnicodeLocaleLinesAndBlocksArePlainAscii) {
  // LC_ALL overrides LANG and the other LC_ variables, so no setting of the machine can bring
  // UTF-8 back.
  Start(80, 25, "LANG=C LC_ALL=C");
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  std::vector<std::string> lines = pane_->Lines();
  EXPECT_EQ(lines[13], std::string(25, ' ') + "+----------------+");
  EXPECT_EQ(lines[14], std::string(10, ' ') + "[^]/[v] move   |  member apply  |");
  EXPECT_NE(lines[1].find("#####"), std::string::npos);
  pane_->Keys({"Escape"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored();
}

TEST_F(EndToEnd, ControlKeysReachTheLineEditorAsCharacters) {
  // Ctrl-S removes one (no flow control stops the terminal), Ctrl-Q and Ctrl-V
  // are ignored (no literal-next swallows the key after them), Ctrl-A clears,
  // Ctrl-F brings back the template.
  Start();
  // Ctrl-A drops "xyz", Ctrl-S makes "abcd" into "abc", and "e" gives "abce". The template is the
  // line entered before, "first", and Ctrl-F adds what lies past the fourth character, "t":
  // "abcet". Had Ctrl-V swallowed the "e", the result would be "abcst".
  Drive({"?member apply", "Enter", "?Handle:", "=first",      "Enter",
         "?coder",        "Enter", "?(asm)",   "Enter",       "?How to reach",
         "=xyz",          "C-a",   "=abcd",    "C-s",         "C-q",
         "C-v",           "=e",    "C-f",      "?bbs):abcet", "Enter"});
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_NE(File().find("he/she/it is reachable on:abcet\r\n"), std::string::npos) << File();
}

TEST_F(EndToEnd, AMemberApplicationLandsInTheFile) {
  Start();
  // A failed wait leaves Drive but not the test, so the checks below still run and may fail as a
  // consequence.
  Drive({"?member apply", "Enter", "?Handle:", "=Nomad é", "Enter", "?coder", "Right", "?artist",
         "Enter", "?(ansi)", "Down", "?(ascii)", "Up", "Enter",
         "?How to reach you (fido/email/bbs):", "=board Night Owl",
         "?(fido/email/bbs):board Night Owl"});
  // The terminal's own cursor stays hidden in the line editor too.
  EXPECT_EQ(pane_->Format("#{cursor_flag}"), "0");
  pane_->Keys({"Enter"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored();
  // The é typed as two UTF-8 bytes is stored as the single code page 437 byte 0x82.
  EXPECT_EQ(File(),
            "Nomad \x82 wants to apply as:\r\n!Artist!\r\nAnd he/she/it wants to paint in:\r\n"
            "(ansi)\r\nhe/she/it is reachable on:board Night Owl\r\n");
}

// The terminal program makes the file as other programs make theirs, with
// the mode the umask leaves (the door and the web server keep theirs from
// other users).
TEST_F(EndToEnd, ANewFileHasTheModeTheUmaskLeaves) {
  // A new file asks for 0666 and the umask takes bits away: 022 leaves 0644, 002 leaves 0664.
  for (const auto& [umask, mode] : {std::pair{"022", 0644}, std::pair{"002", 0664}}) {
    SCOPED_TRACE(umask);
    // The mode is set only when a file is made; one left by the first pass would keep 0644 in the
    // second.
    std::filesystem::remove(directory_ / "QUENDAL.TXT");
    Start(80, 25, "", std::string("umask ") + umask + "; exec \"$QUENDAL\"");
    Drive({"?member apply", "Escape"});
    ASSERT_EQ(ExitCode(), 0);
    const auto perms = std::filesystem::status(directory_ / "QUENDAL.TXT").permissions();
    EXPECT_EQ(static_cast<int>(perms), mode);
  }
}

TEST_F(EndToEnd, CtrlCWhileTheContactIsTypedKeepsTheAnswersGiven) {
  Start();
  // The wait for "bbs):half" makes sure the text is in the editor before Ctrl-C. It was never
  // entered, so the record stops at "(ppe)".
  Drive({"?member apply", "Enter", "?Handle:", "=Nomad", "Enter", "?coder", "Enter", "?(asm)",
         "Down", "Down", "Enter", "?How to reach you", "=half", "?bbs):half", "C-c"});
  EXPECT_EQ(ExitCode(), 255);
  ExpectTerminalRestored();
  EXPECT_TRUE(pane_->WaitFor("^C"));
  EXPECT_EQ(File(),
            "Nomad wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to code in:\r\n(ppe)\r\n");
}

TEST_F(EndToEnd, ADistroApplicationWithALoginLandsInTheFile) {
  Start();
  // At the login question "x" and Enter must count as no answer, or the IP/HTTP prompt would not
  // follow. A small "y" is enough, without Enter.
  Drive({"?member apply",
         "Down",
         "?distro apply",
         "Enter",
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
         "Enter",
         "y",
         "?IP/HTTP:",
         "=telnet.owl.example",
         "Enter"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored();
  EXPECT_EQ(File(),
            "he/she/it wants to apply as Distro.\r\nBoardname: Night Owl\r\n"
            "Line x (analog): +49 30 1234\r\nLine x (isdn): +49 30 5678\r\n"
            "TelNet/WWW/FTP login Available\r\nIP/HTTP: telnet.owl.example\r\n");
}

TEST_F(EndToEnd, AnHqApplicationWithoutALoginLandsInTheFile) {
  Start();
  // Enter on an empty line stores an empty answer, not the template. Escape ends the run at the
  // menu, but here the record must still get its closing line about the login.
  Drive({"?member apply", "Down", "?distro apply", "Enter", "?(distro)", "Down", "?(hq)", "Enter",
         "?Board Name:", "=Owl HQ", "Enter", "?Line x (analog):", "Enter",
         "?Line x (isdn):", "Enter", "?[Y/N]", "Escape", "N"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored();
  EXPECT_EQ(File(),
            "he/she/it wants to apply as HQ\r\nBoardname: Owl HQ\r\nLine x (analog): \r\n"
            "Line x (isdn): \r\nSorry, no TelNet/WWW/FTP\r\n");
}

}  // namespace
