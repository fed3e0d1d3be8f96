// Hostile input at the terminal: raw bytes and arbitrary UTF-8 typed into
// the line editor, signals at every step, and storms of resizes. The
// terminal is only ever sent what the renderer makes, comes back as it was,
// and the file holds exactly what was answered.
#include <signal.h>

#include <chrono>
#include <ostream>

#include "fixture.h"

namespace {

using e2e::EndToEnd;
using e2e::Shell;

// Why the bytes a terminal was sent are not all well-formed escape sequences,
// the few control characters a renderer uses, and printable UTF-8; "" if
// they are.
std::string RawOutputProblem(const std::string& output) {
  // Each branch moves at past one whole unit, an escape sequence, a control or a character, so the
  // next round starts on a first byte. The first unit that breaks a rule ends the walk.
  for (size_t at = 0; at < output.size();) {
    unsigned char byte = output[at];
    if (byte == 0x1B) {
      if (at + 1 >= output.size()) return "a lone Esc at the end";
      unsigned char kind = output[at + 1];
      if (kind == '[') {
        // Bytes 0x20 to 0x3F are parameters and intermediates, and one byte from 0x40 to 0x7E must
        // close the sequence. For Esc[1;31m at 0, end runs from 2 to the m at 6, and at becomes 7.
        size_t end = at + 2;
        while (end < output.size() && output[end] >= 0x20 && output[end] <= 0x3F) ++end;
        if (end >= output.size() || output[end] < 0x40 || output[end] > 0x7E) {
          return "a broken control sequence at " + std::to_string(at);
        }
        at = end + 1;
      } else if (kind == '(' || kind == ')') {
        // Three bytes choose a character set: Esc, the parenthesis and the character naming the
        // set.
        at += 3;
      } else if (std::string("78=>ME").find(static_cast<char>(kind)) != std::string::npos) {
        at += 2;
      } else {
        return "an unknown escape at " + std::to_string(at);
      }
    } else if (byte < 0x20 || byte == 0x7F) {
      // Carriage return, line feed, backspace and the two character set shifts pass. A tab, a bell
      // or a NUL is reported.
      if (std::string("\r\n\b\x0e\x0f").find(static_cast<char>(byte)) == std::string::npos) {
        return "a raw control character " + std::to_string(byte) + " at " + std::to_string(at);
      }
      ++at;
    } else if (byte < 0x80) {
      ++at;
    } else {
      // The lead byte gives the length: 0xE2 means 3. A continuation byte out of place (0x80 to
      // 0xBF) and the overlong leads 0xC0 and 0xC1 give 0.
      int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
      // The size check also keeps the reads of output[at + i] below within the string.
      if (length == 0 || at + length > output.size()) return "a raw byte " + std::to_string(byte);
      for (int i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(output[at + i]) & 0xC0) != 0x80) {
          return "broken UTF-8 at " + std::to_string(at);
        }
      }
      // C2 80 to C2 9F are well-formed UTF-8 but encode the controls U+0080 to U+009F. U+009B, for
      // one, can open a control sequence just as Esc [ does.
      if (byte == 0xC2 && static_cast<unsigned char>(output[at + 1]) < 0xA0) {
        return "a C1 control at " + std::to_string(at);
      }
      at += length;
    }
  }
  return "";
}

TEST_F(EndToEnd, RawBytesAndArbitraryUtf8InTheLineEditorNeverReachTheTerminalRaw) {
  Start();
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  pane_->Keys({"Enter"});
  ASSERT_TRUE(pane_->WaitFor("Handle:"));
  // Every byte but the terminal's two signal keys (Ctrl-C, Ctrl-Z) and Enter.
  std::string hex;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == 0x03 || byte == 0x1A || byte == 0x0D || byte == 0x0A) continue;
    char code[4];
    snprintf(code, sizeof code, "%02x ", byte);
    hex += code;
  }
  pane_->SendHex(hex);
  pane_->Type("é€Жあ😀\u200b\u202e tail");
  // The raw bytes open strings (DCS, OSC) that swallow what follows until
  // their end or a pause: Enter goes once all that was typed is taken.
  ASSERT_TRUE(pane_->WaitFor(" tail", std::chrono::seconds(10)));
  pane_->Keys({"Enter"});
  ASSERT_TRUE(pane_->WaitFor("coder"));
  pane_->Keys({"Escape"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored();
  EXPECT_EQ(RawOutputProblem(Output()), "");
  // What the record holds: printable code page 437 bytes only, up to the limit.
  std::string file = File();
  ASSERT_GT(file.size(), 2u);
  std::string handle = file.substr(0, file.find(" wants to apply as:\r\n"));
  EXPECT_LE(handle.size(), 126u);
  for (unsigned char byte : handle) EXPECT_GE(byte, 32) << file;
}

// Where a run is stopped, and the lines that must be in the file by then.
struct Stop {
  // Ends the test's name, after "At", so it must be unique among the stops and hold only letters,
  // digits or underscores.
  const char* name;
  std::vector<std::string> steps;  // "?text" waits for text, "=text" types it, else keys
  std::string file;
};

// gtest prints a failing test's parameter through this, so a report shows the stop's name and not
// the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Stop& stop) {
  return out << stop.name;
}

