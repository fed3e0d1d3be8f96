// The distro application: kind, board, lines and the TelNet/WWW/FTP question.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support.h"

namespace {

using namespace std::string_literals;
using platform::kDown;
using platform::kEnter;
using platform::kEsc;
using platform::TestDevice;
using testing_support::AttributeAt;
using testing_support::ExpectFinishedRun;
using testing_support::FrameAt;
using testing_support::ReadFile;
using testing_support::RunQuendal;
using testing_support::ScratchDirectory;
using testing_support::TextAt;
using testing_support::VisibleRow;

// From the main menu into the distro application.
TestDevice& StartDistro(TestDevice& device) {
  // Waits count from the previous scripted key, so Down comes at 100 and Enter at 200. Callers
  // append to the same script, and their first wait counts from that Enter.
  device.After(100).Press(kDown).After(100).Press(kEnter);
  return device;
}

struct RecordCase {
  const char* name;
  // True presses Down once in the kind chooser, moving from (distro) to (hq) before Enter.
  bool hq;
  // The Y/N question takes a single key without Enter, so in "Ytelnet.owl.example\r" the address
  // starts right after the Y.
  std::string answers;  // what is typed from the board name on, Enter included
  // The whole expected content of QUENDAL.TXT, with CR LF line ends.
  std::string record;
};

// Lets GoogleTest name the case in its messages instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const RecordCase& test) {
  return out << test.name;
}

class DistroRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(DistroRecords, AreWrittenExactly) {
  ScratchDirectory scratch;
  TestDevice device;
  StartDistro(device);
  if (GetParam().hq) device.After(100).Press(kDown);
  // Enter accepts the kind. The answers are then queued in one piece, and each question takes its
  // share of them, so a question that read one key too many or too few would shift all the later
  // answers.
  device.After(100).Press(kEnter).After(100).Type(GetParam().answers);
  ExpectFinishedRun(RunQuendal(device), device);
  // Comparing the complete file also catches extra lines and small differences between the kinds,
  // such as the full stop that follows "Distro" but not "HQ".
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), GetParam().record);
}

// Keys other than Y and N in either case make the question ask again. In "\r\x1bn" Enter and Esc
// are passed over before the n. In "\0H\0n" both zeros and the H are passed over, and the final n
// answers no. The s suffix keeps the zeros in those strings.
INSTANTIATE_TEST_SUITE_P(
    Distro, DistroRecords,
    ::testing::Values(
        RecordCase{"DistroWithLogin", false,
                   "Night Owl\r+49 30 1234\r+49 30 5678\rYtelnet.owl.example\r",
                   "he/she/it wants to apply as Distro.\r\nBoardname: Night Owl\r\n"
                   "Line x (analog): +49 30 1234\r\nLine x (isdn): +49 30 5678\r\n"
                   "TelNet/WWW/FTP login Available\r\nIP/HTTP: telnet.owl.example\r\n"},
        RecordCase{"HqWithoutLogin", true, "Owl HQ\r1\r2\rN",
                   "he/she/it wants to apply as HQ\r\nBoardname: Owl HQ\r\n"
                   "Line x (analog): 1\r\nLine x (isdn): 2\r\nSorry, no TelNet/WWW/FTP\r\n"},
        RecordCase{"EmptyAnswersLeaveBareLabels", false, "\r\r\ry\r",
                   "he/she/it wants to apply as Distro.\r\nBoardname: \r\nLine x (analog): \r\n"
                   "Line x (isdn): \r\nTelNet/WWW/FTP login Available\r\nIP/HTTP: \r\n"},
        RecordCase{"SmallNAndOtherKeysFirst", true, "b\rl\ri\rx\r\x1bn",
                   "he/she/it wants to apply as HQ\r\nBoardname: b\r\nLine x (analog): l\r\n"
                   "Line x (isdn): i\r\nSorry, no TelNet/WWW/FTP\r\n"},
        // An extended key's leading 0 asks again; its scan code is then judged
        // as a character: Shift+F6 is 89 'Y', Alt+2 121 'y', Alt+F7 110 'n'.
        RecordCase{"ShiftF6AnswersYes", false, "b\rl\ri\r\0Yip\r"s,
                   "he/she/it wants to apply as Distro.\r\nBoardname: b\r\nLine x (analog): l\r\n"
                   "Line x (isdn): i\r\nTelNet/WWW/FTP login Available\r\nIP/HTTP: ip\r\n"},
        RecordCase{"Alt2AnswersYes", false, "b\rl\ri\r\0y\r"s,
                   "he/she/it wants to apply as Distro.\r\nBoardname: b\r\nLine x (analog): l\r\n"
                   "Line x (isdn): i\r\nTelNet/WWW/FTP login Available\r\nIP/HTTP: \r\n"},
        RecordCase{"AltF7AnswersNo", false, "b\rl\ri\r\0H\0n"s,
                   "he/she/it wants to apply as Distro.\r\nBoardname: b\r\nLine x (analog): l\r\n"
                   "Line x (isdn): i\r\nSorry, no TelNet/WWW/FTP\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DistroApplication, EscAtTheKindChooserWritesNothing) {
  ScratchDirectory scratch;
  TestDevice device;
  // Down moves to (hq) first, so Esc is tried after the choice has been moved and not just on the
  // entry shown at the start.
  StartDistro(device).After(100).Press(kDown).After(100).Press(kEsc);
  ExpectFinishedRun(RunQuendal(device), device);
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), "");
  // The closing text appears on row 1 even though no application was recorded.
  EXPECT_EQ(VisibleRow(device.FinalScreen().screen.data(), 1),
            "Please send QUENDAL.TXT to the group at one of the addresses below.");
}

