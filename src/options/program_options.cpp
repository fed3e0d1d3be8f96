#include "options/program_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace program_options {

namespace {

// An argument in quotes as a message shows it: what a terminal would act on
// (C0 and C1 controls, DEL) and the backslash come as \xNN, the rule the
// door and the web apply to outside text (devices/posix/printable.h, which
// is not built for Windows).
std::string Quoted(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown = "\"";
  for (char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0) || byte == '\\') {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += character;
    }
  }
  return shown + "\"";
}

// Standard output took the whole answer, or it was told on standard error.
bool Flushed(const Program& program) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "%.*s: standard output: %s\n", static_cast<int>(program.name.size()),
               program.name.data(), std::strerror(error));
  return false;
}

}  // namespace

CommandLine ParseCommandLine(const Program& program, int argc, const char* const* argv) {
  CommandLine line;
  auto wrong = [&line](std::string what) {
    if (line.wrong.empty()) line.wrong = std::move(what);
  };
  size_t operands = 0;
  bool optionsEnded = false;
  for (int at = 1; at < argc; ++at) {
    const std::string_view argument = argv[at];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // "-" alone is an operand, as a name for standard input is.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      if (++operands > program.mostOperands) wrong("unexpected argument " + Quoted(argument));
      line.arguments.push_back({{}, argument});
      continue;
    }
    if (argument == "--help" || argument == "-h" || argument == "--version") {
      line.asked = argument == "--version" ? CommandLine::Asked::Version : CommandLine::Asked::Help;
      line.wrong.clear();
      line.arguments.clear();
      return line;
    }
    const auto option = std::ranges::find(program.options, argument, &Option::name);
    if (option == program.options.end()) {
      wrong("unknown option " + Quoted(argument));
    } else if (option->value.empty()) {
      line.arguments.push_back({option->name, {}});
    } else if (at + 1 == argc) {
      wrong(std::string(option->name) + " needs " + std::string(option->value));
    } else {
      line.arguments.push_back({option->name, argv[++at]});
    }
  }
  if (operands < program.leastOperands) wrong("no " + std::string(program.operand) + " given");
  if (!line.wrong.empty()) {
    line.asked = CommandLine::Asked::Wrong;
    line.arguments.clear();
  }
  return line;
}

std::optional<int> Answer(const Program& program, const CommandLine& line) {
  const auto name = static_cast<int>(program.name.size());
  switch (line.asked) {
    case CommandLine::Asked::Run:
      return std::nullopt;
    case CommandLine::Asked::Help:
      std::fwrite(program.usage.data(), 1, program.usage.size(), stdout);
      std::fwrite(program.help.data(), 1, program.help.size(), stdout);
      return Flushed(program) ? 0 : program.failure;
    case CommandLine::Asked::Version:
      std::printf("%.*s %s\n", name, program.name.data(), QUENDAL_VERSION);
      return Flushed(program) ? 0 : program.failure;
    case CommandLine::Asked::Wrong:
      break;
  }
  std::fprintf(stderr, "%.*s: %s (see %.*s --help)\n", name, program.name.data(),
               line.wrong.c_str(), name, program.name.data());
  return program.failure;
}

}  // namespace program_options
