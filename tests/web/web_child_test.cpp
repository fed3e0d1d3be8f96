// An applicant's run in a process of its own: it holds nothing of the
// server's but its link, and tells the server how it ended.
#include "devices/web/web_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

TEST(WebChild, ARunHoldsOnlyItsLinkAndTellsHowItEnded) {
  // A descriptor of the server's (another run's link, the listening socket),
  // which a fork inherits: a run that kept another's link open would hide
  // that run's end from the server.
  const int stray = fcntl(STDERR_FILENO, F_DUPFD, 10);
  ASSERT_GE(stray, 10);
  // The lines written say the program ran to its end (in the run's copy of ran).
  bool ran = false;
  platform::web::RunProgram program{[stray, &ran] {
                                      if (fcntl(stray, F_GETFD) != -1) std::_Exit(42);
                                      if (fcntl(3, F_GETFD) == -1) std::_Exit(43);
                                      ran = true;
                                    },
                                    [&ran] { return ran ? 2 : 0; }, 60000};
  const auto child = platform::web::StartRun(program);
  close(stray);
  ASSERT_TRUE(child);
  std::string last;
  char message[8192];
  ssize_t size;
  while ((size = recv(child->link, message, sizeof message, 0)) > 0) last.assign(message, size);
  close(child->link);
  const int status = platform::web::WaitForRun(child->pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(last, "E1record written (2 lines)");
}

}  // namespace
