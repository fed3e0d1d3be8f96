// quendal: the application questionnaire, run in the terminal it is started from.
#include <langinfo.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "devices/terminal/terminal_device.h"
#include "devices/terminal/terminal_encoding.h"
#include "forms/application_file.h"
#include "forms/main.h"
#include "options/program_options.h"
#include "pc/dos.h"

namespace {

constexpr program_options::Program kProgram{
    .name = "quendal",
    .usage = "usage: quendal\n",
    .help =
        "\n"
        "The application questionnaire, full-screen in the terminal it is started from:\n"
        "the answers are appended to QUENDAL.TXT in the current directory.\n"
        "\n"
        "  -h, --help  show this and end\n"
        "  --version   show the name and version and end\n"};

// While the terminal is set up memory may run out before an exception can
// even be made: the message goes out at once, and nothing was changed yet.
void OutOfMemoryAtSetUp() {
  static const char message[] = "quendal: out of memory\n";
  (void)!write(STDERR_FILENO, message, sizeof message - 1);
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto code = program_options::Answer(
          kProgram, program_options::ParseCommandLine(kProgram, argc, argv))) {
    return *code;
  }
  std::unique_ptr<platform::TerminalDevice> device;
  std::string error;
  // Everything that can fail in setting up the terminal fails here, before
  // the application file is opened or created.
  std::set_new_handler(OutOfMemoryAtSetUp);
  device = platform::TerminalDevice::Open(error);
  std::set_new_handler(nullptr);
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
  // Answers the file could not take are the applicant's to keep: they go
  // where the terminal shows them, in the character set the screen was drawn in.
  const std::string unsaved = UnsavedRecordLines(platform::TerminalTakesUtf8(
      std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"), nl_langinfo(CODESET)));
  if (!unsaved.empty()) {
    std::fprintf(stderr, "quendal: your answers could not be saved in %s; here they are:\n%s",
                 ApplicationFileName, unsaved.c_str());
  }
  if (result.kind == platform::StopKind::Signal) {
    // Ends the way the signal would have ended it, for whoever waits on us.
    std::signal(result.signal, SIG_DFL);
    std::raise(result.signal);
  }
  return result.exitCode;
}
