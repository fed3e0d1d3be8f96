// What any run may leave behind it in QUENDAL.TXT: CR LF lines of bytes
// 32-255 that read as at most one record, whole or cut short, of the kinds
// the program writes. Written from the file format, not from the program's
// own tables, so that it can judge them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace record_check {

// The four roles as the file format gives them: the name the screen shows,
// the heading and question lines, and the specialities' labels in the
// chooser's order.
struct Role {
  std::string name, heading, question;
  std::vector<std::string> labels;
};
inline const std::vector<Role> kRoles = {
    {"coder",
     "!Coder!",
     "And he/she/it wants to code in:",
     {"(assembler)", "(pascal)", "(ppe)", "(vb)", "(other language)"}},
    {"artist",
     "!Artist!",
     "And he/she/it wants to paint in:",
     {"(ansi)", "(ascii)", "(rip)", "(vga)"}},
    {"sounder", "!Sounder!", "And he/she/it wants to make :", {"(techno)", "(other)"}},
    {"writer",
     "!Writer!",
     "And he/she/it wants to write :",
     {"(documentations)", "(funny texts)", "(other texts)"}},
};

inline bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}
inline bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Why the bytes are not such a record, or "" when they are.
inline std::string Problem(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) return "the last line has no CR LF";
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  for (const std::string& line : lines) {
    for (unsigned char byte : line) {
      if (byte < 32) return "a control character inside a line";
    }
  }
  if (lines.empty()) return "";

  if (lines[0] == "he/she/it wants to apply as Distro." ||
      lines[0] == "he/she/it wants to apply as HQ") {
    const char* labels[] = {"Boardname: ", "Line x (analog): ", "Line x (isdn): "};
    for (size_t i = 1; i < lines.size() && i <= 3; ++i) {
      if (!StartsWith(lines[i], labels[i - 1])) return "a board line out of place";
    }
    if (lines.size() > 4 && lines[4] != "TelNet/WWW/FTP login Available" &&
        lines[4] != "Sorry, no TelNet/WWW/FTP") {
      return "no login answer where one belongs";
    }
    if (lines.size() > 5 &&
        (lines[4] != "TelNet/WWW/FTP login Available" || !StartsWith(lines[5], "IP/HTTP: "))) {
      return "an address line out of place";
    }
    if (lines.size() > 6) return "more than one record";
    return "";
  }

  if (!EndsWith(lines[0], " wants to apply as:")) return "a first line of no record";
  if (lines.size() == 1) return "";
  // The question and the speciality are written together, so a record is
  // never cut between them.
  if (lines.size() == 3) return "a question without its speciality";
  if (lines.size() > 5) return "more than one record";
  for (const Role& role : kRoles) {
    if (lines[1] != role.heading) continue;
    if (lines.size() == 2) return "";
    if (lines[2] != role.question) return "the wrong question for the role";
    bool known = false;
    for (const std::string& label : role.labels) known = known || lines[3] == label;
    if (!known) return "a speciality the role does not have";
    if (lines.size() == 5 && !StartsWith(lines[4], "he/she/it is reachable on:")) {
      return "no contact line where it belongs";
    }
    return "";
  }
  return "a role heading of no role";
}

}  // namespace record_check
