// The command line as every program reads it: the arguments given, and what
// the program is asked to do with them.
#include "options/program_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using program_options::Argument;
using Asked = program_options::CommandLine::Asked;

constexpr program_options::Option kOptions[] = {{"--flag", ""}, {"--dir", "DIRECTORY"}};

struct Case {
  std::vector<const char*> arguments;
  Asked asked;
  std::string wrong;
  std::vector<Argument> read;
};

void Expect(const program_options::Program& program, const std::vector<Case>& cases) {
  for (const Case& test : cases) {
    std::vector<const char*> argv = {"program"};
    argv.insert(argv.end(), test.arguments.begin(), test.arguments.end());
    std::string shown;
    for (const char* argument : test.arguments) shown += std::string(argument) + " ";
    SCOPED_TRACE(shown);
    const auto line =
        program_options::ParseCommandLine(program, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.asked, test.asked);
    EXPECT_EQ(line.wrong, test.wrong);
    EXPECT_EQ(line.arguments, test.read);
  }
}

TEST(ProgramOptions, ReadOptionsTheirValuesAndOperandsInOrder) {
  const program_options::Program program{
      .name = "program", .usage = "", .help = "", .options = kOptions, .mostOperands = 1};
  Expect(program,
         {
             {{}, Asked::Run, "", {}},
             {{"--flag", "--dir", "--help", "file"},
              Asked::Run,
              "",
              {{"--flag", ""}, {"--dir", "--help"}, {"", "file"}}},
             {{"--dir", "a", "--dir", ""}, Asked::Run, "", {{"--dir", "a"}, {"--dir", ""}}},
             // After "--" an operand may begin with "-"; "-" alone is one anyway.
             {{"--", "--help"}, Asked::Run, "", {{"", "--help"}}},
             {{"-"}, Asked::Run, "", {{"", "-"}}},
             {{"--", "--"}, Asked::Run, "", {{"", "--"}}},
         });
}

TEST(ProgramOptions, AnswerHelpOrVersionWhereverTheyStand) {
  const program_options::Program program{
      .name = "program", .usage = "", .help = "", .options = kOptions};
  Expect(program, {
                      {{"--help"}, Asked::Help, "", {}},
                      {{"-h"}, Asked::Help, "", {}},
                      {{"--flag", "--version"}, Asked::Version, "", {}},
                      // Over a command line that is wrong before it, and the first of the two.
                      {{"--bogus", "operand", "--help"}, Asked::Help, "", {}},
                      {{"--version", "--help"}, Asked::Version, "", {}},
                  });
}

TEST(ProgramOptions, TellTheFirstThingWrong) {
  const program_options::Program program{.name = "program",
                                         .usage = "",
                                         .help = "",
                                         .options = kOptions,
                                         .operand = "FILE",
                                         .leastOperands = 1,
                                         .mostOperands = 2};
  Expect(program,
         {
             {{"--bogus", "--dir"}, Asked::Wrong, "unknown option \"--bogus\"", {}},
             {{"a", "--dir"}, Asked::Wrong, "--dir needs DIRECTORY", {}},
             {{"a", "b", "c", "--x"}, Asked::Wrong, "unexpected argument \"c\"", {}},
             {{"--flag"}, Asked::Wrong, "no FILE given", {}},
             // No "=" form: the option's value is the next argument.
             {{"--dir=a", "a"}, Asked::Wrong, "unknown option \"--dir=a\"", {}},
             // What a terminal would act on is shown, not sent to it.
             {{"-\x1b[2J\\\x9b"}, Asked::Wrong, "unknown option \"-\\x1b[2J\\x5c\\x9b\"", {}},
         });
}

}  // namespace
