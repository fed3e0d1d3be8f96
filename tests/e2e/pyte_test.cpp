// A second terminal emulator: the program in a pseudo-terminal whose screen
// is kept by pyte, so that what it sends is read by a parser other than
// tmux's. The menu, both forms and the closing screen, cell for cell where
// the pictures are fixed, in the colours the terminal type can show.
#include <cctype>
#include <map>
#include <ostream>
#include <sstream>

#include "cells.h"
#include "fixture.h"

namespace {

using e2e::Cells;
using e2e::Colour;
using e2e::Depth;
using e2e::Joined;

// One terminal to run both applications on. entry is passed as TERM and also names the entry that
// the expected colours are worked out from, so the program and the checks go by the same
// description.
struct Case {
  const char* name;
  const char* entry;
  const char* colorterm;  // "" unset
  int rows;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.name;
}

// Each row runs both tests below, 14 in all. The names use underscores because gtest takes no
// hyphen in a test name.
const Case kCases[] = {
    {"xterm_256color", "xterm-256color", "", 25},
    {"xterm_256color_Truecolor", "xterm-256color", "truecolor", 25},
    {"xterm_80x24", "xterm", "", 24},                // 8 colours, the common window size
    {"xterm_direct", "xterm-direct", "", 25},        // colours in the colon form
    {"screen_256color", "screen-256color", "", 25},  // a clear paints no background
    {"linux", "linux", "", 25},                      // no alternate screen
    {"vt100_80x24", "vt100", "", 24},                // no colours, padding in its strings
};

// What one run gave. Both maps are keyed by the name in a "!name" step, and the driver adds a
// screen called "end" for what is left after the program.
struct Screens {
  std::map<std::string, Cells> screens;
  std::map<std::string, bool> cursorHidden;
  std::string log;  // anything the driver said besides screens
  // Stays -1 if the driver never printed an exit line.
  int exitCode = -1;
};

// Declared here because Drive, inside the class, calls it before its definition.
Colour ParseColour(const std::string& text);

// Only the scratch directory and the file readers of EndToEnd are used. Start is never called, so
// pane_ stays null, and helpers that go through it, such as ExitCode, must not be called here.
class PyteScreen : public e2e::EndToEnd, public ::testing::WithParamInterface<Case> {
 protected:
  // The base goes first because it makes directory_. A fatal failure in it returns only from the
  // base's own SetUp, so it has to be asked for before going on.
  void SetUp() override {
    EndToEnd::SetUp();
    if (HasFatalFailure()) return;
    std::string missing = e2e::MissingPythonModule("pyte");
    if (missing.empty()) missing = e2e::MissingEntry(GetParam().entry);
    if (!missing.empty()) FAIL() << missing;
    entry_ = e2e::ReadEntry(GetParam().entry);
    depth_ = e2e::DepthFor(entry_, GetParam().colorterm, false);
  }

