// The command line as every program reads it: --help (or -h) and --version
// answered on standard output wherever they stand, before anything else is
// read or checked; an option's value is its own (in `--dir --help` the
// directory is named "--help"); "--" ends the options, so that an operand
// may begin with "-"; and a command line that is wrong told in one line on
// standard error, with the program's failure code, before it does anything.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace program_options {

struct Option {
  std::string_view name;   // "--idle"
  std::string_view value;  // what it takes, as the usage names it ("MINUTES"); empty: nothing
};

struct Program {
  std::string_view name;                 // as --version and every message give it
  std::string_view usage;                // the "usage: " lines, which --help begins with
  std::string_view help;                 // the rest of --help: what it does, then its options
  std::span<const Option> options = {};  // besides --help, -h and --version
  std::string_view operand = {};         // what an operand is ("FILE"), for "no FILE given"
  size_t leastOperands = 0;
  size_t mostOperands = 0;
  // The exit code of a start that fails: a command line that is wrong (an
  // unknown option, an option without its value, an operand too many or too
  // few), or a standard output that does not take the answer.
  int failure = 1;
};

// An option given, with its value, or an operand (with no option).
struct Argument {
  std::string_view option;
  std::string_view value;
  bool operator==(const Argument&) const = default;
};

struct CommandLine {
  enum class Asked { Run, Help, Version, Wrong };
  Asked asked = Asked::Run;
  std::string wrong;                // what is wrong (the first thing), in words
  std::vector<Argument> arguments;  // Run: what to run with, in the order given
};

CommandLine ParseCommandLine(const Program& program, int argc, const char* const* argv);

// Nothing when the program is to run with the command line's arguments;
// else the exit code, once --help or --version was answered or what is
// wrong was told.
std::optional<int> Answer(const Program& program, const CommandLine& line);

}  // namespace program_options
