// What the end-to-end tests need of the machine besides the programs under
// test: programs, terminfo entries, a Python module, a font. Each check gives
// "" when the thing is there, otherwise the one line a test fails with, which
// names the Debian package that brings it as packaging/debian/ lists it.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// "the Debian package NAME (packaging/debian/LIST.txt)": the package whose
// line in the lists gives thing in backquotes (`tmux`, `TERM=xterm-kitty`,
// `import pyte`).
std::string PackageFor(const std::string& thing);

// The first of the programs not on PATH.
std::string MissingProgram(const std::vector<std::string>& programs);
// A terminfo entry the terminal type's programs would not find.
std::string MissingEntry(const std::string& entry);
// A module Debian's python3 does not import (or that python3 itself).
std::string MissingPythonModule(const std::string& module);
// A file a package installs, such as a font.
std::string MissingFile(const std::string& path, const std::string& thing);

}  // namespace e2e
