/*
 * Probes the machine with a shell command or a file check and turns a failure into a sentence
 * naming what to install. The checks share Missing(), which has PackageFor() search the package
 * lists. The text searched for can differ from the name probed: the entry vt220 is looked up as
 * TERM=vt220.
 */
#include "tools.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tmux.h"

namespace e2e {

std::string PackageFor(const std::string& thing) {
  // The tests' own list first: a package several lists hold is named by it.
  const std::filesystem::path lists =
      std::filesystem::path(QUENDAL_SOURCE_DIR) / "packaging/debian";
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // With an error code, a directory that cannot be read gives no files instead of an exception,
  // and the general answer at the end is returned.
  for (const auto& file : std::filesystem::directory_iterator(lists, error))
    if (file.path().extension() == ".txt") files.push_back(file.path());
  // false sorts before true, so test.txt comes first and the others follow by path, whatever order
  // the directory gives.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return std::make_pair(a.filename() != "test.txt", a) <
           std::make_pair(b.filename() != "test.txt", b);
  });
  for (const auto& file : files) {
    std::ifstream list(file);
    for (std::string line; std::getline(list, line);) {
      // The backquotes make the match exact: `xterm` is not found in a line that has only
      // `xterm-kitty`.
      if (line.empty() || line[0] == '#' || line.find("`" + thing + "`") == std::string::npos)
        continue;
      return "the Debian package " + line.substr(0, line.find_first_of(" \t#")) +
             " (packaging/debian/" + file.filename().string() + ")";
    }
  }
  return "the packages of packaging/debian/";
}

namespace {

std::string Missing(const std::string& what, const std::string& thing) {
  return what + " is missing: install " + PackageFor(thing);
}

bool Succeeds(const std::string& command) {
  // Stays -1, and so counts as failure, if the command could not be started.
  int status = -1;
  Shell(command + " > /dev/null 2>&1", &status);
  return status == 0;
}

}  // namespace

std::string MissingProgram(const std::vector<std::string>& programs) {
  for (const std::string& program : programs)
    if (!Succeeds("command -v " + Quoted(program))) return Missing(program, program);
  return "";
}

std::string MissingEntry(const std::string& entry) {
  if (Succeeds("infocmp " + Quoted(entry))) return "";
  return Missing("the terminfo entry " + entry, "TERM=" + entry);
}

std::string MissingPythonModule(const std::string& module) {
  // The interpreter is checked first, or its absence would be reported as a missing module. The
  // full path keeps another python3 on PATH from answering.
  if (!std::filesystem::exists("/usr/bin/python3"))
    return Missing("/usr/bin/python3", "/usr/bin/python3");
  if (Succeeds("/usr/bin/python3 -c " + Quoted("import " + module))) return "";
  return Missing("the Python module " + module, "import " + module);
}

std::string MissingFile(const std::string& path, const std::string& thing) {
  return std::filesystem::exists(path) ? "" : Missing(path, thing);
}

}  // namespace e2e
