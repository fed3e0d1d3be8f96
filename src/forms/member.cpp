#include "forms/member.h"

#include <span>
#include <string>
#include <string_view>

#include "catalogue/records.h"
#include "forms/application_file.h"
#include "forms/run.h"
#include "screen/console.h"
#include "screen/screen_helpers.h"

namespace {

// A role's Selection value is the column its text shows at, so the texts
// follow each other along row 14.
constexpr Option kRoles[] = {
    {6, records::kRoles[0].name},
    {12, records::kRoles[1].name},
    {18, records::kRoles[2].name},
    {24, records::kRoles[3].name},
};

// What the screen shows of each role's specialities; the file says what the
// record catalogue gives, in the same order. Only the coder's are short forms.
constexpr Option kCoderSpecialities[] = {
    {1, "(asm)"}, {2, "(pas)"}, {3, "(ppe)"}, {4, "(vb )"}, {5, "(oth)"},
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

[[noreturn]] void CoderForm();
[[noreturn]] void ArtistForm();
[[noreturn]] void SounderForm();
[[noreturn]] void WriterForm();
[[noreturn]] void RoleForm(const records::Role& role, std::span<const Option> specialities);
void AskContact();

}  // namespace

void MemberApplication() {
  ClearScreen();
  Selection = 6;
  ShowHeaderPicture();
  PlaceCursor(2, 12);
  SetForeground(7);
  PutText("Handle: ");
  AnswerLine = EditLine();
  AppendLine(AnswerLine + std::string(records::kHandleSuffix));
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

namespace {

[[noreturn]] void CoderForm() {
  RoleForm(records::kRoles[0], kCoderSpecialities);
}
[[noreturn]] void ArtistForm() {
  RoleForm(records::kRoles[1], kArtistSpecialities);
}
[[noreturn]] void SounderForm() {
  RoleForm(records::kRoles[2], kSounderSpecialities);
}
[[noreturn]] void WriterForm() {
  RoleForm(records::kRoles[3], kWriterSpecialities);
}

[[noreturn]] void RoleForm(const records::Role& role, std::span<const Option> specialities) {
  AppendLine(role.heading);
  Selection = 1;
  PlaceCursor(16, 16);
  SetForeground(8);
  PutText("[\x1E]/[\x1F] move cursor");
  // The specialities show from row 18 down, one row per value; Esc is no way out here.
  const int count = static_cast<int>(specialities.size());
  ChooseOption(specialities, ChooserKeys::Vertical, 6, 17, 1, 1, count, false);
  AppendLine(role.question);
  AppendLine(role.specialities[Selection - 1]);
  AskContact();
  FinishRun();
}

// The question every role form closes with. Its prompt covers the legend of
// the speciality chooser.
void AskContact() {
  SetForeground(8);
  PlaceCursor(16, 16);
  PutText("How to reach you (fido/email/bbs):");
  SetForeground(7);
  AnswerLine = EditLine();
  AppendLine(std::string(records::kContactLabel) + AnswerLine);
}

}  // namespace
