/*
 * Takes the run from console setup through the main menu to the closing screen. Control only moves
 * forward: the menu hands over to an application form, which ends in FinishRun, and none of these
 * steps returns.
 */
#include "forms/main.h"

#include "contact_lines.h"
#include "forms/application_file.h"
#include "forms/distro.h"
#include "forms/member.h"
#include "forms/run.h"
#include "pc/dos.h"
#include "screen/console.h"
#include "screen/screen_helpers.h"

std::string AnswerLine;

const std::array<std::string_view, 2> ContactLines = {
    "     " QUENDAL_CONTACT_EMAIL,
    "     " QUENDAL_CONTACT_FIDO,
};

namespace {

constexpr Option kMenuOptions[] = {
    {1, "  member apply  "},
    {2, "  distro apply  "},
    {3, "      exit      "},
};

}  // namespace

void QuendalProgram() {
  SetUpConsole();
  OpenApplicationFile();
  HideCursor();
  Selection = 1;
  ClearScreen();
  ShowMenuPicture();
  RunMainMenu();
}

void RunMainMenu() {
  // The options show inside the menu picture's box, rows 15 to 17.
  if (ChooseOption(kMenuOptions, ChooserKeys::Vertical, 27, 14, 1, 1, 3, true) ==
      ChooseResult::Escaped) {
    FinishRun();
  }
  DispatchMenuChoice(Selection);
}

void DispatchMenuChoice(uint8_t choice) {
  switch (choice) {
    // No break is needed: both application calls are [[noreturn]], so choice 1 cannot run on into
    // choice 2.
    case 1:
      MemberApplication();
    case 2:
      DistroApplication();
    default:
      FinishRun();
  }
}

void FinishRun() {
  // Goes first because a failed write ends the run in here, before the screen asks for the file to
  // be sent.
  CloseApplicationFile();
  ClearScreen();
  RestoreCursor();
  SetForeground(7);
  PutLine("Please send QUENDAL.TXT to the group at one of the addresses below.");
  PutLine("");
  SetForeground(15);
  for (std::string_view line : ContactLines) PutLine(line);
  SetForeground(7);
  platform::Halt(0);
}
