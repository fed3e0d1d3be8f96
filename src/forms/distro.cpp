#include "forms/distro.h"

#include <string>
#include <string_view>

#include "catalogue/records.h"
#include "forms/application_file.h"
#include "forms/run.h"
#include "screen/console.h"
#include "screen/screen_helpers.h"

namespace {

constexpr Option kKinds[] = {
    {1, "(distro)"},
    {2, "(hq)"},
};

struct BoardQuestion {
  int column, row;
  std::string_view prompt;
  std::string_view fileLabel;
};

// The first prompt has no space after its colon and its file label is spelt
// differently: both as the group's collected files have them.
constexpr BoardQuestion kBoardQuestions[] = {
    {15, 10, "Board Name:", records::kBoardNameLabel},
    {15, 11, "Line x (analog): ", records::kAnalogLabel},
    {15, 12, "Line x (isdn): ", records::kIsdnLabel},
};

unsigned char UpperCase(unsigned char character) {
  return character >= 'a' && character <= 'z' ? character - ('a' - 'A') : character;
}

}  // namespace

void DistroApplication() {
  Selection = 1;
  ClearScreen();
  ShowHeaderPicture();
  PlaceCursor(3, 16);
  SetForeground(8);
  PutText("[\x1E]/[\x1F] move cursor");
  if (ChooseOption(kKinds, ChooserKeys::Vertical, 6, 17, 1, 1, 2, true) == ChooseResult::Escaped) {
    FinishRun();
  }
  AppendLine(records::kKindLines[Selection - 1]);

  SetForeground(8);
  for (const BoardQuestion& question : kBoardQuestions) {
    PlaceCursor(question.column, question.row);
    PutText(question.prompt);
    AnswerLine = EditLine();
    AppendLine(std::string(question.fileLabel) + AnswerLine);
  }

  // The answer is not echoed: any other key just asks again in the same place.
  do {
    PlaceCursor(2, 13);
    PutText("TelNet/WWW/FTP Login? [Y/N] ");
    LastKey = GetKey();
  } while (UpperCase(LastKey) != 'Y' && UpperCase(LastKey) != 'N');

  if (UpperCase(LastKey) == 'Y') {
    AppendLine(records::kLoginLine);
    PlaceCursor(32, 13);
    PutText("IP/HTTP: ");
    AnswerLine = EditLine();
    AppendLine(std::string(records::kAddressLabel) + AnswerLine);
  } else {
    AppendLine(records::kNoLoginLine);
  }
  FinishRun();
}
