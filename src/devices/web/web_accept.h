// The accept loop when the system has no room for another connection. With
// the descriptor table full, accept fails at once for as long as a
// connection waits in the listening queue, so a loop that tries again at
// once spins on one core and starves the sessions it has. It pauses instead,
// and the sysop's log says so once for each time it has to.
#pragma once

#include <chrono>
#include <string>

namespace platform::web {

class AcceptPauses {
 public:
  static constexpr std::chrono::milliseconds kPause{200};

  struct Step {
    std::chrono::milliseconds wait{0};  // before the next accept
    std::string line;                   // for the log; empty: nothing to say
  };

  // An accept failed with this error number. One connection's own trouble
  // (it was reset while it waited) is no reason to wait; anything else is
  // the system's, and is said the first time in a row.
  Step Failed(int error);
  // An accept went through: the log's words when it ends a pause.
  std::string Accepted();

 private:
  bool pausing_ = false;
  long tries_ = 0;
};

}  // namespace platform::web