  // Runs the program through steps (see pyte_run.py); the screens it printed.
  Screens Drive(const std::vector<std::string>& steps) {
    // The driver reads one step a line from standard input, so a step cannot hold a line break.
    // The file is closed before the shell starts, so that all of it is on disk.
    std::ofstream file(directory_ / ".steps");
    for (const std::string& step : steps) file << step << "\n";
    file.close();
    // An empty value leaves the variable out altogether instead of setting it to nothing.
    std::string colorterm =
        *GetParam().colorterm ? std::string("COLORTERM=") + GetParam().colorterm : "";
    // env -i keeps the caller's own terminal variables from changing the result. The cd puts
    // QUENDAL.TXT and .output where File() and Output() look for them, and 2>&1 brings the
    // driver's errors into the log.
    std::string output = e2e::Shell(
        "cd " + e2e::Quoted(directory_.string()) +
        " && env -i PATH=/usr/bin:/bin HOME=/tmp LANG=C.UTF-8 TERM=" + GetParam().entry + " " +
        colorterm + " /usr/bin/python3 " + QUENDAL_SOURCE_DIR "/tests/e2e/pyte_run.py " +
        e2e::Quoted(QUENDAL_BINARY) + " 80 " + std::to_string(GetParam().rows) + " .output" +
        (entry_.Has("bce") ? " bce" : "") + " < .steps 2>&1");
    Screens run;
    std::istringstream lines(output);
    // The screen that cell lines go to, null until the first screen line. A std::map does not move
    // its elements, so the pointer holds while other screens are added.
    Cells* cells = nullptr;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string word;
      fields >> word;
      if (word == "screen") {
        std::string name;
        int hidden = 0;
        fields >> name >> hidden;
        cells = &run.screens[name];
        *cells = Cells(GetParam().rows, std::vector<e2e::Cell>(80));
        run.cursorHidden[name] = hidden == 1;
      } else if (word == "exit") {
        fields >> run.exitCode;
      } else if (cells != nullptr && !word.empty() && std::isdigit(word[0])) {
        // A cell line is row, column, foreground, background, flags and glyph, with row and column
        // counted from 1. "12 2 ansi:7 ansi:0 b H" puts a bold H at (*cells)[11][1].
        int row = std::stoi(word), column;
        std::string foreground, background, flags;
        fields >> column >> foreground >> background >> flags;
        e2e::Cell& cell = (*cells)[row - 1][column - 1];
        cell.known = true;
        cell.foreground = ParseColour(foreground);
        cell.background = ParseColour(background);
        cell.bold = flags.find('b') != std::string::npos;
        cell.reverse = flags.find('r') != std::string::npos;
        std::string rest;
        // getline and not >>, because the glyph may itself be a blank. rest still starts with the
        // separating blank, which substr(1) drops; with nothing after it the cell is a blank.
        std::getline(fields, rest);
        cell.glyph = rest.size() > 1 ? rest.substr(1) : " ";
      } else {
        // Whatever is no screen, exit or cell line is kept, a Python traceback for instance, and
        // the checks print it when they fail.
        run.log += line + "\n";
      }
    }
    return run;
  }

  // pyte shows no dim text, so the depth is judged without it.
  void ExpectText(const Cells& cells, int column, int row, const std::string& text,
                  uint8_t attribute) {
    std::vector<std::string> problems =
        e2e::TextProblems(cells, column, row, text, attribute, depth_, false);
    EXPECT_TRUE(problems.empty()) << "'" << text << "' in " << DepthName(depth_) << ":"
                                  << Joined(problems);
  }

  void ExpectArt(const std::vector<std::string>& problems, const char* what) {
    EXPECT_TRUE(problems.empty()) << what << " in " << DepthName(depth_) << ":" << Joined(problems);
  }

  // Rows 1-4 as the PC shows them and nothing else, the cursor shown.
  void ExpectClosingScreen(const Screens& run) {
    // Must stop the check here, since at("end") below would throw without that screen.
    ASSERT_EQ(run.screens.count("end"), 1u) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log;
    const Cells& cells = run.screens.at("end");
    ExpectText(cells, 1, 1, "Please send QUENDAL.TXT to the group at one of the addresses below.",
               0x07);
    ExpectText(cells, 1, 3, "     applications@quendal.example", 0x0F);
    ExpectText(cells, 1, 4, "     Jane Doe @ 2:240/1000.1", 0x0F);
    std::string elsewhere;
    // A sample of rows that must be blank: the gap in the text, the rows just under it, some where
    // the menu and forms were drawn, and the last, which is 24 or 25 by the case.
    for (int row : {2, 5, 6, 10, 14, 18, GetParam().rows}) {
      for (const e2e::Cell& cell : cells[row - 1]) elsewhere += cell.glyph;
    }
    EXPECT_EQ(elsewhere.find_first_not_of(' '), std::string::npos) << elsewhere;
    EXPECT_FALSE(run.cursorHidden.at("end"));
    EXPECT_EQ(e2e::RawOutputProblem(Output(), entry_), "");
  }

  // A terminal whose entry has no civis cannot hide its cursor, so there it is expected to be
  // shown. Words instead of a bool make a failure readable.
  const char* CanHide() const { return entry_.Has("civis") ? "hidden" : "shown"; }

  e2e::Entry entry_;
  Depth depth_ = Depth::Monochrome;
};

Colour ParseColour(const std::string& text) {
  // "ansi:12" gives index 12, and "rgb:ff8000" is read as hex into one number, 0xff8000. Any other
  // text gives a default Colour.
  if (text.rfind("ansi:", 0) == 0) return {Colour::Ansi, std::stoi(text.substr(5))};
  if (text.rfind("rgb:", 0) == 0) return {Colour::Rgb, std::stoi(text.substr(4), nullptr, 16)};
  return {};
}

