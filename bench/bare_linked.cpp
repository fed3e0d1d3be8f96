// The bare loop of bare.c as a C++ program linked as the program is (the
// build gives it the same link options and libraries): the yardstick for the
// start of a program that loads the C++ runtime and the terminfo library, as
// the .deb's does. Both are named below so that the linker keeps them, though
// the loop never calls them.
#include <term.h>

#include <string>

#define main BareLoop
#include "bare.c"
#undef main

int main(int argc, char** argv) {
  if (argc == 0) {
    // Never run: a use of each library.
    int failed = 0;
    setupterm(nullptr, 1, &failed);
    return static_cast<int>(std::to_string(failed).size());
  }
  return BareLoop(argc, argv);
}
