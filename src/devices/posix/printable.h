// Outside text (a name from a drop file, a path, an option's value) as it may
// be shown in a message or written to a log: what a terminal would act on
// comes as \xNN.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Control characters (C0, DEL, and the C1 controls U+0080-U+009F, which a
// terminal may act on), the backslash and every byte that is not valid UTF-8
// (a UTF-16 file's byte-order mark, code page 437's upper half) as \xNN: the
// text is UTF-8 from then on, and a UTF-8 path passes as it is.
std::string Printable(std::string_view text);

}  // namespace platform