TEST_P(PyteScreen, TheMenuAndAMemberApplication) {
  // A "!name" step takes the picture, so a wait for the typed text comes before it: without
  // "?Handle: Nomad" the form could be caught half drawn.
  Screens run = Drive({"?member apply", "!menu", "Enter", "?Handle:", "=Nomad", "?Handle: Nomad",
                       "!handle", "Enter", "?coder", "Enter", "?(asm)", "!speciality", "Enter",
                       "?How to reach", "=bbs Owl", "?bbs):bbs Owl", "!contact", "Enter"});
  // Four named pictures and "end". This has to be an ASSERT: operator[] below would add an empty
  // screen for a missing name, and indexing its rows would run out of range.
  ASSERT_EQ(run.screens.size(), 5u) << run.log;

  const Cells& menu = run.screens["menu"];
  std::vector<std::string> box = e2e::MenuBoxProblems(menu, depth_, false);
  EXPECT_TRUE(box.empty()) << "menu box in " << DepthName(depth_) << ":" << Joined(box);
  ExpectArt(e2e::LogoProblems(menu, depth_, false), "logo");
  std::string option;
  // Indexes count from 0, so this is row 15, columns 27 to 42: the option's 12 characters with two
  // blanks on either side.
  for (int column = 26; column < 42; ++column) option += menu[14][column].glyph;
  EXPECT_EQ(option, "  member apply  ");
  EXPECT_EQ(run.cursorHidden["menu"] ? "hidden" : "shown", std::string(CanHide()));

  const Cells& handle = run.screens["handle"];
  ExpectArt(e2e::HeaderProblems(handle, depth_, false), "header");
  ExpectText(handle, 2, 12, "Handle: Nomad", 0x07);
  ExpectText(run.screens["speciality"], 6, 13, "[<]/[>] move cursor", 0x08);
  ExpectText(run.screens["speciality"], 16, 16, "[▲]/[▼] move cursor", 0x08);
  ExpectText(run.screens["contact"], 16, 16, "How to reach you (fido/email/bbs):", 0x08);
  // The question is 34 characters long and starts at column 16, so the answer follows at column 50
  // with no blank between, as in the wait for "bbs):bbs Owl".
  ExpectText(run.screens["contact"], 50, 16, "bbs Owl", 0x07);

  ExpectClosingScreen(run);
  EXPECT_EQ(File(),
            "Nomad wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to code in:\r\n"
            "(assembler)\r\nhe/she/it is reachable on:bbs Owl\r\n");
}

TEST_P(PyteScreen, ADistroApplication) {
  // No Enter follows "=y": the key alone answers the question, and the next wait is for the
  // address prompt.
  Screens run = Drive({"?member apply", "Down",         "?distro apply",
                       "Enter",         "?(distro)",    "!kind",
                       "Enter",         "?Board Name:", "=Owl",
                       "Enter",         "?(analog):",   "=1",
                       "Enter",         "?(isdn):",     "=2",
                       "Enter",         "?[Y/N]",       "=y",
                       "?IP/HTTP:",     "=owl.example", "?IP/HTTP: owl.example",
                       "!login",        "Enter"});
  // The pictures "kind" and "login", and "end".
  ASSERT_EQ(run.screens.size(), 3u) << run.log;

  const Cells& kind = run.screens["kind"];
  ExpectArt(e2e::HeaderProblems(kind, depth_, false), "header");
  ExpectText(kind, 3, 16, "[▲]/[▼] move cursor", 0x08);
  const Cells& login = run.screens["login"];
  // The screen and the file word this differently: "Board Name:Owl" here, "Boardname: Owl" in the
  // record below.
  ExpectText(login, 15, 10, "Board Name:Owl", 0x08);
  ExpectText(login, 15, 11, "Line x (analog): 1", 0x08);
  ExpectText(login, 15, 12, "Line x (isdn): 2", 0x08);
  ExpectText(login, 2, 13, "TelNet/WWW/FTP Login? [Y/N] ", 0x08);
  ExpectText(login, 32, 13, "IP/HTTP: owl.example", 0x08);

  ExpectClosingScreen(run);
  EXPECT_EQ(File(),
            "he/she/it wants to apply as Distro.\r\nBoardname: Owl\r\nLine x (analog): 1\r\n"
            "Line x (isdn): 2\r\nTelNet/WWW/FTP login Available\r\nIP/HTTP: owl.example\r\n");
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, PyteScreen, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
