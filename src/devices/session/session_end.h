// How a run for someone at the other end of a connection (a caller of the
// door, an applicant in a browser) ended, in the words of the sysop's log,
// and what that someone is told when the answers did not reach the file.
#pragma once

#include <string>

#include "pc/dos.h"

namespace platform {

// What TerminateSignal gives for a connected device's own reasons to end.
inline constexpr int kHangUpSignal = 1;    // SIGHUP: the connection is gone
inline constexpr int kTimeOutSignal = 14;  // SIGALRM: idle too long, or out of time

// "record written (5 lines)", "hang-up", "time-out", "Ctrl-Break",
// "Runtime error 005 at OpenApplicationFile.", "signal 15", each but the
// first followed by the lines that reached the file, if any. timedOut: the
// device itself ended the run for time; a SIGALRM from elsewhere is the
// signal it was. unsaved: the record's lines the file could not take
// (UnsavedRecordLines), which follow after "; answers not saved: " as one
// line of the log.
std::string HowTheCallEnded(const ProcessResult& result, int linesWritten, bool timedOut,
                            std::string unsaved = "");

// What a user whose time ran out is told, true to the case.
struct TimeUp {
  bool boardTime = false;    // the board's minutes ran out, not the idle time
  int linesWritten = 0;      // the record's lines that reached the file
  bool answersLost = false;  // lines the file could not take
  bool answerCut = false;    // an answer was being typed
  bool backToBoard = false;  // a board takes the caller back
};
// One line, short enough for the last row of 80 columns.
std::string TimeUpWords(const TimeUp& up);

// The line under the closing screen of a run that wrote its lines: the
// screen asks for QUENDAL.TXT to be sent, which a caller has not got and
// need not send. Empty when no line was written.
std::string ReceivedWords(int linesWritten, bool backToBoard);

// The line the user is given at the end where the screen does not say it:
// the run-time error report, and that the answers were not saved (with a
// word to tell the sysop when a stop ended the write); empty when there is
// nothing to say.
std::string LastWords(const ProcessResult& result, bool answersLost);

}  // namespace platform
