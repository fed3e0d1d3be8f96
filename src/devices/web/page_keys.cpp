// Prints the page's copy of the key table, when the program is built.
#include <cstdio>

#include "devices/web/web_keys.h"

int main() {
  const std::string script = platform::web::PageKeyScript();
  return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() &&
                 std::fflush(stdout) == 0
             ? 0
             : 1;
}
