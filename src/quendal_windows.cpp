// quendal: the application questionnaire, run in the Windows console it is
// started from.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "devices/windows/windows_console_device.h"
#include "forms/main.h"
#include "pc/dos.h"

int main() {
  std::string error;
  auto device = platform::WindowsConsoleDevice::Open(error);
  if (!device) {
    std::fprintf(stderr, "quendal: %s\n", error.c_str());
    return 1;
  }
  platform::ProcessResult result = platform::RunProcess(*device, QuendalProgram);
  device.reset();
  // The report goes out once the console is itself again, its CR LF as it is.
  _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(result.report.data(), 1, result.report.size(), stdout);
  std::fflush(stdout);
  return result.exitCode;
}
