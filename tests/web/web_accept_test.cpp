// The accept loop with no room for a connection: it pauses, and says so once
// each time.
#include "devices/web/web_accept.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using platform::web::AcceptPauses;

TEST(WebAccept, AFullDescriptorTablePausesAndIsSaidOnceEachTime) {
  AcceptPauses pauses;
  EXPECT_EQ(pauses.Accepted(), "");
  for (int episode = 0; episode < 2; ++episode) {
    AcceptPauses::Step step = pauses.Failed(EMFILE);
    EXPECT_EQ(step.wait, AcceptPauses::kPause);
    EXPECT_EQ(step.line, "new connections wait: too many open files (trying again every 200 ms)");
    for (const int error : {EMFILE, ENFILE, EMFILE}) {
      step = pauses.Failed(error);
      EXPECT_EQ(step.wait, AcceptPauses::kPause);
      EXPECT_EQ(step.line, "") << "said again in the same pause";
    }
    EXPECT_EQ(pauses.Accepted(), "new connections taken again, after 4 pauses");
    EXPECT_EQ(pauses.Accepted(), "");
  }
  EXPECT_EQ(pauses.Failed(ENOBUFS).line.rfind("new connections wait: ", 0), 0u);
  EXPECT_EQ(pauses.Accepted(), "new connections taken again, after 1 pause");
}

TEST(WebAccept, OneConnectionsTroubleIsNoReasonToWait) {
  AcceptPauses pauses;
  for (const int error : {ECONNABORTED, EINTR, EAGAIN, EPROTO, EPERM, ENETUNREACH}) {
    const AcceptPauses::Step step = pauses.Failed(error);
    EXPECT_EQ(step.wait.count(), 0) << error;
    EXPECT_EQ(step.line, "") << error;
  }
  EXPECT_EQ(pauses.Accepted(), "");
  // Whatever else fails is the system's, and not tried again at once.
  for (const int error : {ENFILE, ENOMEM, EINVAL}) {
    EXPECT_EQ(pauses.Failed(error).wait, AcceptPauses::kPause) << error;
  }
}

}  // namespace
