// quendal: the application questionnaire, run in the Windows console it is
// started from.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "devices/windows/windows_console_device.h"
#include "devices/windows/windows_own_console.h"
#include "forms/main.h"
#include "pc/dos.h"

namespace {

// Long enough to copy the addresses down by hand; a window left on a machine
// nobody comes back to still goes.
constexpr int kOwnWindowMs = 5 * 60 * 1000;

}  // namespace

int main() {
  std::string error;
  auto device = platform::WindowsConsoleDevice::Open(error);
  if (!device) {
    std::fprintf(stderr, "quendal: %s\n", error.c_str());
    platform::KeepOwnWindowOpen(kOwnWindowMs);
    return 1;
  }
  platform::ProcessResult result = platform::RunProcess(*device, QuendalProgram);
  device.reset();
  // The report goes out once the console is itself again, its CR LF as it is.
  _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(result.report.data(), 1, result.report.size(), stdout);
  std::fflush(stdout);
  // A double-clicked run's window would take the closing screen, or the
  // report of what went wrong, with it. Ctrl-C and a closed window mean "go".
  if (result.kind == platform::StopKind::Normal ||
      result.kind == platform::StopKind::RuntimeError) {
    platform::KeepOwnWindowOpen(kOwnWindowMs);
  }
  return result.exitCode;
}
