// Outside text (a name from a drop file, a path, an option's value) as it may
// be shown in a message or written to a log: what a terminal would act on
// comes as \xNN.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Control bytes (C0, DEL, and 0x80-0x9F, which a terminal may take as C1
// controls) and the backslash as \xNN; code page 437 letters and UTF-8 pass
// as they are.
std::string Printable(std::string_view text);

}  // namespace platform
