// What a board hands the door: the drop file read from its path or from the
// node directory that holds it, and the caller's line it names checked before
// the door writes a byte to it.
#include "devices/door/door_handover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::DoorLine;
using platform::kLargestDropFile;
using platform::ReadDropFile;

// Checks two steps a door takes before it talks to a caller: ReadDropFile, which finds and reads
// the drop file, and HandleFits, which compares an open handle with the line type the drop file
// gives. Both tests run a table of cases, and an empty error in a case means the call must
// succeed. The fixture gives each test its own scratch directory and a list of handles, which
// TearDown closes before it removes the directory.
class DoorHandover : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/quendal-handover-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    scratch_ = name;
  }
  void TearDown() override {
    for (int handle : handles_) close(handle);
    std::filesystem::remove_all(scratch_);
  }
  void Write(const std::string& path, const std::string& text) {
    // Cases name files such as node3/door.sys, so the directory above the file has to be made
    // first.
    std::filesystem::create_directories((scratch_ / path).parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // text is on disk before anything reads it.
    std::ofstream(scratch_ / path, std::ios::binary) << text;
  }
  // A handle closed when the test ends.
  int Keep(int handle) {
    EXPECT_GE(handle, 0);
    handles_.push_back(handle);
    return handle;
  }
  std::filesystem::path scratch_;
  std::vector<int> handles_;
};

const std::string kDoor32 =
    "2\r\n7\r\n38400\r\nMystic\r\n12\r\nJane Doe\r\nNomad\r\n20\r\n45\r\n1\r\n3\r\n";

TEST_F(DoorHandover, TheDropFileIsReadFromItsPathOrItsNodeDirectory) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::string argument;  // under the scratch directory
    // The text and the name read, or the error after the path it names.
    std::string text, name;
    std::string error = "";
    std::string named = "";  // the path the error names, where not the argument
  };
  const Case cases[] = {
      {"the file itself", {{"DOOR32.SYS", kDoor32}}, "DOOR32.SYS", kDoor32, "DOOR32.SYS"},
      {"the node directory's, in the case the board wrote it",
       {{"node3/door.sys", "COM1:\r\n"}, {"node3/node.cfg", "x"}},
       "node3",
       "COM1:\r\n",
       "door.sys"},
      {"the largest a drop file may be",
       {{"DOOR32.SYS", std::string(kLargestDropFile, 'x')}},
       "DOOR32.SYS",
       std::string(kLargestDropFile, 'x'),
       "DOOR32.SYS"},
      {"one byte more",
       {{"DOOR32.SYS", std::string(kLargestDropFile + 1, 'x')}},
       "DOOR32.SYS",
       "",
       "",
       "too large for a drop file"},
      {"a file that is not there", {}, "DOOR32.SYS", "", "", "No such file or directory"},
      // Its name as the message shows it: a terminal would act on ESC.
      {"a node directory with none",
       {{"node\x1b/CHAIN.TXT", "x"}},
       "node\x1b",
       "",
       "",
       "it holds no DOOR32.SYS, DOOR.SYS or DORINFO?.DEF",
       "node\\x1b"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Files of the case before must not linger: a DOOR32.SYS left by the oversized case would be
    // found by the case that expects none.
    std::filesystem::remove_all(scratch_);
    std::filesystem::create_directory(scratch_);
    for (const auto& [path, text] : test.files) Write(path, text);
    std::string name, error;
    auto text = ReadDropFile(scratch_ / test.argument, name, error);
    if (test.error.empty()) {
      // A fatal check, because the next line dereferences text; a failure here ends the whole
      // table.
      ASSERT_TRUE(text) << error;
      EXPECT_EQ(*text, test.text);
      EXPECT_EQ(name, test.name);
    } else {
      EXPECT_FALSE(text);
      const std::string named = test.named.empty() ? test.argument : test.named;
      EXPECT_EQ(error, scratch_.string() + "/" + named + ": " + test.error);
    }
  }
}

TEST_F(DoorHandover, TheHandleMustBeTheLineTheDropFileSays) {
  int pair[2], pipeEnds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Keep(pair[0]);
  Keep(pair[1]);
  ASSERT_EQ(pipe(pipeEnds), 0);
  Keep(pipeEnds[0]);
  Keep(pipeEnds[1]);
  // The board's own socket, still listening for callers.
  const int listening = Keep(socket(AF_INET, SOCK_STREAM, 0));
  // The zeroed address leaves the port 0, so the kernel picks a free one and the test can't
  // collide with a port in use.
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  ASSERT_EQ(listen(listening, 1), 0);
  const int unconnected = Keep(socket(AF_INET, SOCK_STREAM, 0));
  int master = -1, slave = -1;
  // The slave end is a real terminal device, which stands in for a serial line.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Keep(master);
  Keep(slave);
  Write("plain", "x");
  const int file = Keep(open((scratch_ / "plain").c_str(), O_RDONLY));
  // A number that was valid a moment ago and no longer is. It is made last because a later open
  // could be given the same number again.
  const int closed = Keep(dup(file));
  close(closed);
  // Keep put this handle last in the list; left there, TearDown would close it a second time.
  handles_.pop_back();

  struct Case {
    const char* what;
    DoorLine line;
    int handle;
    const char* error;  // after "the handle N on line 2 is "; empty: it fits
  };
  const Case cases[] = {
      {"a connected socket", DoorLine::Telnet, pair[0], ""},
      {"a listening socket", DoorLine::Telnet, listening, "not a socket connected to a caller"},
      {"a socket never connected", DoorLine::Telnet, unconnected,
       "not a socket connected to a caller"},
      {"a pipe for telnet", DoorLine::Telnet, pipeEnds[0], "not a socket"},
      {"a file for telnet", DoorLine::Telnet, file, "not a socket"},
      {"a closed handle", DoorLine::Telnet, closed, "not open"},
      {"a terminal line", DoorLine::Serial, slave, ""},
      {"a pipe for a serial line", DoorLine::Serial, pipeEnds[1], "not a serial line"},
      {"a socket for a serial line", DoorLine::Serial, pair[1], "not a serial line"},
      {"a closed serial line", DoorLine::Serial, closed, "not open"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    platform::DropFile drop;
    drop.line = test.line;
    drop.handle = test.handle;
    std::string error;
    const bool fits = platform::HandleFits(drop, error);
    // An empty expected text begins with its terminator, so the right side is true just for the
    // cases that should fit.
    EXPECT_EQ(fits, *test.error == '\0') << error;
    if (!fits) {
      EXPECT_EQ(error, "the handle " + std::to_string(test.handle) + " on line 2 is " + test.error);
    }
  }
}

}  // namespace
