// The door's waits on a clock of the test's own, over a socketpair: the
// pauses, the wait for the rest of an escape sequence, the caller's idle
// time and the board's time limit, and the closing screen's wait, each to
// the millisecond of that clock and without waiting in real time. And the
// keyboard buffer: the door takes no more of what the caller sends than 15
// keys, and loses none of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "devices/door/door_device.h"
#include "door/door_call.h"
#include "pc/text_memory.h"
#include "posix/virtual_clock.h"

namespace {

using platform::DoorDevice;
using platform::PcKey;
using platform::StopRequest;

class DoorClock : public DoorCall {
 protected:
  // What the door has sent and the caller has not read yet.
  int Unread() {
    int queued = 0;
    EXPECT_EQ(ioctl(ends_[0], TIOCOUTQ, &queued), 0);
    return queued;
  }
  static void Write(int row, const std::string& text) {
    for (size_t at = 0; at < text.size(); ++at) {
      platform::CharacterAt(static_cast<int>(at), row) = static_cast<uint8_t>(text[at]);
      platform::AttributeAt(static_cast<int>(at), row) = 0x07;
    }
  }
};

TEST_F(DoorClock, APauseLastsItsTimeAndTakesKeysOnTheWay) {
  TypeAt(30, "x");
  DoorDevice& door = Start();
  door.Sleep(60);
  EXPECT_EQ(Now(), 60);
  EXPECT_EQ(door.PollKey(), (PcKey{'x', 0}));
  door.Sleep(60);
  EXPECT_EQ(Now(), 120);
  EXPECT_EQ(door.PollKey(), std::nullopt);
}

// The shimmer's pause before a step that repeats its frame: the door sleeps
// through that step too, without waking at the first step's end (60). What
// comes before that end is seen there, what comes after it only at the
// second step's end (120), as if the door had woken in between; a hang-up
// ends the pause it comes in at once, as ever. Each case: what the program
// sees after the first pause, and after the second if it went on.
TEST_F(DoorClock, AStepThatRepeatsTheFrameIsSleptThroughWithWhatCameInItKeptForItsEnd) {
  struct Case {
    long long at;
    const char* sent;  // nullptr: the caller hangs up
    const char* seen;
  } cases[] = {
      {1, "2", "2@60"},
      {59, "2", "2@60"},
      {61, "2", "none@120 2@120"},
      {59, "\x03", "break@60"},
      {61, "\x03", "none@120 break@120"},
      {61, nullptr, "none@61 hung up@61"},
  };
  for (const Case& test : cases) {
    Connect();
    const long long start = Now();
    if (test.sent) {
      TypeAt(start + test.at, test.sent);
    } else {
      clock_.At(start + test.at, [this] { shutdown(ends_[1], SHUT_RDWR); });
    }
    DoorDevice& door = Start();
    auto seen = [&] {
      std::string shown;
      const platform::Stop stop = door.PendingStop();
      if (stop == StopRequest::Break) {
        shown = "break";
      } else if (stop == StopRequest::Terminate) {
        shown = "hung up";
      } else if (auto key = door.PollKey()) {
        shown = std::string(1, static_cast<char>(key->ascii));
      } else {
        shown = "none";
      }
      return shown + "@" + std::to_string(Now() - start);
    };
    door.SleepBeforeRepeat(60);
    std::string log = seen();
    if (log.rfind("none", 0) == 0) {
      door.Sleep(60);
      log += " " + seen();
    }
    EXPECT_EQ(log, test.seen) << "at " << test.at;
  }
}

TEST_F(DoorClock, AnEscWaitsATenthOfASecondForTheRestOfASequence) {
  TypeAt(10, "\x1b");
  TypeAt(300, "\x1b");
  TypeAt(360, "[A");
  DoorDevice& door = Start();
  EXPECT_EQ(door.WaitKey(), (PcKey{27, 1}));
  EXPECT_EQ(Now(), 110);
  EXPECT_EQ(door.WaitKey(), (PcKey{0, 72}));
  EXPECT_EQ(Now(), 360);
}

TEST_F(DoorClock, TheCallerIsTimedOutAfterTheIdleTimeSinceTheLastKeyOrAtTheBoardsLimit) {
  const struct {
    const char* what;
    std::optional<long> session;
    long long endsAt;
  } cases[] = {
      {"idle five minutes after the key at four", std::nullopt, 4 * 60000 + 5 * 60000},
      {"the board's time runs out first", 6 * 60000L, 6 * 60000},
  };
  for (const auto& test : cases) {
    device_.reset();
    connection_.idleMilliseconds = 5 * 60000;
    connection_.sessionMilliseconds = test.session;
    const long long start = Now();
    TypeAt(start + 4 * 60000, "a");
    DoorDevice& door = Start();
    EXPECT_EQ(door.WaitKey(), (PcKey{'a', 0})) << test.what;
    EXPECT_EQ(door.WaitKey(), std::nullopt) << test.what;
    EXPECT_EQ(Now() - start, test.endsAt) << test.what;
    EXPECT_EQ(door.PendingStop(), StopRequest::Terminate) << test.what;
    EXPECT_EQ(door.PendingStop().signal, platform::kTimeOutSignal) << test.what;
  }
}

TEST_F(DoorClock, TheClosingScreenWaitsItsTimeOrUntilAKey) {
  DoorDevice& door = Start();
  door.Linger(30000);
  EXPECT_EQ(Now(), 30000);
  TypeAt(35000, "q");
  door.Linger(30000);
  EXPECT_EQ(Now(), 35000);
}

TEST_F(DoorClock, AFloodStaysInTheConnectionAndArrivesWhole) {
  // A pasted answer as long as the line editor takes, and Enter.
  std::string paste;
  for (int at = 0; at < 126; ++at) paste += static_cast<char>('!' + at % 90);
  paste += '\r';
  TypeAt(0, paste);
  DoorDevice& door = Start();
  std::string typed;
  auto key = door.WaitKey();
  ASSERT_TRUE(key);
  typed += static_cast<char>(key->ascii);
  int waiting = 0;
  ASSERT_EQ(ioctl(ends_[0], FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, static_cast<int>(paste.size()) - 15);
  while ((key = door.PollKey())) typed += static_cast<char>(key->ascii);
  EXPECT_EQ(typed, paste);
}

TEST_F(DoorClock, ACallerWhoReadsSlowlyGetsTheLatestScreenNotAQueueOfOldOnes) {
  DoorDevice& door = Start();
  // A shimmer a row wide each frame, and a caller who reads nothing for a while.
  std::string row(80, ' ');
  int most = 0;
  for (int frame = 0; frame < 400; ++frame) {
    row.replace(0, 4, std::to_string(1000 + frame));
    for (size_t at = 4; at < row.size(); ++at) row[at] = static_cast<char>('a' + (frame + at) % 26);
    Write(3, row);
    door.Present();
    door.Sleep(60);
    most = std::max(most, Unread());
  }
  // About one frame (the whole first screen, then a row) is ever held on the line.
  EXPECT_LT(most, 2 * 2200);
  Read();
  received_.clear();
  door.Sleep(60);
  Read();
  // Only the changed cells go: the last frame's row but its unchanged "1".
  EXPECT_NE(received_.find(row.substr(1)), std::string::npos) << received_;
  EXPECT_EQ(door.PendingStop(), StopRequest::None);
}

// A serial line (here a pty) whose far end stops reading: the door's writes
// never wait for it, and once it reads again the latest screen comes.
TEST_F(DoorClock, ALineThatTakesNothingNeverHoldsTheDoor) {
  int master = -1, line = -1;
  ASSERT_NO_FATAL_FAILURE(OpenRawPty(master, line));
  connection_.input = connection_.output = line;
  std::string row;
  auto frames = std::async(std::launch::async, [&] {
    DoorDevice& door = Start();
    // Twenty whole rows anew each frame: far more than the pty holds.
    for (int frame = 0; frame < 300; ++frame) {
      row = std::to_string(1000 + frame);
      for (int at = 4; at < 80; ++at) row += static_cast<char>('a' + (frame + at) % 26);
      for (int r = 2; r < 22; ++r) Write(r, row);
      door.Present();
      door.Sleep(60);
    }
  });
  const bool done = frames.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  std::string seen;
  const int flags = fcntl(master, F_GETFL);
  fcntl(master, F_SETFL, flags | O_NONBLOCK);
  auto readMaster = [&] {
    char bytes[65536];
    ssize_t count;
    while ((count = read(master, bytes, sizeof bytes)) > 0)
      seen.append(bytes, static_cast<size_t>(count));
  };
  // A door stuck in a write is set free, to fail rather than hang.
  while (frames.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) readMaster();
  EXPECT_TRUE(done) << "a write waited for a line that took nothing";
  readMaster();
  seen.clear();
  device_->Sleep(60);
  readMaster();
  device_->Sleep(60);
  readMaster();
  EXPECT_NE(seen.find(row.substr(4)), std::string::npos) << seen.size();
  device_.reset();
  close(master);
  close(line);
}

// On a line the board says is slow the glow waits its turn, but the frame
// that shows what a key did goes as soon as the budget allows a key's frame:
// not a glow frame built before the program had the key.
TEST_F(DoorClock, TheFrameAfterTheProgramTookAKeyIsTheOneThatAnswersIt) {
  connection_.bytesPerSecond = 240;
  ReadAlong();
  std::string row(80, ' ');
  for (int r = 0; r < platform::kScreenRows; ++r) Write(r, row);  // what tests before left
  DoorDevice& door = Start();
  auto glow = [&](int frame) {
    for (size_t at = 0; at < row.size(); ++at) row[at] = static_cast<char>('a' + (frame + at) % 26);
    Write(3, row);
    door.Present();
  };
  int frame = 0;
  for (; frame < 40; ++frame) {  // far more than the line carries
    glow(frame);
    door.Sleep(60);
  }
  TypeAt(Now() + 30, "k");
  glow(frame++);
  door.Sleep(60);
  ASSERT_EQ(door.PollKey(), (PcKey{'k', 0}));
  Write(10, "answered");
  door.Present();
  const long long answered = Now();
  while (received_.find("answered") == std::string::npos && Now() - answered < 5000) {
    glow(frame++);
    door.Sleep(60);
  }
  // At the next step (60 ms here); had a glow frame built before spent the
  // key's turn, this one would wait for the glow's reserve, some 400 ms.
  EXPECT_LE(Now() - answered, 200);
}

// A pty's master side opened anew is another pty: the door writes the line
// it was given.
TEST_F(DoorClock, APtysMasterSideIsWrittenAsItIs) {
  int master = -1, peer = -1;
  ASSERT_NO_FATAL_FAILURE(OpenRawPty(master, peer));
  fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
  connection_.input = connection_.output = master;
  DoorDevice& door = Start();
  Write(3, "on the master side");
  door.Present();
  door.Sleep(60);
  // A pty passes what is written on by a kernel worker: a moment of real time.
  std::string seen;
  char bytes[65536];
  pollfd ready = {peer, POLLIN, 0};
  while (seen.find("on the master side") == std::string::npos && poll(&ready, 1, 2000) > 0) {
    const ssize_t count = read(peer, bytes, sizeof bytes);
    if (count <= 0) break;
    seen.append(bytes, static_cast<size_t>(count));
  }
  EXPECT_NE(seen.find("on the master side"), std::string::npos) << seen.size();
  device_.reset();
  close(master);
  close(peer);
}

TEST_F(DoorClock, AHangUpBehindAFullKeyboardBufferIsSeenAndTheKeysBeforeItTaken) {
  for (size_t typed : {0, 1, 40, 20000}) {
    Connect();
    const long long start = Now();
    clock_.At(start + 10, [this, typed] {
      // Typed ahead, then gone: written in pieces the socket takes.
      const std::string keys(typed, 'k');
      for (size_t at = 0; at < keys.size();) {
        const ssize_t count = write(ends_[1], keys.data() + at, keys.size() - at);
        ASSERT_GT(count, 0);
        at += static_cast<size_t>(count);
      }
      shutdown(ends_[1], SHUT_WR);
    });
    DoorDevice& door = Start();
    // The program takes no key during a long pause: the buffer stays full.
    door.Sleep(60000);
    EXPECT_EQ(Now() - start, 10) << typed << " keys";
    size_t taken = 0;
    while (door.WaitKey()) ++taken;
    EXPECT_EQ(taken, typed);
    EXPECT_EQ(door.PendingStop().signal, platform::kHangUpSignal);
    EXPECT_EQ(Now() - start, 10) << typed << " keys";
  }
}

TEST_F(DoorClock, ATelnetSubnegotiationIsItsWholeLengthAndOneLeftOpenIsGivenUp) {
  connection_.telnet = true;
  ReadAlong();
  const std::string terminalType = "\xff\xfa\x18";
  const struct {
    const char* what;
    std::string bytes;
    long long keyAt;  // when k is typed, and comes
  } cases[] = {
      {"no SE: given up after a pause", terminalType + "\x01", 2100},
      {"longer than the door keeps", terminalType + std::string(3000, 'z') + "\xff\xf0", 600},
      {"IAC IAC in it", terminalType + std::string(100, '\xff') + "\xff\xf0", 600},
  };
  for (const auto& test : cases) {
    Connect();
    const long long start = Now();
    TypeAt(start + 500, test.bytes);
    TypeAt(start + test.keyAt, "k");
    DoorDevice& door = Start();
    EXPECT_EQ(door.WaitKey(), (PcKey{'k', 0})) << test.what;
    EXPECT_EQ(Now() - start, test.keyAt) << test.what;
  }
}

// Keys typed after a subnegotiation left open: it is given up after a
// fifth of a second's pause, or after a second of bytes no faster than typing.
TEST_F(DoorClock, ASubnegotiationLeftOpenDoesNotTakeTheTypingAfterIt) {
  connection_.telnet = true;
  ReadAlong();
  const struct {
    long long gap;  // between keys
    const char* keys;
  } cases[] = {{500, "abcdefghijkl"}, {150, "ghijkl"}};
  for (const auto& test : cases) {
    Connect();
    const long long start = Now();
    TypeAt(start + 500, "\xff\xfa\x18");
    for (int key = 0; key < 12; ++key) {
      TypeAt(start + 500 + test.gap * (key + 1), std::string(1, static_cast<char>('a' + key)));
    }
    DoorDevice& door = Start();
    std::string typed;
    while (typed.empty() || typed.back() != 'l') {
      const auto key = door.WaitKey();
      if (!key) break;
      typed += static_cast<char>(key->ascii);
    }
    EXPECT_EQ(typed, test.keys) << test.gap << " ms apart";
  }
}

TEST_F(DoorClock, AreYouThereIsAnswered) {
  connection_.telnet = true;
  ReadAlong();
  TypeAt(600, "\xff\xf6");
  TypeAt(700, "k");
  DoorDevice& door = Start();
  EXPECT_EQ(door.WaitKey(), (PcKey{'k', 0}));
  Read();
  EXPECT_NE(received_.find("[Yes]"), std::string::npos);
}

TEST_F(DoorClock, AResizeAndCtrlLDrawTheScreenAnew) {
  connection_.telnet = true;
  ReadAlong();
  const std::string naws = "\xff\xfb\x1f\xff\xfa\x1f";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"wider, same rows", naws + std::string("\x00\x84\x00\x19\xff\xf0", 6)},
      {"shorter", naws + std::string("\x00\x50\x00\x18\xff\xf0", 6)},
      {"taller", naws + std::string("\x00\x50\x00\x19\xff\xf0", 6)},
      {"Ctrl-L", "\x0c"},
  };
  TypeAt(0, naws + std::string("\x00\x50\x00\x19\xff\xf0", 6));
  DoorDevice& door = Start();
  Write(5, "an answer half typed");
  door.Present();
  for (const auto& test : cases) {
    Read();
    received_.clear();
    TypeAt(Now() + 100, test.bytes);
    TypeAt(Now() + 200, "k");
    EXPECT_EQ(door.WaitKey(), (PcKey{'k', 0})) << test.what;
    Read();
    EXPECT_NE(received_.find("\x1b[2J"), std::string::npos) << test.what;
    EXPECT_NE(received_.find("an answer half typed"), std::string::npos) << test.what;
  }
}

