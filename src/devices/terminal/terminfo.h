// The terminal's own strings, from its terminfo entry, ready to send.
#pragma once

#include <string>
#include <string_view>

#include "devices/terminal/terminal_look.h"
#include "devices/terminal/terminal_writer.h"

namespace platform {

// A terminfo string with its padding ("$<5>", "$<2*/>") taken out. The
// delays were for terminals that lose characters while they work; every
// terminal still in use either keeps up or has flow control ("xon"), and
// a delay sent as text shows on the screen as "$<5>".
std::string WithoutPadding(std::string_view capability);

// The rest needs the entry loaded (setupterm).

// A string capability, padding removed; "" when the entry has none.
std::string Capability(const char* name);
bool HasCapability(const char* name);

// The strings the writer draws with. Direct colour is always sent in the
// semicolon form, 38;2;R;G;B, which more terminals read than the colon
// form some entries hold.
TerminalStrings TerminalStringsFor(ColorDepth depth, bool unicode);

}  // namespace platform
