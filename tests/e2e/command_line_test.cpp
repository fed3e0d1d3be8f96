// Every program's command line: --help, --version and a command line that
// is wrong answer alike, each before the program does anything; and each
// program's man page renders cleanly and lists the options its --help does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using e2e::Quoted;
using e2e::Read;
using e2e::Shell;

struct Program {
  const char* name;
  const char* path;
  int failure;  // the exit code of a wrong command line, or of a standard output that takes no
                // answer
  // Wrong in a way of its own: the arguments, and what the program says is wrong.
  const char* wrongArguments;
  const char* wrong;
};

// The words of text between any of the separators.
std::vector<std::string> Words(const std::string& text, const char* separators) {
  std::vector<std::string> words;
  for (size_t at = 0; (at = text.find_first_not_of(separators, at)) != std::string::npos;) {
    const size_t end = text.find_first_of(separators, at);
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

void PrintTo(const Program& program, std::ostream* out) {
  *out << program.name;
}

class CommandLine : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quendal-cmd-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    // Whatever the command line, the program started nothing in its directory.
    EXPECT_TRUE(std::filesystem::is_empty(directory_));
    std::filesystem::remove_all(directory_);
  }

  struct Ran {
    int status = -1;
    std::string output, errors;
  };
  // The program with these arguments in the scratch directory, with no
  // terminal and nothing on standard input (one that ran on would end, in time).
  Ran Run(const std::string& arguments, const std::string& output = "") {
    Ran ran;
    const std::filesystem::path errors =
        std::filesystem::temp_directory_path() / (directory_.filename().string() + ".err");
    ran.output = Shell("cd " + Quoted(directory_.string()) + " && timeout 10 setsid " +
                           Quoted(GetParam().path) + " " + arguments + " < /dev/null 2> " +
                           Quoted(errors.string()) + output,
                       &ran.status);
    ran.errors = Read(errors);
    std::filesystem::remove(errors);
    return ran;
  }
  std::string Name() const { return GetParam().name; }

  std::filesystem::path directory_;
};

TEST_P(CommandLine, AnswersHelpAndVersionOnStandardOutput) {
  const Ran version = Run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, Name() + " " + QUENDAL_VERSION + "\n");
  EXPECT_EQ(version.errors, "");

  const Ran help = Run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.errors, "");
  EXPECT_TRUE(help.output.starts_with("usage: " + Name() + " ") ||
              help.output.starts_with("usage: " + Name() + "\n"))
      << help.output;
  EXPECT_NE(help.output.find("\n  -h, --help "), std::string::npos) << help.output;
  EXPECT_NE(help.output.find("\n  --version "), std::string::npos) << help.output;
  EXPECT_TRUE(help.output.ends_with("\n"));
  // -h is --help; either answers wherever it stands, over what is wrong, and
  // the first of the two is answered.
  for (const char* arguments : {"-h", "--bogus --help", "x y --help", "--version --help"}) {
    SCOPED_TRACE(arguments);
    const Ran again = Run(arguments);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output,
              std::string(arguments).starts_with("--version") ? version.output : help.output);
    EXPECT_EQ(again.errors, "");
  }
}

TEST_P(CommandLine, RefusesAWrongCommandLineAlike) {
  const std::string see = " (see " + Name() + " --help)\n";
  for (const auto& [arguments, wrong] :
       {std::pair<std::string, std::string>{"--bogus", "unknown option \"--bogus\""},
        {"--bogus --other", "unknown option \"--bogus\""},
        {GetParam().wrongArguments, GetParam().wrong}}) {
    SCOPED_TRACE(arguments);
    const Ran ran = Run(arguments);
    EXPECT_EQ(ran.status, GetParam().failure);
    EXPECT_EQ(ran.output, "");
    EXPECT_EQ(ran.errors, Name() + ": " + wrong + see);
  }
}

TEST_P(CommandLine, SaysWhenStandardOutputTakesNoAnswer) {
  for (const char* option : {"--version", "--help"}) {
    SCOPED_TRACE(option);
    const Ran ran = Run(option, " > /dev/full");
    EXPECT_EQ(ran.status, GetParam().failure);
    EXPECT_EQ(ran.errors, Name() + ": standard output: No space left on device\n");
  }
}

// As lintian reads a page for its groff messages, and as man shows it on a
// terminal of 80 columns; every option --help lists is in the page's OPTIONS.
TEST_P(CommandLine, ItsManPageRendersCleanlyAndListsItsOptions) {
  std::string missing = e2e::MissingProgram({"man"});
  if (!missing.empty()) FAIL() << missing;
  const std::string page =
      Quoted(std::string(QUENDAL_SOURCE_DIR) + "/man/" + GetParam().name + ".1");
  const std::string environment =
      "env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80 ";
  EXPECT_EQ(
      Shell(environment + "man --warnings -E UTF-8 -l -Tutf8 -Z " + page + " 2>&1 >/dev/null"), "");
  const std::string text = Shell(environment + "man -l " + page + " 2>&1");
  EXPECT_NE(text.find("\nEXIT STATUS\n"), std::string::npos) << text;
  const size_t start = text.find("\nOPTIONS\n");
  ASSERT_NE(start, std::string::npos) << text;
  // The tags of its entries: the lines at the section's first indent.
  std::set<std::string> tagged;
  std::istringstream lines(text.substr(start + 9));
  for (std::string line;
       std::getline(lines, line) && !(line.size() > 0 && std::isupper(line[0]));) {
    if (!line.starts_with(std::string(7, ' ')) || line.size() < 8 || line[7] == ' ') continue;
    for (const std::string& word : Words(line, " ,")) tagged.insert(word);
  }
  std::set<std::string> listed;
  for (const std::string& word : Words(Run("--help").output, " \n[|],")) {
    if (word == "-h" ||
        (word.size() > 2 && word.starts_with("--") &&
         word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos)) {
      listed.insert(word);
    }
  }
  EXPECT_TRUE(listed.contains("--help") && listed.contains("--version") && listed.contains("-h"));
  for (const std::string& name : listed) {
    EXPECT_TRUE(tagged.contains(name)) << name << " is not in the OPTIONS of " << page << ":\n"
                                       << text.substr(start);
  }
}

const Program kPrograms[] = {
    {"quendal", QUENDAL_BINARY, 1, "file", "unexpected argument \"file\""},
    {"quendal-records", QUENDAL_RECORDS_BINARY, 2, "--csv", "no FILE given"},
    {"quendal-door", QUENDAL_DOOR_BINARY, 1, "--idle", "--idle needs MINUTES"},
    {"quendal-web", QUENDAL_WEB_BINARY, 1, "--dir records --listen", "--listen needs ADDRESS:PORT"},
};

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& program) {
                           std::string name = program.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