TEST_F(DoorClock, AWindowMadeTooSmallGetsALineSayingSoUntilItIsLargeEnoughAgain) {
  connection_.telnet = true;
  ReadAlong();
  const std::string naws = "\xff\xfb\x1f\xff\xfa\x1f";
  TypeAt(0, naws + std::string("\x00\x50\x00\x19\xff\xf0", 6));
  DoorDevice& door = Start();
  Write(5, "an answer half typed");
  door.Present();
  Read();
  received_.clear();
  TypeAt(Now() + 100, naws + std::string("\x00\x48\x00\x15\xff\xf0", 6));  // 72 x 21
  TypeAt(Now() + 200, "k");
  EXPECT_EQ(door.WaitKey(), (PcKey{'k', 0}));
  Write(5, "an answer typed on");  // the run goes on underneath
  door.Present();
  door.Sleep(60);
  Read();
  EXPECT_NE(received_.find("The questionnaire needs 80 x 24; this screen is 72 x 21."),
            std::string::npos)
      << received_;
  EXPECT_EQ(received_.find("typed"), std::string::npos) << received_;
  received_.clear();
  TypeAt(Now() + 100, naws + std::string("\x00\x50\x00\x19\xff\xf0", 6));
  TypeAt(Now() + 200, "k");
  EXPECT_EQ(door.WaitKey(), (PcKey{'k', 0}));
  Read();
  EXPECT_NE(received_.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(received_.find("an answer typed on"), std::string::npos) << received_;
}

TEST_F(DoorClock, WithNoTimeLeftTheCallerGetsTheNoticeAloneAndAQuietClose) {
  connection_.sessionMilliseconds = 0;
  connection_.endsCall = true;
  ReadAlong();
  TypeAt(0, "unread keys");
  DoorDevice& door = Start();
  Write(5, "the menu");
  door.Present();
  EXPECT_EQ(door.PendingStop().signal, platform::kTimeOutSignal);
  door.Close(true);
  door.Say("Your minutes are up.");
  door.Finish();
  Read();
  EXPECT_EQ(received_.find("the menu"), std::string::npos) << received_;
  // The door shut its side after its last words, and waited for the caller's.
  EXPECT_TRUE(closedBack_);
}

}  // namespace

// After its last words the door shuts its side and waits for the caller's
// client to close: at once for one that closes when the stream ends, as
// telnet does, and five seconds at most for one that never does.
TEST_F(DoorClock, TheLastWordsWaitForTheClientToCloseFiveSecondsAtMost) {
  for (const bool closes : {true, false}) {
    SCOPED_TRACE(closes ? "a client that closes" : "a client that never closes");
    Connect();
    connection_.endsCall = true;
    clock_.EveryWait([this, closes] {
      char bytes[4096];
      while (recv(ends_[1], bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
      }
      if (closes) Read();
    });
    DoorDevice& door = Start();
    Write(5, "the menu");
    door.Present();
    door.Close(true);
    const long long start = Now();
    door.Finish();
    EXPECT_EQ(Now() - start, closes ? 0 : 5000);
    EXPECT_EQ(closedBack_, closes);
  }
}
