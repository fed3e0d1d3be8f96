// --help and --version for the door and the web server: either one, anywhere
// on the command line, answers on standard output and ends the program before
// anything else is read or checked. An option's value is its own: in
// `--dir --help` the directory is named "--help".
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

// The exit code if --help (answered with `usage` and `options`) or --version
// (with `version`) was asked for: 0, or `failure` when standard output did
// not take the answer. Nothing if neither was.
inline std::optional<int> AnswerHelpOrVersion(int argc, char** argv, const char* usage,
                                              const char* options, const char* version,
                                              std::span<const std::string_view> withValues,
                                              int failure) {
  for (int at = 1; at < argc; ++at) {
    const std::string_view argument = argv[at];
    if (argument == "--help") {
      std::printf("%s%s", usage, options);
    } else if (argument == "--version") {
      std::fputs(version, stdout);
    } else {
      for (std::string_view option : withValues) {
        if (argument == option) ++at;
      }
      continue;
    }
    return std::fflush(stdout) == 0 ? 0 : failure;
  }
  return std::nullopt;
}
