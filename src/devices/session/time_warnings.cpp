/*
 * Picks the next time notice from the board's marks and the idle cut, whichever comes first. Next
 * changes nothing, so the same notice comes back until Given records it as shown.
 */
#include "devices/session/time_warnings.h"

#include <algorithm>
#include <iterator>

namespace platform {
namespace {

// Minutes left of the board's time at which the caller is told.
constexpr int kMinutes[] = {5, 3, 2, 1};
constexpr long kMinuteMs = 60 * 1000;

}  // namespace

std::string SessionIdleNotice(long idleMilliseconds) {
  // Rounds to the nearest minute, at least 1: 90000 ms gives 2, 89999 gives 1.
  const long minutes = std::max(1L, (idleMilliseconds + 30000) / kMinuteMs);
  return "No key for " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") +
         ": the session ends within a minute, with the answers given kept. Press a key to stay.";
}

std::optional<TimeWarnings::Due> TimeWarnings::Next(long now, long started,
                                                    std::optional<long> session, long lastKey,
                                                    long idle) const {
  std::optional<Due> next;
  if (session) {
    const int marks = static_cast<int>(std::size(kMinutes));
    for (int mark = sessionGiven_; mark < marks; ++mark) {
      const long left = kMinutes[mark] * kMinuteMs;
      if (left >= *session) continue;  // past at the start
      const long at = started + *session - left;
      // Skips a mark once the following one is due too: 8.5 minutes into 10, marks 5 and 3 are
      // passed over for 2. This relies on kMinutes descending.
      const bool laterDue =
          mark + 1 < marks && started + *session - kMinutes[mark + 1] * kMinuteMs <= now;
      if (laterDue) continue;
      const std::string minutes = std::to_string(kMinutes[mark]);
      next = Due{at,
                 kMinutes[mark] == 1 ? "1 minute of your time on the board is left."
                                     : minutes + " minutes of your time on the board are left.",
                 mark};
      break;
    }
  }
  const bool warned = idle > kMinuteMs || (shortIdleWarned_ && idle > 0);
  if (warned && idleWarnedFor_ != lastKey) {
    // An idle time under a minute is clamped, so its notice is due at the key itself.
    const long at = lastKey + std::max(idle - kMinuteMs, 0L);
    // On a tie the board's notice stays.
    if (!next || at < next->at) next = Due{at, idleNotice_, -1};
  }
  return next;
}

void TimeWarnings::Given(const Due& due, long lastKey) {
  if (due.mark < 0) {
    idleWarnedFor_ = lastKey;
  } else {
    // Marks skipped before this one count as done too.
    sessionGiven_ = due.mark + 1;
  }
}

}  // namespace platform
