// libFuzzer target: any key stream, Ctrl-Break anywhere, through the whole
// program on the scripted device. Each input byte is a key, except
//   0xFF  Ctrl-Break
//   0xFE  the next byte is the scan code of an extended key
//   0xFD  half a second passes
// Whatever the keys, the run ends with exit code 0 or 255 and leaves at most
// one record of the kinds the program writes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "devices/test/test_device.h"
#include "forms/main.h"
#include "pc/dos.h"
#include "record_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where there is a place for it: each run commits its record to
  // the disk, which on a real disk would cost most of the run.
  char inMemory[] = "/dev/shm/quendal-fuzz-XXXXXX";
  char onDisk[] = "/tmp/quendal-fuzz-XXXXXX";
  char* directory = mkdtemp(inMemory);
  if (directory == nullptr) directory = mkdtemp(onDisk);
  if (directory == nullptr || chdir(directory) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::remove("QUENDAL.TXT");
  platform::TestDevice device;
  for (size_t at = 0; at < size; ++at) {
    device.After(20);
    switch (data[at]) {
      case 0xFF:
        device.Break();
        break;
      case 0xFE:
        if (at + 1 < size) device.Press(platform::PcKey{0, data[++at]});
        break;
      case 0xFD:
        device.After(500);
        break;
      default:
        device.Press(platform::PcKey{data[at], 0});
        break;
    }
  }
  platform::ProcessResult result = platform::RunProcess(device, QuendalProgram);
  if (result.exitCode != 0 && result.exitCode != 255) {
    std::fprintf(stderr, "exit code %d: %s\n", result.exitCode, result.report.c_str());
    std::abort();
  }
  std::ifstream file("QUENDAL.TXT", std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  std::string problem = record_check::Problem(bytes.str());
  if (!problem.empty()) {
    std::fprintf(stderr, "the file: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
