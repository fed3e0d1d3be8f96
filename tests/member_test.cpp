// The member application: handle, role, speciality and contact.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "forms/main.h"
#include "record_check.h"
#include "support.h"

namespace {

using namespace std::string_literals;
using platform::kDown;
using platform::kEnter;
using platform::kEsc;
using platform::kRight;
using platform::ProcessResult;
using platform::TestDevice;
using testing_support::AttributeAt;
using testing_support::ExpectFinishedRun;
using testing_support::FrameAt;
using testing_support::ReadFile;
using testing_support::RunQuendal;
using testing_support::ScratchDirectory;
using testing_support::TextAt;
using testing_support::VisibleRow;

// From the main menu into the member application, then the handle.
TestDevice& StartMember(TestDevice& device, const std::string& handle) {
  // The first Enter takes the main menu entry that is selected at the start, so the script depends
  // on the member application being that entry.
  device.After(100).Press(kEnter).After(100).Type(handle).Press(kEnter);
  return device;
}

// Adds the presses to the script 100 ms apart and returns the device for chaining. With times 0 it
// adds nothing, which leaves a chooser on its first entry.
TestDevice& Repeat(TestDevice& device, platform::PcKey key, int times) {
  for (int i = 0; i < times; ++i) device.After(100).Press(key);
  return device;
}

// Goes through every pair of role and speciality. A pair's indexes are also its key counts: role 2
// with speciality 1 is two Rights and Enter, then one Down and Enter. The order of
// record_check::kRoles and its labels must therefore match the order on the screen.
TEST(MemberApplication, EveryRoleAndSpecialityGivesItsRecord) {
  const auto& roles = record_check::kRoles;
  for (int role = 0; role < 4; ++role) {
    for (int speciality = 0; speciality < static_cast<int>(roles[role].labels.size());
         ++speciality) {
      SCOPED_TRACE(roles[role].heading + " " + roles[role].labels[speciality]);
      ScratchDirectory scratch;
      // The file starts with a line of its own, so the comparison below also proves that a new
      // record is appended and the old text stays as it was.
      testing_support::WriteFile("QUENDAL.TXT", "earlier record\r\n");
      TestDevice device;
      StartMember(device, "Nomad");
      Repeat(device, kRight, role).After(100).Press(kEnter);
      Repeat(device, kDown, speciality).After(100).Press(kEnter);
      device.After(100).Type("board Night Owl").Press(kEnter);
      ExpectFinishedRun(RunQuendal(device), device);
      EXPECT_EQ(ReadFile("QUENDAL.TXT"), std::string("earlier record\r\n") +
                                             "Nomad wants to apply as:\r\n" + roles[role].heading +
                                             "\r\n" + roles[role].question + "\r\n" +
                                             roles[role].labels[speciality] +
                                             "\r\nhe/she/it is reachable on:board Night Owl\r\n");
    }
  }
}

// How a member application ends early or with empty answers: what is left
// in the file, and whether the closing screen came.
struct EndingCase {
  const char* name;
  std::string keys;  // typed from the handle on, 100 ms apart; "\0M" is Right, "\0P" Down
  bool breakAfter;   // Ctrl-Break once the keys are read
  int exitCode;
  // The whole expected content of QUENDAL.TXT, not just its last lines.
  std::string record;
};

// GoogleTest prints a parameter through this operator; without it a failing case would be shown as
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const EndingCase& test) {
  return out << test.name;
}

class MemberEndings : public ::testing::TestWithParam<EndingCase> {};

TEST_P(MemberEndings, LeaveTheirLines) {
  const EndingCase& test = GetParam();
  ScratchDirectory scratch;
  TestDevice device;
  device.After(100).Press(kEnter);
  for (size_t at = 0; at < test.keys.size(); ++at) {
    // A null character begins an extended key, and its scan code must go to Type in the same call.
    // "\0M" is thus one step of 100 ms: length is 2, at moves on by 1 here and by 1 more in the
    // loop header.
    size_t length = test.keys[at] == '\0' ? 2 : 1;
    device.After(100).Type(test.keys.substr(at, length));
    at += length - 1;
  }
  if (test.breakAfter) device.After(100).Break();
  ProcessResult result = RunQuendal(device);
  EXPECT_EQ(result.exitCode, test.exitCode);
  EXPECT_TRUE(device.ScriptFinished());
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), test.record);
  // Exit code 0 stands for the closing screen, which shows the cursor again and has its text in
  // row 1. After Ctrl-Break (255) the cursor must still be hidden, and comparing the match with
  // this flag makes the test fail if the text does appear.
  const bool closingScreen = test.exitCode == 0;
  EXPECT_EQ(device.FinalScreen().cursorHidden, !closingScreen);
  EXPECT_EQ(VisibleRow(device.FinalScreen().screen.data(), 1) ==
                "Please send QUENDAL.TXT to the group at one of the addresses below.",
            closingScreen);
}

