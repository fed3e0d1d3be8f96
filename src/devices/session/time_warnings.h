// The notices a connected user gets before the run is ended for time: at 5,
// 3, 2 and 1 minutes left of the board's time, and a minute before the idle
// cut. All times in ms on the device's clock.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace platform {

// The idle notice's words for a caller of a board, who is sent back to it.
inline constexpr char kCallIdleNotice[] =
    "No key for a while: the call ends in a minute unless you type.";
// ... and for an applicant in a browser, whose session ends.
std::string SessionIdleNotice(long idleMilliseconds);

class TimeWarnings {
 public:
  struct Due {
    long at = 0;
    std::string text;
    int mark = -1;  // which of the board's time marks; -1: the idle notice
  };
  // idleNotice: the words before the idle cut. An idle time of a minute or
  // less gets them as soon as its time starts when shortIdleWarned, and not
  // at all otherwise (a notice over the screen at every key would hide it).
  // The board caller's words by default.
  TimeWarnings() = default;
  TimeWarnings(std::string idleNotice, bool shortIdleWarned)
      : idleNotice_(std::move(idleNotice)), shortIdleWarned_(shortIdleWarned) {}

  // The notice to give next: its time (now or earlier when it is due) and
  // text. Of board's time marks that have all passed unseen only the last is
  // given; marks already past at the start are not. session: the board's
  // time from started; idle: 0 for no idle cut.
  std::optional<Due> Next(long now, long started, std::optional<long> session, long lastKey,
                          long idle) const;
  // The notice was shown; lastKey: the key its idle time counts from.
  void Given(const Due& due, long lastKey);

 private:
  std::string idleNotice_ = kCallIdleNotice;
  bool shortIdleWarned_ = false;
  int sessionGiven_ = 0;     // how many of the marks are done with, in order
  long idleWarnedFor_ = -1;  // the key whose idle notice was given
};

}  // namespace platform
