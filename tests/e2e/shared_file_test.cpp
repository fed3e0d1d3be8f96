// The application file shared with others: runs at once in one directory,
// and other processes changing the file while a run waits for an answer.
// Each record reaches the file whole, after what the file holds when its run
// ends, and nothing else does.
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>

#include "fixture.h"

namespace {

using e2e::EndToEnd;
using e2e::Quoted;
using e2e::Read;
using e2e::Shell;
using e2e::TmuxPane;

// What a whole member application as a coder in assembler writes.
std::string MemberRecord(const std::string& handle, const std::string& contact) {
  return handle +
         " wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to code in:\r\n(assembler)\r\n"
         "he/she/it is reachable on:" +
         contact + "\r\n";
}

const std::string kRecord = "Nomad wants to apply as:\r\n";
const char kWaiting[] = "waiting for another program that has QUENDAL.TXT locked";
const std::string kUnsaved =
    "quendal: your answers could not be saved in QUENDAL.TXT; here they are:\n"
    "Nomad wants to apply as:\n";

// One applicant among several, in a pane of its own in the shared directory.
class Applicant {
 public:
  Applicant(const std::filesystem::path& directory, const std::string& name)
      : exitFile_(directory / (".exit-" + name)), pane_(80, 25, directory) {
    pane_.Run("sh .run > .stdout-" + name + " 2>&1; echo $? > .exit-now-" + name +
              "; mv .exit-now-" + name + " .exit-" + name);
  }

  // "?text" waits for text to show, "=text" types it, anything else is a key.
  void Drive(const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
      if (step[0] == '?') {
        ASSERT_TRUE(pane_.WaitFor(step.substr(1))) << "waiting for " << step.substr(1);
      } else if (step[0] == '=') {
        pane_.Type(step.substr(1));
      } else {
        pane_.Keys({step});
      }
    }
  }
  // Up to the contact question of a member application as a coder in assembler.
  void AnswerUpToTheContact(const std::string& handle) {
    Drive({"?member apply", "Enter", "?Handle:", "=" + handle, "Enter", "?coder", "Enter", "?(asm)",
           "Enter", "?How to reach"});
  }
  // Its exit code once it ended; -1 if it did not.
  int ExitCode() {
    if (!pane_.WaitUntil([&] { return std::filesystem::exists(exitFile_); })) return -1;
    return std::stoi(Read(exitFile_));
  }
  TmuxPane& Pane() { return pane_; }

 private:
  std::filesystem::path exitFile_;
  TmuxPane pane_;
};

class SharedFile : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    std::ofstream(directory_ / ".run")
        << "export QUENDAL=" << Quoted(QUENDAL_BINARY) << "\nexec \"$QUENDAL\"\n";
  }
};

TEST_F(SharedFile, RunsOneAfterTheOtherAppendTheirRecords) {
  std::ofstream(directory_ / "QUENDAL.TXT") << "stored\r\n";
  const std::string first(100, 'a'), second(120, 'b');
  {
    Applicant applicant(directory_, "first");
    applicant.AnswerUpToTheContact(first);
    applicant.Drive({"=fido 2:240/1", "Enter"});
    ASSERT_EQ(applicant.ExitCode(), 0);
  }
  Applicant applicant(directory_, "second");
  applicant.AnswerUpToTheContact(second);
  applicant.Drive({"=bbs Night Owl", "Enter"});
  ASSERT_EQ(applicant.ExitCode(), 0);
  EXPECT_EQ(File(), "stored\r\n" + MemberRecord(first, "fido 2:240/1") +
                        MemberRecord(second, "bbs Night Owl"));
}

