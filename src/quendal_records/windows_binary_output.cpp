// Linked into the Windows programs whose standard output carries text as it is
// made: the C library would turn each LF into CR LF, and CSV's CR LF into CR CR LF.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

const bool kBinaryOutput = [] {
  _setmode(_fileno(stdout), _O_BINARY);
  return true;
}();

}  // namespace
