// quendal: the application questionnaire, run in the Windows console it is
// started from.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "devices/windows/windows_console_device.h"
#include "devices/windows/windows_own_console.h"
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
        "The application questionnaire, full-screen in the Windows console it is\n"
        "started from: the answers are appended to QUENDAL.TXT in the current directory.\n"
        "\n"
        "  -h, --help  show this and end\n"
        "  --version   show the name and version and end\n"};

// Long enough to copy the addresses down by hand; a window left on a machine
// nobody comes back to still goes.
constexpr int kOwnWindowMs = 5 * 60 * 1000;

}  // namespace

int main(int argc, char** argv) {
  if (auto code = program_options::Answer(
          kProgram, program_options::ParseCommandLine(kProgram, argc, argv))) {
    return *code;
  }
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
  // Answers the file could not take are the applicant's to keep: a console
  // is given their characters whatever its code page; a file or a pipe gets
  // the code page 437 bytes they would have been stored as.
  const std::string header = std::string("quendal: your answers could not be saved in ") +
                             ApplicationFileName + "; here they are:\n";
  HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  const bool console = GetConsoleMode(standardError, &mode) != 0;
  const std::string unsaved = UnsavedRecordLines(console);
  if (!unsaved.empty() && console) {
    const std::string text = header + unsaved;
    std::wstring wide(text.size(), L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                                        static_cast<int>(text.size()), wide.data(),
                                                        static_cast<int>(wide.size()))));
    DWORD written = 0;
    WriteConsoleW(standardError, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else if (!unsaved.empty()) {
    std::fputs((header + unsaved).c_str(), stderr);
  }
  // A double-clicked run's window would take the closing screen, or the
  // report of what went wrong, with it. Ctrl-C and a closed window mean "go".
  // Answers shown because the file could not take them keep it open too.
  if (result.kind == platform::StopKind::Normal ||
      result.kind == platform::StopKind::RuntimeError || !unsaved.empty()) {
    platform::KeepOwnWindowOpen(kOwnWindowMs);
  }
  return result.exitCode;
}