TEST_F(SharedFile, OverlappingRunsKeepEachRecordWhole) {
  std::ofstream(directory_ / "QUENDAL.TXT") << "stored\r\n";
  const std::string first(100, 'a'), second(120, 'b');
  const std::string firstContact(60, 'c'), secondContact(70, 'd');
  Applicant one(directory_, "one"), two(directory_, "two");
  // Both type their handles at once, a piece each in turn.
  one.Drive({"?member apply", "Enter", "?Handle:", "=" + first.substr(0, 50)});
  two.Drive({"?member apply", "Enter", "?Handle:", "=" + second.substr(0, 60)});
  one.Drive(
      {"=" + first.substr(50), "Enter", "?coder", "Enter", "?(asm)", "Enter", "?How to reach"});
  two.Drive({"=" + second.substr(60), "Enter", "?coder", "Enter", "?(asm)", "Enter",
             "?How to reach", "=" + secondContact.substr(0, 35)});
  // The first ends while the second is in the middle of its answer, which
  // goes on as if nothing happened.
  one.Drive({"=" + firstContact, "Enter"});
  ASSERT_EQ(one.ExitCode(), 0);
  EXPECT_TRUE(one.Pane().WaitFor("Please send QUENDAL.TXT"));
  two.Drive({"=" + secondContact.substr(35), "?" + secondContact.substr(0, 10), "Enter"});
  ASSERT_EQ(two.ExitCode(), 0);
  EXPECT_EQ(File(),
            "stored\r\n" + MemberRecord(first, firstContact) + MemberRecord(second, secondContact));
}

TEST_F(SharedFile, ThreeRunsAtOnceInAnEmptyDirectoryAllLand) {
  std::vector<std::unique_ptr<Applicant>> applicants;
  std::vector<std::string> records;
  for (const char* name : {"one", "two", "three"}) {
    applicants.push_back(std::make_unique<Applicant>(directory_, name));
  }
  for (size_t i = 0; i < applicants.size(); ++i) {
    std::string handle(100 + 10 * i, static_cast<char>('a' + i));
    applicants[i]->AnswerUpToTheContact(handle);
    applicants[i]->Drive({"=board " + std::to_string(i)});
    records.push_back(MemberRecord(handle, "board " + std::to_string(i)));
  }
  // Enter in the three panes as close together as the terminals allow.
  for (auto& applicant : applicants) applicant->Pane().Type("\r");
  for (auto& applicant : applicants) ASSERT_EQ(applicant->ExitCode(), 0);
  std::string file = File();
  std::sort(records.begin(), records.end());
  bool found = false;
  do {
    found = found || file == records[0] + records[1] + records[2];
  } while (std::next_permutation(records.begin(), records.end()));
  EXPECT_TRUE(found) << file;
}

// Another writer holds the lock when the run ends: the run waits for it, and
// only then decides where its record goes, after what that writer added.
TEST_F(EndToEnd, ARunEndingWhileTheFileIsLockedWaitsAndAppendsAfterTheHolder) {
  std::ofstream(directory_ / "QUENDAL.TXT") << "stored\r\n";
  Start();
  Drive({"?member apply", "Enter", "?Handle:", "=Nomad", "Enter", "?coder"});
  std::string in = "cd " + Quoted(directory_.string()) + " && ";
  // The holder gives up after 10 s, should the test stop before it lets go.
  Shell(in +
        "flock QUENDAL.TXT sh -c 'touch .locked; for i in $(seq 500); do [ -e .go ] && break; "
        "sleep 0.02; done; "
        "printf other >> QUENDAL.TXT' > /dev/null 2>&1 &");
  ASSERT_TRUE(pane_->WaitUntil([&] { return std::filesystem::exists(directory_ / ".locked"); }));
  std::string pid = Shell("pgrep -P " + pane_->Format("#{pane_pid}") + " -x quendal");
  ASSERT_FALSE(pid.empty());
  pid.pop_back();
  pane_->Keys({"Escape"});
  // It waits for the holder, and says so: still running, nothing written.
  ASSERT_TRUE(pane_->WaitFor(kWaiting, std::chrono::seconds(10)));
  EXPECT_EQ(Shell("kill -0 " + pid + " && echo running"), "running\n");
  EXPECT_EQ(File(), "stored\r\n");
  Shell(in + "touch .go");
  ASSERT_EQ(ExitCode(), 0);
  EXPECT_EQ(File(), "stored\r\nother\r\n" + kRecord);
}

