// How a run for someone at the other end of a connection (a caller of the
// door, an applicant in a browser) ended, in the words of the sysop's log.
#pragma once

#include <string>

#include "pc/dos.h"

namespace platform {

// What TerminateSignal gives for a connected device's own reasons to end.
inline constexpr int kHangUpSignal = 1;    // SIGHUP: the connection is gone
inline constexpr int kTimeOutSignal = 14;  // SIGALRM: idle too long, or out of time

// "record written (5 lines)", "hang-up", "time-out", "Ctrl-Break",
// "Runtime error 005 at OpenApplicationFile.", "signal 15", each but the
// first followed by the lines that reached the file, if any.
std::string HowTheCallEnded(const ProcessResult& result, int linesWritten);

}  // namespace platform
