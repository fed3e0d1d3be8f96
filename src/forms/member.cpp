#include "forms/member.h"

#include <span>
#include <string>
#include <string_view>

#include "forms/application_file.h"
#include "forms/main.h"
#include "screen/console.h"
#include "screen/screen_helpers.h"

namespace {

// A role's Selection value is the column its text shows at, so the texts
// follow each other along row 14.
constexpr Option kRoles[] = {
    {6, "coder"},
    {12, "artist"},
    {18, "sounder"},
    {24, "writer"},
};

struct Role {
  std::string_view heading;
  std::string_view question;
  std::span<const Option> specialities;
  // What the file says for each speciality, where it differs from the screen.
  std::span<const std::string_view> fileLabels;
};

constexpr Option kCoderSpecialities[] = {
    {1, "(asm)"}, {2, "(pas)"}, {3, "(ppe)"}, {4, "(vb )"}, {5, "(oth)"},
};
constexpr std::string_view kCoderFileLabels[] = {
    "(assembler)", "(pascal)", "(ppe)", "(vb)", "(other language)",
};
constexpr Option kArtistSpecialities[] = {
    {1, "(ansi)"},
    {2, "(ascii)"},
    {3, "(rip)"},
    {4, "(vga)"},
};
constexpr Option kSounderSpecialities[] = {
    {1, "(techno)"},
    {2, "(other)"},
};
constexpr Option kWriterSpecialities[] = {
    {1, "(documentations)"},
    {2, "(funny texts)"},
    {3, "(other texts)"},
};

constexpr Role kCoder = {"!Coder!", "And he/she/it wants to code in:", kCoderSpecialities,
                         kCoderFileLabels};
constexpr Role kArtist = {"!Artist!", "And he/she/it wants to paint in:", kArtistSpecialities, {}};
constexpr Role kSounder = {"!Sounder!", "And he/she/it wants to make :", kSounderSpecialities, {}};
constexpr Role kWriter = {"!Writer!", "And he/she/it wants to write :", kWriterSpecialities, {}};

// The question every role form closes with. Its prompt covers the legend of
// the speciality chooser.
void AskContact() {
  SetForeground(8);
  PlaceCursor(16, 16);
  PutText("How to reach you (fido/email/bbs):");
  SetForeground(7);
  AnswerLine = EditLine();
  AppendLine("he/she/it is reachable on:" + AnswerLine);
}

[[noreturn]] void RoleForm(const Role& role) {
  AppendLine(role.heading);
  Selection = 1;
  PlaceCursor(16, 16);
  SetForeground(8);
  PutText("[\x1E]/[\x1F] move cursor");
  // The specialities show from row 18 down, one row per value; Esc is no way out here.
  const int count = static_cast<int>(role.specialities.size());
  ChooseOption(role.specialities, ChooserKeys::Vertical, 6, 17, 1, 1, count, false);
  AppendLine(role.question);
  AppendLine(role.fileLabels.empty() ? role.specialities[Selection - 1].text
                                     : role.fileLabels[Selection - 1]);
  AskContact();
  FinishRun();
}

[[noreturn]] void CoderForm() {
  RoleForm(kCoder);
}
[[noreturn]] void ArtistForm() {
  RoleForm(kArtist);
}
[[noreturn]] void SounderForm() {
  RoleForm(kSounder);
}
[[noreturn]] void WriterForm() {
  RoleForm(kWriter);
}

}  // namespace

void MemberApplication() {
  ClearScreen();
  Selection = 6;
  ShowHeaderPicture();
  PlaceCursor(2, 12);
  SetForeground(7);
  PutText("Handle: ");
  AnswerLine = EditLine();
  AppendLine(AnswerLine + " wants to apply as:");
  PlaceCursor(6, 13);
  SetForeground(8);
  PutText("[<]/[>] move cursor");
  if (ChooseOption(kRoles, ChooserKeys::Horizontal, 0, 14, 6, 6, 24, true) ==
      ChooseResult::Escaped) {
    FinishRun();
  }
  switch (Selection) {
    case 6:
      CoderForm();
    case 12:
      ArtistForm();
    case 18:
      SounderForm();
    default:
      WriterForm();
  }
}