TEST(DistroApplication, ShowsEachQuestionInItsPlaceAndColour) {
  ScratchDirectory scratch;
  TestDevice device;
  // Turned on before the run, since the checks below look at screens that later output has
  // replaced by the time the program ends.
  device.RecordFrames(true);
  StartDistro(device);                                 // distro apply chosen at 240
  device.After(1000).Press(kDown);                     // (hq), at 1200
  device.After(1000).Press(kEnter);                    // at 2200
  // All three answers arrive together at 3200, so the frame at 3100 still shows the empty board
  // name question and the one at 4100 already shows the login question.
  device.After(1000).Type("Owl\r1\r2\r");              // at 3200
  device.After(1000).Type("?").After(1000).Type("Y");  // at 4200 and 5200
  device.After(1000).Type("ip\r");                     // at 6200
  ExpectFinishedRun(RunQuendal(device), device);

  // The frames are taken 100 before the next scripted key, which leaves the program 900 to draw
  // its response to the previous one.
  const uint8_t* kinds = FrameAt(device, 1100).screen.data();
  EXPECT_NE(TextAt(kinds, 1, 2, 76), std::string(76, ' '));  // the header picture
  EXPECT_EQ(VisibleRow(kinds, 16), "  [\x1E]/[\x1F] move cursor");
  EXPECT_EQ(AttributeAt(kinds, 3, 16), 0x08);
  EXPECT_EQ(VisibleRow(kinds, 18), "     (distro)");
  // Just the current entry can be seen. After Down, row 19 shows (hq) and row 18 is empty, so the
  // two entries swap and are never visible together.
  EXPECT_EQ(VisibleRow(kinds, 19), "");
  EXPECT_EQ(VisibleRow(FrameAt(device, 2100).screen.data(), 19), "     (hq)");
  EXPECT_EQ(VisibleRow(FrameAt(device, 2100).screen.data(), 18), "");

  const uint8_t* board = FrameAt(device, 3100).screen.data();
  EXPECT_EQ(TextAt(board, 15, 10, 11), "Board Name:");
  EXPECT_EQ(AttributeAt(board, 15, 10), 0x08);
  EXPECT_TRUE(FrameAt(device, 3100).cursorHidden);

  const uint8_t* question = FrameAt(device, 4100).screen.data();
  EXPECT_EQ(TextAt(question, 15, 10, 14), "Board Name:Owl");
  // "Board Name:" takes columns 15 to 25, so column 26 is the first letter of the typed answer,
  // which has the same dark grey as its label.
  EXPECT_EQ(AttributeAt(question, 26, 10), 0x08);
  EXPECT_EQ(VisibleRow(question, 11), "              Line x (analog): 1");
  EXPECT_EQ(VisibleRow(question, 12), "              Line x (isdn): 2");
  EXPECT_EQ(VisibleRow(question, 13), " TelNet/WWW/FTP Login? [Y/N]");
  EXPECT_EQ(AttributeAt(question, 2, 13), 0x08);
  // Another key asks again in the same place and is not echoed.
  EXPECT_EQ(VisibleRow(FrameAt(device, 5100).screen.data(), 13), " TelNet/WWW/FTP Login? [Y/N]");

  const uint8_t* address = FrameAt(device, 6100).screen.data();
  // The address label follows on the question's own row. Neither the "?" nor the accepted Y is
  // echoed, so nothing but blanks stands between "[Y/N]" and the label, which starts in column 32.
  EXPECT_EQ(VisibleRow(address, 13), " TelNet/WWW/FTP Login? [Y/N]   IP/HTTP:");
  EXPECT_EQ(AttributeAt(address, 32, 13), 0x08);
  // The chooser's key hint is still on row 16, as the questions don't clear the screen below them.
  EXPECT_EQ(VisibleRow(address, 16), "  [\x1E]/[\x1F] move cursor");
}

}  // namespace