// The stops below cut these lists by number of steps, so a step added or removed here shifts each
// later cut. The first 4 steps end with Nomad typed but not entered, the first 6 at the role
// chooser.
const std::vector<std::string> kToContact = {"?member apply", "Enter",         "?Handle:", "=Nomad",
                                             "Enter",         "?coder",        "Enter",    "?(asm)",
                                             "Enter",         "?How to reach", "=half"};
const std::vector<std::string> kToLogin = {
    "?member apply", "Down", "?distro apply", "Enter",      "?(distro)", "Enter",
    "?Board Name:",  "=Owl", "Enter",         "?(analog):", "=1",        "Enter",
    "?(isdn):",      "=2",   "Enter",         "?[Y/N]"};

// count must not exceed steps.size(), or the range runs past the end.
std::vector<std::string> Prefix(const std::vector<std::string>& steps, size_t count) {
  return std::vector<std::string>(steps.begin(), steps.begin() + count);
}

// EndToEnd is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class StoppedBy : public EndToEnd, public ::testing::WithParamInterface<std::tuple<int, Stop>> {};

TEST_P(StoppedBy, EveryStepLeavesTheTerminalRestoredAndTheAnswersGiven) {
  auto [signal, stop] = GetParam();
  Start();
  Drive(stop.steps);
  // The stop comes once what was typed last shows (a step that waits for
  // a screen has seen the keys before it taken).
  ASSERT_TRUE(WaitForTheTypedText(stop.steps));
  if (signal == SIGINT) {
    pane_->Keys({"C-c"});
  } else {
    Shell("pkill -" + std::to_string(signal) + " -P " + pane_->Format("#{pane_pid}") +
          " -x quendal");
  }
  EXPECT_EQ(ExitCode(), signal == SIGINT ? 255 : 128 + signal);
  ExpectTerminalRestored();
  EXPECT_EQ(File(), stop.file);
}

// The "half" typed at the contact question is not here, because it was never entered.
const std::string kMember4 =
    "Nomad wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to code in:\r\n(assembler)\r\n";
const std::string kDistro4 =
    "he/she/it wants to apply as Distro.\r\nBoardname: Owl\r\nLine x (analog): 1\r\n"
    "Line x (isdn): 2\r\n";

// Three signals at nine stops make 27 tests. Each expected file holds the answers entered so far,
// not the text still being typed. File() also gives "" when there is no file, so an empty
// expectation covers both cases.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, StoppedBy,
    ::testing::Combine(
        ::testing::Values(SIGINT, SIGTERM, SIGHUP),
        ::testing::Values(
            Stop{"MainMenu", {"?member apply"}, ""}, Stop{"Handle", Prefix(kToContact, 4), ""},
            Stop{"Role", Prefix(kToContact, 6), "Nomad wants to apply as:\r\n"},
            Stop{"Speciality", Prefix(kToContact, 8), "Nomad wants to apply as:\r\n!Coder!\r\n"},
            Stop{"Contact", kToContact, kMember4}, Stop{"Kind", Prefix(kToLogin, 5), ""},
            Stop{"BoardName", Prefix(kToLogin, 8), "he/she/it wants to apply as Distro.\r\n"},
            Stop{"Lines", Prefix(kToLogin, 11),
                 "he/she/it wants to apply as Distro.\r\nBoardname: Owl\r\n"},
            Stop{"Login", kToLogin, kDistro4})),
    [](const auto& info) {
      // Gives names such as SigtermAtContact.
      int signal = std::get<0>(info.param);
      return std::string(signal == SIGINT    ? "CtrlC"
                         : signal == SIGTERM ? "Sigterm"
                                             : "Sighup") +
             "At" + std::get<1>(info.param).name;
    });

// The signal is sent from outside, so the crash comes while the program waits at the menu with its
// terminal modes set.
TEST_F(EndToEnd, ACrashStillGivesTheTerminalBack) {
  Start();
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  Shell("pkill -SEGV -P " + pane_->Format("#{pane_pid}") + " -x quendal");
  EXPECT_EQ(ExitCode(), 128 + SIGSEGV);
  ExpectTerminalRestored();
}

TEST_F(EndToEnd, AStormOfResizesWhileAnAnswerIsTypedLosesNothing) {
  Start(90, 30);
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  pane_->Keys({"Enter"});
  ASSERT_TRUE(pane_->WaitFor("Handle:"));
  std::string pid = Shell("pgrep -P " + pane_->Format("#{pane_pid}") + " -x quendal");
  for (int round = 0; round < 40; ++round) {
    // Widths run from 80 to 99 and heights from 25 to 31, so the pane is never smaller than 80x25.
    // The two cycles differ in length, which varies the pairs.
    pane_->Resize(80 + round % 20, 25 + round % 7);
    Shell("kill -WINCH " + pid);
    // One letter a round: rounds 0 to 25 type a to z, and 26 to 39 type a to n. A lost, doubled or
    // swapped letter shows in the 40 expected below.
    pane_->Type(std::string(1, static_cast<char>('a' + round % 26)));
  }
  pane_->Resize(80, 25);
  ASSERT_TRUE(pane_->WaitFor("Handle: abcdefghijklmnopqrstuvwxyzabcdefghijklmn"));
  pane_->Keys({"Enter"});
  ASSERT_TRUE(pane_->WaitFor("coder"));
  pane_->Keys({"Escape"});
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored();
  EXPECT_EQ(File(), "abcdefghijklmnopqrstuvwxyzabcdefghijklmn wants to apply as:\r\n");
}

}  // namespace
