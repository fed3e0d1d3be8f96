// The DOOR32.SYS drop file a board writes: the fields the door uses, and a
// clear reason for every file it cannot use.
#include "devices/door/door_dropfile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::DoorLine;
using platform::ParseDoor32;
using namespace std::string_literals;

// A drop file as Mystic or Synchronet writes it, with one line replaced.
std::string DropFile(int replaced = 0, const std::string& with = "", const char* end = "\r\n") {
  const char* lines[] = {"2",  "7", "38400", "Mystic 1.12 A48", "12", "Jane Doe", "Nomad", "20",
                         "45", "1", "3"};
  std::string text;
  for (int line = 1; line <= 11; ++line)
    text += (line == replaced ? with : lines[line - 1]) + std::string(end);
  return text;
}

TEST(DoorDropFile, TheFieldsTheDoorUses) {
  for (const char* end : {"\r\n", "\n"}) {
    std::string error;
    auto drop = ParseDoor32(DropFile(0, "", end), error);
    ASSERT_TRUE(drop) << error;
    EXPECT_EQ(drop->line, DoorLine::Telnet);
    EXPECT_EQ(drop->handle, 7);
    EXPECT_EQ(drop->alias, "Nomad");
    EXPECT_EQ(drop->minutesLeft, 45);
    EXPECT_EQ(drop->node, 3);
  }
  std::string error;
  // Without a last line break, with blanks around numbers, lines beyond the eleventh.
  auto drop = ParseDoor32("0\n0\n0\nx\n1\nA B\n\x82mile Z\n10\n 5 \n1\n2\nextra\n", error);
  ASSERT_TRUE(drop) << error;
  EXPECT_EQ(drop->line, DoorLine::Local);
  EXPECT_EQ(drop->alias, "\x82mile Z");
  EXPECT_EQ(drop->minutesLeft, 5);
  auto last = ParseDoor32(DropFile().substr(0, DropFile().size() - 2), error);
  ASSERT_TRUE(last) << error;
  EXPECT_EQ(last->node, 3);
}

TEST(DoorDropFile, MalformedFilesAreRefusedWithTheirReason) {
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"", "it is empty; a DOOR32.SYS has 11 lines"},
      {"2\r\n7\r\n38400\r\n", "it ends after line 3; a DOOR32.SYS has 11 lines"},
      {DropFile(1, "3"),
       "line 1 (\"3\") must be the connection type: 0 local, 1 serial or 2 telnet"},
      {DropFile(1, "telnet"), "line 1 (\"telnet\") must be the connection type"},
      {DropFile(2, "-1"), "line 2 (\"-1\") must be the connection's handle"},
      {DropFile(2, "99999999999"), "line 2 (\"99999999999\") must be the connection's handle"},
      {DropFile(7, "No\x1bmad"), "line 7 (the alias) holds a control character"},
      {DropFile(7, std::string(127, 'a')), "must be an alias of at most 126 characters"},
      {DropFile(9, "lots"), "line 9 (\"lots\") must be the minutes left"},
      {DropFile(11, ""), "line 11 (\"\") must be the node number"},
      {"\x7f"
       "ELF\x02\x01\x01\0\0\0\0\n\n\n\n\n\n\n\n\n\n\n"s,
       "line 1 (\"\x7f"
       "ELF"},
  };
  for (const Case& test : cases) {
    std::string error;
    EXPECT_FALSE(ParseDoor32(test.text, error)) << test.text;
    EXPECT_NE(error.find(test.reason), std::string::npos) << error;
  }
}

}  // namespace
