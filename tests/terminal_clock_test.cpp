// The terminal device's waits on a clock of the test's own, on a pty: a
// pause lasts its time and takes keys on the way, and an Esc waits for the
// rest of its sequence, each to the millisecond of that clock and without
// waiting in real time. And the keyboard buffer: the device takes no more of
// a paste than 15 keys, the rest stays in the terminal's input queue, and
// none of it is lost. Each case runs in a child that has the pty as its
// controlling terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "devices/terminal/terminal_device.h"
#include "pc/dos.h"
#include "posix/virtual_clock.h"
#include "screen/console.h"
#include "screen/screen_helpers.h"

namespace {

using platform::PcKey;
using platform::TerminalDevice;
using testing_support::VirtualClock;

std::string Shown(std::optional<PcKey> key) {
  if (!key) return "none";
  if (key->ascii != 0) return std::string(1, static_cast<char>(key->ascii));
  std::string shown = "<";
  shown += std::to_string(key->scan);
  return shown += '>';
}

struct Terminal {
  int master = -1, slave = -1;
  VirtualClock clock;
  std::unique_ptr<TerminalDevice> device;

  // The user types bytes at the time.
  void TypeAt(long long milliseconds, std::string bytes) {
    clock.At(milliseconds, [this, bytes] { (void)!write(master, bytes.data(), bytes.size()); });
  }
  long long Now() { return clock.NowMs(); }
  // A key that came, and the clock's time when it did.
  std::string KeyAndTime(std::optional<PcKey> key) {
    std::string shown = Shown(key);
    shown += '@';
    shown += std::to_string(Now());
    return shown += ' ';
  }
  // Bytes typed and not read yet.
  int Waiting() {
    int count = 0;
    ioctl(slave, FIONREAD, &count);
    return count;
  }
};

// Runs body in a child on a fresh 80 x 24 pty; what it gives back is the
// child's account of what happened, or why it could not start.
std::string OnAPty(const std::function<std::string(Terminal&)>& body) {
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    std::string result;
    Terminal terminal;
    winsize size{24, 80, 0, 0};
    std::string error;
    if (openpty(&terminal.master, &terminal.slave, nullptr, nullptr, &size) != 0 || setsid() < 0 ||
        ioctl(terminal.slave, TIOCSCTTY, 0) != 0) {
      result = "no pty";
    } else {
      setenv("TERM", "xterm-256color", 1);
      fcntl(terminal.master, F_SETFL, O_NONBLOCK);
      // What the device draws is taken away, so that its writes never block.
      terminal.clock.EveryWait([&] {
        char drained[4096];
        while (read(terminal.master, drained, sizeof drained) > 0) {
        }
      });
      terminal.device = TerminalDevice::Open(error, terminal.clock);
      if (!terminal.device) {
        result = "not opened: " + error;
      } else {
        terminal.device->Present();  // takes the terminal: keys one by one
        result = body(terminal);
        terminal.device.reset();
      }
    }
    (void)!write(report[1], result.data(), result.size());
    _exit(0);
  }
  close(report[1]);
  std::string result;
  char buffer[256];
  for (ssize_t count; (count = read(report[0], buffer, sizeof buffer)) > 0;) {
    result.append(buffer, static_cast<size_t>(count));
  }
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status))
    result += " (the child was killed by signal " + std::to_string(WTERMSIG(status)) + ")";
  return result;
}

TEST(TerminalClock, APauseLastsItsTimeAndTakesKeysOnTheWay) {
  EXPECT_EQ(OnAPty([](Terminal& terminal) {
              terminal.TypeAt(30, "x");
              terminal.device->Sleep(60);
              std::string log = terminal.KeyAndTime(terminal.device->PollKey());
              terminal.device->Sleep(60);
              return log + terminal.KeyAndTime(terminal.device->PollKey());
            }),
            "x@60 none@120 ");
}

// The work between two steps is not added to the next: the steps end on
// the clock's 60 ms marks from the first, the one slept through too. A step
// begun half a step or more late starts anew from then, rather than a short
// step catching up.
TEST(TerminalClock, PausesInAChainKeepToTheClockAndALateOneStartsAnew) {
  EXPECT_EQ(OnAPty([](Terminal& terminal) {
              std::string log;
              auto step = [&](long long work, bool repeats = false) {
                terminal.clock.Spend(work);
                if (repeats) {
                  terminal.device->SleepBeforeRepeat(60);
                } else {
                  terminal.device->Sleep(60);
                }
                log += std::to_string(terminal.Now()) + ' ';
              };
              step(0);
              step(5);
              step(29);
              step(5, true);
              step(1);
              step(2);
              step(30);
              step(40);
              step(3);
              return log;
            }),
            "60 120 180 300 301 360 450 550 610 ");
}

