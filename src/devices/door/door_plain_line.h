// The one line a caller whose terminal cannot show the door gets, sent as it
// is: no telnet, no ANSI.
#pragma once

#include <string>

namespace platform {

// The longest the door waits for the client to have the line.
inline constexpr long kPlainLineMs = 5000;

// Writes line to output, and on a socket waits until the client has it: a
// socket closed with unread input is reset, and the reset can beat the line.
// What the caller types meanwhile on input is read and dropped. SIGPIPE is
// ignored from then on.
void SayPlainly(int input, int output, const std::string& line);

}  // namespace platform
