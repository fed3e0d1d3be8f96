// Which crash signals the run takes for a request to end.
#include "devices/posix/signals.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

// Signal code and sender decide together: SI_TKILL from 1717 counts as a request, while the same
// code from 4242, the process itself, does not. The SI_KERNEL row shows that a foreign pid alone
// is not enough.
TEST(Signals, OnlyACrashSignalSentByAnotherProcessIsARequestToEnd) {
  // Made-up ids will do, since the function is handed its own pid and no signal is raised.
  const pid_t self = 4242, other = 1717;
  const struct {
    const char* what;
    int code;
    pid_t sender;
    bool sent;
  } kCases[] = {
      {"kill from a shell", SI_USER, other, true},
      {"sigqueue", SI_QUEUE, other, true},
      {"tgkill from another process", SI_TKILL, other, true},
      {"abort() inside the program", SI_TKILL, self, false},
      {"raise() inside the program", SI_TKILL, self, false},
      {"kill of itself", SI_USER, self, false},
      {"a bad address", SEGV_MAPERR, 0, false},
      {"a protected page", SEGV_ACCERR, 0, false},
      {"a misaligned access", BUS_ADRALN, 0, false},
      {"a division by zero", FPE_INTDIV, 0, false},
      {"an illegal instruction", ILL_ILLOPC, 0, false},
      {"the kernel's own, pid field unused", SI_KERNEL, other, false},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(platform::signals::SentByAnotherProcess(row.code, row.sender, self), row.sent)
        << row.what;
  }
}

}  // namespace