TEST(TerminalClock, AnEscWaitsForTheRestOfItsSequenceOnlySoLong) {
  EXPECT_EQ(OnAPty([](Terminal& terminal) {
              terminal.TypeAt(100, "\x1b");
              terminal.TypeAt(300, "\x1b");
              terminal.TypeAt(320, "[A");
              std::string log;
              for (int key = 0; key < 2; ++key)
                log += terminal.KeyAndTime(terminal.device->WaitKey());
              return log;
            }),
            "\x1b@125 <72>@320 ");
}

TEST(TerminalClock, APasteStaysInTheInputQueueAndArrivesWhole) {
  // An answer as long as the line editor takes, and Enter.
  std::string paste;
  for (int at = 0; at < 126; ++at) paste += static_cast<char>('!' + at % 90);
  paste += '\r';
  EXPECT_EQ(OnAPty([&](Terminal& terminal) {
              terminal.TypeAt(0, paste);
              std::string typed = Shown(terminal.device->WaitKey());
              // All of it has reached the terminal; the device took 15 keys.
              for (int tries = 0;
                   tries < 200 && terminal.Waiting() + 15 < static_cast<int>(paste.size());
                   ++tries) {
                usleep(10000);
              }
              const std::string waiting = std::to_string(terminal.Waiting());
              while (auto key = terminal.device->PollKey()) typed += static_cast<char>(key->ascii);
              return waiting + " " + typed;
            }),
            std::to_string(paste.size() - 15) + " " + paste);
}

// The shimmer on the terminal: its fifth step (240-300 ms) shows the frame
// the next round starts with, so the device sleeps from 240 to 360 without
// waking at 300. A key is acted on at the end of the step it came in, at 300
// or at 360; Ctrl-Break ends the pause it comes in at once, as ever, also in
// the step that is slept through. The result: what ended the shimmer, and
// when.
struct SleptThroughCase {
  const char* name;
  long long at;
  const char* typed;
  const char* expected;
  long long resizeAt = -1;  // the window is made 100 x 30 then
};

std::ostream& operator<<(std::ostream& out, const SleptThroughCase& test) {
  return out << test.name;
}

class TerminalSleptThrough : public testing::TestWithParam<SleptThroughCase> {};

TEST_P(TerminalSleptThrough, WhatComesIsActedOnWhenTheStepItCameInEnds) {
  const SleptThroughCase& test = GetParam();
  EXPECT_EQ(OnAPty([&](Terminal& terminal) {
              terminal.TypeAt(test.at, test.typed);
              if (test.resizeAt >= 0) {
                terminal.clock.At(test.resizeAt, [&terminal] {
                  winsize size{30, 100, 0, 0};
                  ioctl(terminal.master, TIOCSWINSZ, &size);
                });
              }
              // When the terminal is first sent something after the resize.
              long long drawn = -1;
              terminal.clock.EveryWait([&] {
                char sent[4096];
                for (ssize_t count; (count = read(terminal.master, sent, sizeof sent)) > 0;) {
                  if (test.resizeAt >= 0 && drawn < 0 && terminal.Now() >= test.resizeAt)
                    drawn = terminal.Now();
                }
              });
              std::string log;
              const auto result = platform::RunProcess(*terminal.device, [&] {
                SetUpConsole();
                ShimmerItem("text", 10, 5);
                log = "key@" + std::to_string(terminal.Now());
              });
              if (result.kind == platform::StopKind::Break)
                log = "break@" + std::to_string(terminal.Now());
              if (test.resizeAt >= 0) log += " drawn@" + std::to_string(drawn);
              return log;
            }),
            test.expected);
}

INSTANTIATE_TEST_SUITE_P(
    TerminalClock, TerminalSleptThrough,
    testing::Values(SleptThroughCase{"KeyEarlyInTheFirstStep", 241, "2", "key@300"},
                    SleptThroughCase{"KeyJustBeforeTheBoundary", 299, "2", "key@300"},
                    SleptThroughCase{"KeyJustAfterTheBoundary", 301, "2", "key@360"},
                    // A resize wakes the device in the step slept through, to
                    // draw afresh; the key that came before it still waits.
                    SleptThroughCase{"KeyThenResizeAfterTheBoundary", 301, "2", "key@360 drawn@310",
                                     310},
                    SleptThroughCase{"EscJustAfterTheBoundary", 301, "\x1b", "key@360"},
                    SleptThroughCase{"EscLateInTheSecondStep", 350, "\x1b", "key@375"},
                    SleptThroughCase{"BreakJustBeforeTheBoundary", 299, "\x03", "break@299"},
                    SleptThroughCase{"BreakJustAfterTheBoundary", 301, "\x03", "break@301"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
