/*
 * Puts the outcome of a run into words: one line for the log, and the closing lines the user
 * reads. The functions share no state and don't call each other, so the counts and flags passed in
 * must already agree.
 */
#include "devices/session/session_end.h"

namespace platform {

std::string HowTheCallEnded(const ProcessResult& result, int linesWritten, bool timedOut,
                            std::string unsaved) {
  const std::string lines = std::to_string(linesWritten) + (linesWritten == 1 ? " line" : " lines");
  std::string how;
  switch (result.kind) {
    case StopKind::Normal:
      how = linesWritten > 0 ? "record written (" + lines + ")" : "no record";
      break;
    case StopKind::Break:
      how = "Ctrl-Break";
      break;
    case StopKind::RuntimeError:
      // The report is kept up to its first carriage return; without one, find gives npos and
      // substr keeps it whole.
      how = result.report.substr(0, result.report.find('\r'));
      break;
    case StopKind::Signal:
      // Signal 14 reads "time-out" only with timedOut set, otherwise "signal 14".
      how = result.signal == kHangUpSignal ? "hang-up"
            : result.signal == kTimeOutSignal && timedOut
                ? "time-out"
                : "signal " + std::to_string(result.signal);
      break;
  }
  // A normal end already has its count, so only the others gain it: "Ctrl-Break, 3 lines written".
  if (result.kind != StopKind::Normal && linesWritten > 0) how += ", " + lines + " written";
  if (!unsaved.empty()) {
    if (unsaved.back() == '\n') unsaved.pop_back();
    how += "; answers not saved: " + unsaved;
  }
  return how;
}

std::string TimeUpWords(const TimeUp& up) {
  std::string words = up.boardTime ? "Your minutes are up" : "Idle too long";
  // Lost answers outrank the rest: even with 5 lines written, no saved answers are mentioned and
  // no goodbye follows.
  if (up.answersLost) return words + ": your answers were not saved. Please tell the sysop.";
  if (up.linesWritten > 0 && up.answerCut) {
    words += ": answers saved, not the half-typed one.";
  } else if (up.linesWritten > 0) {
    words += ": the answers you gave are saved.";
  } else if (up.answerCut) {
    words += ": the half-typed answer is not saved.";
  } else {
    words += ": no answer was given.";
  }
  return words + (up.backToBoard ? " Back to the board." : " Goodbye.");
}

std::string ReceivedWords(int linesWritten, bool backToBoard) {
  if (linesWritten == 0) return "";
  return std::string("The group has your answers: nothing to send. ") +
         (backToBoard ? "A key takes you back to the board." : "A key ends the call.");
}

std::string LastWords(const ProcessResult& result, bool answersLost) {
  const std::string notSaved = "Your answers were not saved.";
  if (result.kind == StopKind::RuntimeError) {
    const std::string report = result.report.substr(0, result.report.find('\r'));
    // This path returns before the request to tell the sysop.
    return answersLost ? report + " " + notSaved : report;
  }
  return answersLost ? notSaved + " Please tell the sysop." : "";
}

}  // namespace platform
