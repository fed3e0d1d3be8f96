// One whole member and one whole distro application on the scripted device,
// as a plain program: for running under valgrind's memcheck.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "devices/test/test_device.h"
#include "forms/main.h"
#include "pc/dos.h"

namespace {

// The old file is removed before the run, so a run that writes nothing can't pass on the record of
// the one before. A non-zero exit code ends the whole process with status 2, which keeps it apart
// from status 1 for a record that differs.
std::string RunAndRead(platform::TestDevice& device) {
  std::remove("QUENDAL.TXT");
  platform::ProcessResult result = platform::RunProcess(device, QuendalProgram);
  if (result.exitCode != 0) std::exit(2);
  // Binary mode keeps each \r\n as two bytes, as the expected texts spell it.
  std::ifstream file("QUENDAL.TXT", std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

}  // namespace

int main() {
  // A writable array, because mkdtemp puts the chosen name in place of the X's.
  char directory[] = "/tmp/quendal-runs-XXXXXX";
  if (mkdtemp(directory) == nullptr || chdir(directory) != 0) return 2;
  platform::TestDevice member;
  member.After(100).Press(platform::kEnter).After(100).Type("Nomad\r");
  member.After(100).Press(platform::kRight).After(200).Press(platform::kEnter);
  member.After(200).Press(platform::kEnter).After(100).Type("board Night Owl\r");
  platform::TestDevice distro;
  distro.After(100).Press(platform::kDown).After(200).Press(platform::kEnter);
  distro.After(200).Press(platform::kEnter).After(100).Type("Owl\r1\r2\rYtelnet.example\r");
  bool right =
      RunAndRead(member) ==
          "Nomad wants to apply as:\r\n!Artist!\r\nAnd he/she/it wants to paint in:\r\n(ansi)\r\n"
          "he/she/it is reachable on:board Night Owl\r\n" &&
      RunAndRead(distro) ==
          "he/she/it wants to apply as Distro.\r\nBoardname: Owl\r\nLine x (analog): 1\r\n"
          "Line x (isdn): 2\r\nTelNet/WWW/FTP login Available\r\nIP/HTTP: telnet.example\r\n";
  // rmdir takes only an empty directory, so the file has to go first.
  std::remove("QUENDAL.TXT");
  rmdir(directory);
  std::puts(right ? "both records as typed" : "a record differs");
  return right ? 0 : 1;
}