// Key strings with \0 in them need the s suffix: as plain literals they would end at the first
// null, and "x\r\r\0P..." would type only x and two Enters. In the speciality case, Down, Esc,
// Down, Enter must give the third label, (ppe), so Esc neither leaves the chooser nor moves its
// cursor. The lambda turns the case names into test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    MemberApplication, MemberEndings,
    ::testing::Values(
        EndingCase{"EscAtTheRoleChooserLeavesOnlyTheFirstLine", "Nomad\r\0M\x1b"s, false, 0,
                   "Nomad wants to apply as:\r\n"},
        EndingCase{"EscDoesNothingAtTheSpecialityChooser", "x\r\r\0P\x1b\0P\rc\r"s, false, 0,
                   "x wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to code in:\r\n"
                   "(ppe)\r\nhe/she/it is reachable on:c\r\n"},
        EndingCase{"EmptyAnswersLeaveTheLabelsAlone", "\r\r\r\r", false, 0,
                   " wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to code in:\r\n"
                   "(assembler)\r\nhe/she/it is reachable on:\r\n"},
        EndingCase{"CtrlBreakAtTheHandleWritesNothing", "Nom", true, 255, ""},
        EndingCase{"CtrlBreakAtTheRoleChooserKeepsTheHandle", "Nomad\r\0M"s, true, 255,
                   "Nomad wants to apply as:\r\n"},
        EndingCase{"CtrlBreakWhileTheContactIsTypedKeepsWhatWasAnswered", "Nomad\r\r\rhalf a cont",
                   true, 255,
                   "Nomad wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to code in:\r\n"
                   "(assembler)\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemberApplication, AnswersKeepTheirLimitAndTheContactCanBringBackTheHandle) {
  ScratchDirectory scratch;
  TestDevice device;
  const std::string handle = std::string(130, 'h');
  // The two extra Enters take the first role and its first speciality, which brings the script to
  // the contact question.
  StartMember(device, handle).After(100).Press(kEnter).After(100).Press(kEnter);
  // Ctrl-D, Ctrl-D, then Ctrl-F: the handle again, to its 126 characters.
  device.After(100).Type("\x04\x04\x06").Press(kEnter);
  ExpectFinishedRun(RunQuendal(device), device);
  const std::string kept(126, 'h');
  std::string file = ReadFile("QUENDAL.TXT");
  // Comparing the whole first line catches a handle cut too short as well as one too long: 126
  // characters and the 19 of " wants to apply as:" make the 145.
  EXPECT_EQ(file.substr(0, file.find("\r\n")), kept + " wants to apply as:");  // 145 characters
  EXPECT_NE(file.find("he/she/it is reachable on:" + kept + "\r\n"), std::string::npos);
}

TEST(MemberApplication, ShowsEachQuestionInItsPlaceAndColour) {
  ScratchDirectory scratch;
  TestDevice device;
  // Recording has to be on before the run, because the checks look back at frames by time. Each
  // time falls between two keys: 1000 is before the handle is typed at 1100, 2400 is after the
  // Right at 2100, and 7000 is before the last Enter at 7100.
  device.RecordFrames(true);
  device.After(100).Press(kEnter);                                  // member apply, at 120
  device.After(1000).Type("Nomad").Press(kEnter);                   // handle, at 1100
  device.After(1000).Press(kRight);                                 // artist, at 2100
  device.After(1000).Press(kEnter);                                 // at 3100
  device.After(1000).Press(kDown);                                  // (ascii), at 4100
  device.After(1000).Press(kEnter);                                 // at 5100
  device.After(1000).Type("fido 2:1/2").After(1000).Press(kEnter);  // at 6100 and 7100
  ExpectFinishedRun(RunQuendal(device), device);

  const uint8_t* handle = FrameAt(device, 1000).screen.data();
  EXPECT_EQ(VisibleRow(handle, 12), " Handle:");
  EXPECT_EQ(AttributeAt(handle, 2, 12), 0x07);
  EXPECT_NE(TextAt(handle, 1, 3, 76), std::string(76, ' '));  // the header picture
  EXPECT_TRUE(FrameAt(device, 1000).cursorHidden);

  const uint8_t* roles = FrameAt(device, 1300).screen.data();  // coder glowing
  EXPECT_EQ(VisibleRow(roles, 12), " Handle: Nomad");
  // Columns and rows count from 1 here: " Handle: " fills columns 1 to 9, so the answer starts at
  // column 10.
  EXPECT_EQ(TextAt(roles, 10, 12, 5), "Nomad");
  EXPECT_EQ(AttributeAt(roles, 10, 12), 0x07);
  EXPECT_EQ(VisibleRow(roles, 13), "     [<]/[>] move cursor");
  EXPECT_EQ(AttributeAt(roles, 6, 13), 0x08);
  EXPECT_EQ(VisibleRow(roles, 14), "     coder");

  const uint8_t* artist = FrameAt(device, 2400).screen.data();
  EXPECT_EQ(VisibleRow(artist, 14), "           artist");

  const uint8_t* specialities = FrameAt(device, 3400).screen.data();
  EXPECT_EQ(VisibleRow(specialities, 14), "");  // the chosen role is left invisible
  EXPECT_EQ(VisibleRow(specialities, 16), "               [\x1E]/[\x1F] move cursor");
  EXPECT_EQ(AttributeAt(specialities, 16, 16), 0x08);
  EXPECT_EQ(VisibleRow(specialities, 18), "     (ansi)");
  EXPECT_EQ(VisibleRow(FrameAt(device, 4400).screen.data(), 19), "     (ascii)");
  // Moving down hides the entry just left, so only the one under the cursor can be seen.
  EXPECT_EQ(VisibleRow(FrameAt(device, 4400).screen.data(), 18), "");

  const uint8_t* contact = FrameAt(device, 7000).screen.data();
  EXPECT_EQ(VisibleRow(contact, 16), "               How to reach you (fido/email/bbs):fido 2:1/2");
  EXPECT_EQ(AttributeAt(contact, 16, 16), 0x08);
  // The prompt starts at column 16 and is 34 characters long, so the answer begins at column 50,
  // in a brighter colour than the prompt.
  EXPECT_EQ(AttributeAt(contact, 50, 16), 0x07);
  EXPECT_EQ(VisibleRow(contact, 12), " Handle: Nomad");
  EXPECT_EQ(VisibleRow(contact, 13), "     [<]/[>] move cursor");
  EXPECT_TRUE(FrameAt(device, 7000).cursorHidden);
}

TEST(MemberApplication, OnAnotherBackgroundTheRolesLeftBehindShowAndOverlap) {
  ScratchDirectory scratch;
  TestDevice device;
  device.RecordFrames(true);
  StartMember(device, "n");
  Repeat(device, kRight, 3).After(1000).Press(kEsc);
  // Calls RunProcess itself, because the attribute has to be set inside the run, before the
  // program starts. This AttributeAt counts from 0, unlike the one used in the checks.
  ProcessResult result = platform::RunProcess(device, [] {
    platform::AttributeAt(0, 0) = 0x17;  // light grey on blue under the cursor at start
    QuendalProgram();
  });
  ExpectFinishedRun(result, device);
  // Looks 300 ms back from the end of the run, when the role row is still on the screen.
  const uint8_t* screen = FrameAt(device, device.Now() - 300).screen.data();
  // The labels start at columns 6, 12, 18 and 24. The third is cut off where the fourth is drawn
  // over it.
  EXPECT_EQ(VisibleRow(screen, 14).substr(0, 30), "     coder artistsoundewriter");
  // Black on blue: a label that is left turns black but keeps the background, so it disappears
  // only where the background is black too.
  EXPECT_EQ(AttributeAt(screen, 6, 14), 0x10);
}

TEST(MemberApplication, AFullDiskEndsTheRunWithoutTheClosingScreen) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/full";
#endif
  ScratchDirectory scratch;
  // Opening /dev/full succeeds but writing to it fails with "no space left", so the link gives a
  // full disk without filling one.
  std::filesystem::create_symlink("/dev/full", "QUENDAL.TXT");
  TestDevice device;
  StartMember(device, "Nomad").After(100).Press(kEnter).After(100).Press(kEnter);
  device.After(100).Type("c").Press(kEnter);
  ProcessResult result = RunQuendal(device);
  EXPECT_EQ(result.exitCode, 101);
  // All the answers are still accepted; the error is expected only when the file is closed, and it
  // ends the run before the closing screen can show the cursor again.
  EXPECT_EQ(result.report, "Runtime error 101 at CloseApplicationFile.\r\n");
  EXPECT_TRUE(device.FinalScreen().cursorHidden);
  EXPECT_EQ(VisibleRow(device.FinalScreen().screen.data(), 1).find("Please send"),
            std::string::npos);
}

}  // namespace