// Another process holds the file's lock and does not let go: a run waiting
// for it still ends at Ctrl-C or a signal, at start without touching the file
// and at the end with its record written after all.
class ALockThatIsNotLetGo : public EndToEnd {
 protected:
  void Hold() {
    in_ = "cd " + Quoted(directory_.string()) + " && ";
    // The holder gives up after 20 s, should the test stop before it lets go.
    Shell(in_ +
          "flock QUENDAL.TXT sh -c 'touch .locked; for i in $(seq 1000); do [ -e .go ] && "
          "break; sleep 0.02; done; printf other >> QUENDAL.TXT; touch .done' > /dev/null 2>&1 &");
    ASSERT_TRUE(pane_ == nullptr ||
                pane_->WaitUntil([&] { return std::filesystem::exists(directory_ / ".locked"); }));
  }
  // Waits until the holder has ended, so that it writes nothing into a
  // directory being removed.
  void LetGo() {
    Shell(in_ + "touch .go");
    for (int i = 0; i < 250 && !std::filesystem::exists(directory_ / ".done"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string in_;
};

TEST_F(ALockThatIsNotLetGo, DoesNotKeepCtrlCFromEndingARunAtStart) {
  // Its end of file mark shows that nothing touched it, not even the cut.
  std::ofstream(directory_ / "QUENDAL.TXT") << "stored\r\n\x1a";
  Hold();
  for (int i = 0; i < 250 && !std::filesystem::exists(directory_ / ".locked"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Start();
  ASSERT_TRUE(pane_->WaitFor(kWaiting));
  pane_->Keys({"C-c"});
  EXPECT_EQ(ExitCode(), 255);
  ExpectTerminalRestored();
  EXPECT_EQ(File(), "stored\r\n\x1a");
  LetGo();
}

// The run says why it waits, and the menu comes once the holder lets go.
TEST_F(ALockThatIsNotLetGo, AtStartIsSaidAndTheMenuFollowsWhenItGoes) {
  std::ofstream(directory_ / "QUENDAL.TXT") << "stored\r\n";
  Hold();
  for (int i = 0; i < 250 && !std::filesystem::exists(directory_ / ".locked"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Start();
  ASSERT_TRUE(pane_->WaitFor(kWaiting));
  EXPECT_EQ(pane_->Screen().find("member apply"), std::string::npos);
  LetGo();
  ASSERT_TRUE(pane_->WaitFor("member apply"));
  EXPECT_EQ(pane_->Screen().find(kWaiting), std::string::npos);
  pane_->Keys({"Escape"});
  ASSERT_EQ(ExitCode(), 0);
  EXPECT_EQ(File(), "stored\r\nother");
}

TEST_F(ALockThatIsNotLetGo, DoesNotKeepASignalFromWritingTheRecord) {
  std::ofstream(directory_ / "QUENDAL.TXT") << "stored\r\n";
  Start();
  Drive({"?member apply", "Enter", "?Handle:", "=Nomad", "Enter", "?coder"});
  Hold();
  std::string pid = Shell("pgrep -P " + pane_->Format("#{pane_pid}") + " -x quendal");
  ASSERT_FALSE(pid.empty());
  pane_->Keys({"Escape"});
  ASSERT_TRUE(pane_->WaitFor(kWaiting));
  EXPECT_EQ(File(), "stored\r\n");
  Shell("kill -TERM " + pid);
  EXPECT_EQ(ExitCode(), 128 + SIGTERM);
  ExpectTerminalRestored();
  EXPECT_EQ(File(), "stored\r\n" + kRecord);
  // The stop came before the closing screen: none of it is shown.
  EXPECT_EQ(Output().find("Please send"), std::string::npos);
  EXPECT_EQ(Stderr(), "");
  LetGo();
}

// QUENDAL.TXT a named pipe that another process holds full and never reads:
// the final write waits, but a signal or Ctrl-C still ends the run, and the
// answers that could not go out are shown on standard error.
struct StopCase {
  const char* name;
  const char* how;  // a signal to send, or C-c to press
  int exitCode;
};

std::ostream& operator<<(std::ostream& out, const StopCase& test) {
  return out << test.name;
}

class AFullPipe : public EndToEnd, public ::testing::WithParamInterface<StopCase> {};

TEST_P(AFullPipe, DoesNotKeepAStopFromEndingTheRun) {
  const StopCase& test = GetParam();
  ASSERT_EQ(mkfifo((directory_ / "QUENDAL.TXT").c_str(), 0600), 0);
  const std::string in = "cd " + Quoted(directory_.string()) + " && ";
  // The holder fills the pipe until it takes no more, then keeps it open for
  // 20 s at most, should the test stop before it is ended.
  Shell(in +
        "{ sh -c 'exec 3<>QUENDAL.TXT; timeout 1 cat /dev/zero >&3; touch .full; exec sleep 20' "
        "> /dev/null 2>&1 & echo $! > .holder; }");
  for (int i = 0; i < 250 && !std::filesystem::exists(directory_ / ".full"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(std::filesystem::exists(directory_ / ".full"));
  Start();
  Drive({"?member apply", "Enter", "?Handle:", "=Nomad", "Enter", "?coder", "Escape"});
  std::string pid = Shell("pgrep -P " + pane_->Format("#{pane_pid}") + " -x quendal");
  ASSERT_FALSE(pid.empty()) << "the write to the full pipe did not wait";
  pid.pop_back();
  // The stop comes while the record's write waits for room in the pipe: in
  // poll(2), where the program's other waits are in ppoll.
  const std::string waiting = std::to_string(SYS_poll) + " ";
  ASSERT_TRUE(
      pane_->WaitUntil([&] { return Read("/proc/" + pid + "/syscall").rfind(waiting, 0) == 0; },
                       std::chrono::seconds(10)))
      << "not waiting to write: " << Read("/proc/" + pid + "/syscall");
  if (std::string(test.how) == "C-c") {
    pane_->Keys({"C-c"});
  } else {
    Shell("kill -" + std::string(test.how) + " " + pid);
  }
  EXPECT_EQ(ExitCode(), test.exitCode);
  ExpectTerminalRestored();
  EXPECT_EQ(Stdout(), "");
  EXPECT_EQ(Stderr(), kUnsaved);
  Shell("kill " + Read(directory_ / ".holder"));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, AFullPipe,
                         ::testing::Values(StopCase{"Terminated", "TERM", 128 + SIGTERM},
                                           StopCase{"HungUp", "HUP", 128 + SIGHUP},
                                           StopCase{"CtrlC", "C-c", 255}),
                         [](const auto& info) { return std::string(info.param.name); });

// QUENDAL.TXT a named pipe that cat reads, waiting for a writer since before
// the run: the pipe is written as a device (no lock, no end to look at, no
// sync), the record goes to cat whole, and the run's close ends what cat
// reads.
TEST_F(EndToEnd, ANamedPipesReaderGetsTheRecordWhole) {
  ASSERT_EQ(mkfifo((directory_ / "QUENDAL.TXT").c_str(), 0600), 0);
  Shell("cd " + Quoted(directory_.string()) +
        " && { (sh -c 'echo $$ > .reader; exec cat QUENDAL.TXT' > .read-now; mv .read-now .read)"
        " > /dev/null 2>&1 & }");
  std::string wait;
  for (int i = 0; i < 250 && wait != "wait_for_partner"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string reader = Read(directory_ / ".reader");
    if (!reader.empty()) wait = Read("/proc/" + reader.substr(0, reader.size() - 1) + "/wchan");
  }
  if (wait == "0") GTEST_SKIP() << "the kernel does not tell where cat waits (/proc/PID/wchan)";
  ASSERT_EQ(wait, "wait_for_partner") << "cat is not waiting for the pipe's writer";
  Start();
  Drive({"?member apply", "Enter", "?Handle:", "=Nomad", "Enter", "?coder", "Escape"});
  EXPECT_EQ(ExitCode(), 0) << Stdout();
  EXPECT_TRUE(pane_->WaitFor("Please send QUENDAL.TXT"));
  const bool read = pane_->WaitUntil([&] { return std::filesystem::exists(directory_ / ".read"); });
  if (!read) Shell("kill $(cat " + Quoted((directory_ / ".reader").string()) + ")");
  EXPECT_EQ(Read(directory_ / ".read"), kRecord);
}

// The file as it is stored, or as another process leaves it while the run
// waits at the role chooser, and the bytes after a run that leaves there.
struct FileCase {
  const char* name;
  std::string stored;
  std::string change;  // a shell command run in the directory meanwhile
  std::string after;
};

std::ostream& operator<<(std::ostream& out, const FileCase& test) {
  return out << test.name;
}

class TheFileAtTheEnd : public EndToEnd, public ::testing::WithParamInterface<FileCase> {};

TEST_P(TheFileAtTheEnd, GetsTheRecordAfterWhatItHolds) {
  const FileCase& test = GetParam();
  std::ofstream(directory_ / "QUENDAL.TXT") << test.stored;
  Start();
  Drive({"?member apply", "Enter", "?Handle:", "=Nomad", "Enter", "?coder"});
  if (!test.change.empty()) Shell("cd " + Quoted(directory_.string()) + " && " + test.change);
  pane_->Keys({"Escape"});
  ASSERT_EQ(ExitCode(), 0);
  EXPECT_TRUE(pane_->WaitFor("Please send QUENDAL.TXT"));
  EXPECT_EQ(File(), test.after);
  EXPECT_EQ(File().find('\0'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, TheFileAtTheEnd,
    ::testing::Values(FileCase{"EndsInCrLf", "old\r\n", "", "old\r\n" + kRecord},
                      FileCase{"EndsInLf", "old\n", "", "old\n" + kRecord},
                      FileCase{"EndsInCr", "old\r", "", "old\r\n" + kRecord},
                      FileCase{"EndsInText", "old", "", "old\r\n" + kRecord},
                      FileCase{"EndsInAMark", "old\r\n\x1a", "", "old\r\n" + kRecord},
                      FileCase{"Truncated", "stored\r\n", ": > QUENDAL.TXT", kRecord},
                      FileCase{"Deleted", "stored\r\n", "rm QUENDAL.TXT", kRecord},
                      FileCase{"Replaced", "stored\r\n",
                               "printf 'other\\r\\n' > new && mv new QUENDAL.TXT",
                               "other\r\n" + kRecord},
                      // What another writer appends meanwhile is kept whole.
                      FileCase{"AppendedALine", "stored\r\n", "printf 'other\\r\\n' >> QUENDAL.TXT",
                               "stored\r\nother\r\n" + kRecord},
                      FileCase{"AppendedTextWithoutALineBreak", "stored\r\n",
                               "printf other >> QUENDAL.TXT", "stored\r\nother\r\n" + kRecord},
                      FileCase{"AppendedAnEndOfFileMark", "stored\r\n",
                               "printf 'other\\032TAILDATA\\r\\n' >> QUENDAL.TXT",
                               "stored\r\nother\x1aTAILDATA\r\n" + kRecord}),
    [](const auto& info) { return std::string(info.param.name); });

// SIGKILL cannot be caught: what was answered is lost, what was stored stays.
TEST_F(EndToEnd, AKilledRunLeavesTheStoredTextAsItWas) {
  std::ofstream(directory_ / "QUENDAL.TXT") << "stored\r\n";
  Start();
  Drive({"?member apply", "Enter", "?Handle:", "=Nomad", "Enter", "?coder", "Enter", "?(asm)",
         "Enter", "?How to reach", "=half"});
  Shell("pkill -KILL -P " + pane_->Format("#{pane_pid}") + " -x quendal");
  ASSERT_EQ(ExitCode(), 128 + 9);
  EXPECT_EQ(File(), "stored\r\n");
}

}  // namespace
