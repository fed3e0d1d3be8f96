// quendal: the application questionnaire, run in the terminal it is started from.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#include "forms/main.h"
#include "platform/dos.h"
#include "platform/terminal_device.h"

int main() {
  // Only the character set matters: it says whether the terminal takes UTF-8.
  std::setlocale(LC_CTYPE, "");
  std::unique_ptr<platform::TerminalDevice> device;
  std::string error;
  try {
    // Everything that can fail in setting up the terminal fails here, before
    // the application file is opened or created.
    device = platform::TerminalDevice::Open(error);
  } catch (const std::bad_alloc&) {
    device.reset();
    error = "out of memory";
  }
  if (!device) {
    std::fprintf(stderr, "quendal: %s\n", error.c_str());
    return 1;
  }
  platform::ProcessResult result = platform::RunProcess(*device, QuendalProgram);
  device.reset();
  // The report goes out once the terminal is itself again. SIGPIPE stays
  // ignored: a closed standard output loses the report, not the exit code.
  std::fwrite(result.report.data(), 1, result.report.size(), stdout);
  std::fflush(stdout);
  if (result.kind == platform::StopKind::Signal) {
    // Ends the way the signal would have ended it, for whoever waits on us.
    std::signal(result.signal, SIG_DFL);
    std::raise(result.signal);
  }
  return result.exitCode;
}
