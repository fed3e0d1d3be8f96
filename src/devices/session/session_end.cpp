#include "devices/session/session_end.h"

namespace platform {

std::string HowTheCallEnded(const ProcessResult& result, int linesWritten) {
  const std::string lines = std::to_string(linesWritten) + (linesWritten == 1 ? " line" : " lines");
  std::string how;
  switch (result.kind) {
    case StopKind::Normal:
      return linesWritten > 0 ? "record written (" + lines + ")" : "no record";
    case StopKind::Break:
      how = "Ctrl-Break";
      break;
    case StopKind::RuntimeError:
      how = result.report.substr(0, result.report.find('\r'));
      break;
    case StopKind::Signal:
      how = result.signal == kHangUpSignal    ? "hang-up"
            : result.signal == kTimeOutSignal ? "time-out"
                                              : "signal " + std::to_string(result.signal);
      break;
  }
  if (linesWritten > 0) how += ", " + lines + " written";
  return how;
}

}  // namespace platform
