// The record catalogue: the texts of the application file's lines, as the
// forms write them and as quendal-records reads them back. It stands below
// both and needs nothing but the standard library.
//
// A member record is M1 to M5, a distro record D1 to D6:
//   M1  <handle> wants to apply as:
//   M2  the role's heading            !Coder! / !Artist! / !Sounder! / !Writer!
//   M3  the role's question
//   M4  the speciality's file label
//   M5  he/she/it is reachable on:<contact>
//   D1  he/she/it wants to apply as Distro.  /  ... as HQ
//   D2  Boardname: <board name>
//   D3  Line x (analog): <answer>
//   D4  Line x (isdn): <answer>
//   D5  TelNet/WWW/FTP login Available  /  Sorry, no TelNet/WWW/FTP
//   D6  IP/HTTP: <address>               (only after a login)
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace records {

inline constexpr std::string_view kHandleSuffix = " wants to apply as:";

struct Role {
  std::string_view name;  // as the screen shows it
  std::string_view heading;
  std::string_view question;
  std::span<const std::string_view> specialities;  // the file labels, in the chooser's order
};

inline constexpr std::string_view kCoderSpecialities[] = {"(assembler)", "(pascal)", "(ppe)",
                                                          "(vb)", "(other language)"};
inline constexpr std::string_view kArtistSpecialities[] = {"(ansi)", "(ascii)", "(rip)", "(vga)"};
inline constexpr std::string_view kSounderSpecialities[] = {"(techno)", "(other)"};
inline constexpr std::string_view kWriterSpecialities[] = {"(documentations)", "(funny texts)",
                                                           "(other texts)"};

inline constexpr std::array<Role, 4> kRoles = {{
    {"coder", "!Coder!", "And he/she/it wants to code in:", kCoderSpecialities},
    {"artist", "!Artist!", "And he/she/it wants to paint in:", kArtistSpecialities},
    {"sounder", "!Sounder!", "And he/she/it wants to make :", kSounderSpecialities},
    {"writer", "!Writer!", "And he/she/it wants to write :", kWriterSpecialities},
}};

inline constexpr std::string_view kContactLabel = "he/she/it is reachable on:";

// Indexed by the kind chooser's value less one.
inline constexpr std::array<std::string_view, 2> kKindLines = {
    "he/she/it wants to apply as Distro.", "he/she/it wants to apply as HQ"};
inline constexpr std::string_view kBoardNameLabel = "Boardname: ";
inline constexpr std::string_view kAnalogLabel = "Line x (analog): ";
inline constexpr std::string_view kIsdnLabel = "Line x (isdn): ";
inline constexpr std::string_view kLoginLine = "TelNet/WWW/FTP login Available";
inline constexpr std::string_view kNoLoginLine = "Sorry, no TelNet/WWW/FTP";
inline constexpr std::string_view kAddressLabel = "IP/HTTP: ";

}  // namespace records
