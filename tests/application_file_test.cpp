// QUENDAL.TXT: created or appended to, cut at an end-of-file mark, each record
// written whole at the end of the run to the file of that name as it stands
// then, and every failure ending the run with its report.
#include "forms/application_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>
#include <thread>

#include "forms/run.h"
#include "pc/files/dos_file.h"
#include "support.h"

namespace {

using platform::ProcessResult;
using platform::StopKind;
using platform::TestDevice;
using testing_support::ReadFile;
using testing_support::RunAsUnprivileged;
using testing_support::ScratchDirectory;
using testing_support::WriteFile;

// One run that opens the file, appends the lines and closes it; between the
// lines and the close, another process may change the file.
ProcessResult AppendRun(const std::vector<std::string>& lines, void (*meanwhile)() = nullptr) {
  TestDevice device;
  return platform::RunProcess(device, [&] {
    OpenApplicationFile();
    for (const std::string& line : lines) AppendLine(line);
    if (meanwhile != nullptr) meanwhile();
    CloseApplicationFile();
  });
}

TEST(ApplicationFile, IsCreatedWhenMissingAndAppendedToAfterwards) {
  ScratchDirectory scratch;
  EXPECT_EQ(AppendRun({}).exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists("QUENDAL.TXT"));
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), "");
  AppendRun({"first", ""});
  AppendRun({"second \xdb"});
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), "first\r\n\r\nsecond \xdb\r\n");
}

// Its directory cannot be opened to be synced, yet the file is made there.
TEST(ApplicationFile, IsCreatedInADirectoryThatMayBeWrittenButNotRead) {
  ScratchDirectory scratch;
  chmod(scratch.Path().c_str(), 0333);
  EXPECT_EQ(RunAsUnprivileged([] { return AppendRun({"new"}).exitCode; }), 0);
  chmod(scratch.Path().c_str(), 0700);
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), "new\r\n");
}

// A name that leads to a file, looked at without opening it: a named pipe
// nobody reads (which cannot be opened for writing) is there.
TEST(ApplicationFile, ExistsWhenItsNameLeadsToAFile) {
  ScratchDirectory scratch;
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists("missing"));
  WriteFile("present", "x");
  EXPECT_TRUE(FileExists("present"));
  std::filesystem::create_directory("folder");
  EXPECT_FALSE(FileExists("folder"));
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  EXPECT_TRUE(FileExists("pipe"));
}

// Made with the mode the program set at its start (a server's 0640), the
// umask still taking its share; a file that was there keeps its own.
TEST(ApplicationFile, IsMadeWithTheModeTheProgramSet) {
  ScratchDirectory scratch;
  struct Case {
    unsigned set;
    mode_t umask;
    mode_t made;
  };
  for (Case test : {Case{0666, 022, 0644}, Case{0666, 002, 0664}, Case{0640, 022, 0640},
                    Case{0640, 002, 0640}, Case{0640, 077, 0600}}) {
    std::filesystem::remove("QUENDAL.TXT");
    platform::SetCreatedFileMode(test.set);
    const mode_t before = umask(test.umask);
    const int exitCode = AppendRun({"new"}).exitCode;
    umask(before);
    platform::SetCreatedFileMode(0666);
    struct stat status;
    ASSERT_EQ(stat("QUENDAL.TXT", &status), 0);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(status.st_mode & 0777, test.made) << std::oct << test.set << " " << test.umask;
  }
  chmod("QUENDAL.TXT", 0664);
  platform::SetCreatedFileMode(0640);
  AppendRun({"more"});
  platform::SetCreatedFileMode(0666);
  struct stat status;
  ASSERT_EQ(stat("QUENDAL.TXT", &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0664u);
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), "new\r\nmore\r\n");
}

// How a stored file's last bytes decide where a record goes and what comes
// first: a mark among the last 128 bytes cuts the file, and a stored text
// without a line break at its end gets one before the record.
struct PlanCase {
  const char* name;
  int64_t size;
  std::string tail;
  int64_t seen;
  int64_t start;
  std::string lead;
};

std::ostream& operator<<(std::ostream& out, const PlanCase& test) {
  return out << test.name;
}

class Plans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plans, FollowFromTheStoredTail) {
  const PlanCase& test = GetParam();
  AppendPlan plan = PlanAppend(test.size, test.tail, test.seen);
  EXPECT_EQ(plan.start, test.start);
  EXPECT_EQ(plan.lead, test.lead);
}

const std::string b127(127, 'b');

INSTANTIATE_TEST_SUITE_P(
    ApplicationFile, Plans,
    ::testing::Values(
        PlanCase{"Empty", 0, "", kNotSeen, 0, ""},
        PlanCase{"EndsInCrLf", 5, "old\r\n", kNotSeen, 5, ""},
        PlanCase{"EndsInLf", 4, "old\n", kNotSeen, 4, ""},
        PlanCase{"EndsInCr", 4, "old\r", kNotSeen, 4, "\n"},
        PlanCase{"EndsInText", 3, "old", kNotSeen, 3, "\r\n"},
        PlanCase{"MarkAfterALineBreak", 6, "old\r\n\x1a", kNotSeen, 5, ""},
        PlanCase{"MarkAfterText", 4, "old\x1a", kNotSeen, 3, "\r\n"},
        PlanCase{"OnlyAMark", 1, "\x1a", kNotSeen, 0, ""},
        // In a long file the byte before the last 128 tells how the kept text ends.
        PlanCase{"MarkFirstOfTheLast128AfterACr", 1000, "\r\x1a" + b127, kNotSeen, 872, "\n"},
        PlanCase{"MarkJustBeforeTheLast128", 1000, "\x1a" + b127 + "\n", kNotSeen, 1000, ""},
        PlanCase{"LongFileEndingInText", 1000, "a" + b127 + "b", kNotSeen, 1000, "\r\n"},
        // A mark behind what was cut at start is stored text, also once
        // another run has appended its record; what another writer appended
        // meanwhile is its own, marks and all.
        PlanCase{"MarkBehindTheCutAtStart", 3, "x\x1ay", 3, 3, "\r\n"},
        PlanCase{"MarkBehindAnotherRunsRecord", 8, "x\x1ay\r\nR\r\n", 5, 8, ""},
        PlanCase{"MarkInWhatAnotherWriterAppended", 11, "old\r\nx\x1aTAIL", 5, 11, "\r\n"},
        PlanCase{"MarkEndingWhatAnotherWriterAppended", 7, "old\r\nx\x1a", 5, 7, "\r\n"},
        // Shorter than at start: rewritten meanwhile, so its marks count again.
        PlanCase{"FileShorterThanAtStart", 3,
                 "a\x1a"
                 "b",
                 100, 1, "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same decisions on real files: what a run leaves after the stored text,
// with a record and without one.
struct StoredCase {
  const char* name;
  std::string stored;
  std::string kept;  // after a run that writes nothing
  std::string lead;  // between the kept text and a record
};

std::ostream& operator<<(std::ostream& out, const StoredCase& test) {
  return out << test.name;
}

class StoredFiles : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredFiles, KeepTheirTextAndGetTheRecordOnANewLine) {
  ScratchDirectory scratch;
  WriteFile("QUENDAL.TXT", GetParam().stored);
  AppendRun({});
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), GetParam().kept);
  WriteFile("QUENDAL.TXT", GetParam().stored);
  AppendRun({"new"});
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), GetParam().kept + GetParam().lead + "new\r\n");
}

const std::string k200(200, 'a');

INSTANTIATE_TEST_SUITE_P(
    ApplicationFile, StoredFiles,
    ::testing::Values(StoredCase{"EndsInCrLf", "old\r\n", "old\r\n", ""},
                      StoredCase{"EndsInCr", "old\r", "old\r", "\n"},
                      StoredCase{"EndsInText", "old", "old", "\r\n"},
                      StoredCase{"MarkAtTheEnd", "old\r\n\x1a", "old\r\n", ""},
                      StoredCase{"FirstOfSeveralMarks", "old\x1a\r\nmore\x1a", "old", "\r\n"},
                      StoredCase{"OnlyAMark", "\x1a", "", ""},
                      StoredCase{"MarkInsideTheLast128", k200 + "\x1a" + b127, k200, "\r\n"},
                      StoredCase{"MarkFirstOfTheLast128AfterACr", k200 + "\r\x1a" + b127,
                                 k200 + "\r", "\n"},
                      StoredCase{"MarkJustBeforeTheLast128", k200 + "\x1a" + std::string(128, 'b'),
                                 k200 + "\x1a" + std::string(128, 'b'), "\r\n"},
                      StoredCase{"EarlierMarkStaysLaterIsCut", "a\x1a" + k200 + "\x1a" + "z",
                                 "a\x1a" + k200, "\r\n"},
                      // The cut brings an earlier mark into the last 128 bytes: it stays.
                      StoredCase{"MarkBehindTheCutStays",
                                 std::string(50, 'a') + "\x1a" + std::string(60, 'b') + "\n\x1a" +
                                     std::string(100, 'c'),
                                 std::string(50, 'a') + "\x1a" + std::string(60, 'b') + "\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplicationFile, TakesTheRecordWholeWhenTheRunEnds) {
  ScratchDirectory scratch;
  WriteFile("QUENDAL.TXT", "stored\r\n");
  TestDevice device;
  testing_support::RunToTheEnd(device, [] {
    OpenApplicationFile();
    AppendLine(std::string(200, 'x'));
    AppendLine("y");
    EXPECT_EQ(ReadFile("QUENDAL.TXT"), "stored\r\n");
    CloseApplicationFile();
    EXPECT_EQ(ReadFile("QUENDAL.TXT"), "stored\r\n" + std::string(200, 'x') + "\r\ny\r\n");
  });
}

// Another process changes the file while the run waits for an answer: the
// record goes to the file of that name as it stands at the end.
struct ChangeCase {
  const char* name;
  void (*change)();
  std::string after;
};

std::ostream& operator<<(std::ostream& out, const ChangeCase& test) {
  return out << test.name;
}

class ChangedFiles : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedFiles, GetTheRecordAsTheyStandAtTheEnd) {
  ScratchDirectory scratch;
  WriteFile("QUENDAL.TXT", "stored\r\n");
  EXPECT_EQ(AppendRun({"new"}, GetParam().change).exitCode, 0);
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    ApplicationFile, ChangedFiles,
    ::testing::Values(
        ChangeCase{"Truncated", [] { std::filesystem::resize_file("QUENDAL.TXT", 0); }, "new\r\n"},
        ChangeCase{"TruncatedAndWrittenAgain", [] { WriteFile("QUENDAL.TXT", "edited"); },
                   "edited\r\nnew\r\n"},
        ChangeCase{"Deleted", [] { std::filesystem::remove("QUENDAL.TXT"); }, "new\r\n"},
        ChangeCase{"RotatedAway", [] { std::filesystem::rename("QUENDAL.TXT", "QUENDAL.OLD"); },
                   "new\r\n"},
        ChangeCase{"ReplacedByAFileEndingInAMark",
                   [] {
                     WriteFile("other", "other\r\n\x1a");
                     std::filesystem::rename("other", "QUENDAL.TXT");
                   },
                   "other\r\nnew\r\n"},
        // Only the file as it is now tells how its kept text ends.
        ChangeCase{"RewrittenWithAMarkFirstOfTheLast128AfterACr",
                   [] { WriteFile("QUENDAL.TXT", k200 + "\r\x1a" + b127); }, k200 + "\r\nnew\r\n"},
        ChangeCase{"AppendedToByAnotherRun",
                   [] { std::ofstream("QUENDAL.TXT", std::ios::app) << "other\r\n"; },
                   "stored\r\nother\r\nnew\r\n"},
        // Another writer's bytes are its own: an end-of-file mark among them
        // is not this run's to cut.
        ChangeCase{"AppendedToWithAMarkInside",
                   [] { std::ofstream("QUENDAL.TXT", std::ios::app) << "other\x1aTAILDATA\r\n"; },
                   "stored\r\nother\x1aTAILDATA\r\nnew\r\n"},
        ChangeCase{"AppendedToWithAMarkLast",
                   [] { std::ofstream("QUENDAL.TXT", std::ios::app) << "other\x1a"; },
                   "stored\r\nother\x1a\r\nnew\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplicationFile, ARotatedFileKeepsWhatItHeld) {
  ScratchDirectory scratch;
  WriteFile("QUENDAL.TXT", "stored\r\n");
  AppendRun({"new"}, [] { std::filesystem::rename("QUENDAL.TXT", "QUENDAL.OLD"); });
  EXPECT_EQ(ReadFile("QUENDAL.OLD"), "stored\r\n");
}

struct FailureCase {
  const char* name;
  void (*prepare)();
  std::vector<std::string> lines;
  int error;
  const char* where;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& test) {
  return out << test.name;
}

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, EndTheRunWithTheReportAndTheErrorNumber) {
  ScratchDirectory scratch;
  GetParam().prepare();
  ProcessResult result = AppendRun(GetParam().lines);
  EXPECT_EQ(result.kind, StopKind::RuntimeError);
  EXPECT_EQ(result.exitCode, GetParam().error);
  char report[100];
  snprintf(report, sizeof report, "Runtime error %03d at %s.\r\n", GetParam().error,
           GetParam().where);
  EXPECT_EQ(result.report, report);
}

INSTANTIATE_TEST_SUITE_P(
    ApplicationFile, Failures,
    ::testing::Values(
        FailureCase{"DirectoryOfThatName",
                    [] { std::filesystem::create_directory("QUENDAL.TXT"); },
                    {},
                    5,
                    "OpenApplicationFile"},
        FailureCase{"DanglingLinkIsNeverFollowedToCreate",
                    [] { std::filesystem::create_symlink("elsewhere/missing", "QUENDAL.TXT"); },
                    {},
                    5,
                    "OpenApplicationFile"},
        FailureCase{"FullDeviceAtTheClose",
                    [] { std::filesystem::create_symlink("/dev/full", "QUENDAL.TXT"); },
                    {"short"},
                    101,
                    "CloseApplicationFile"}),
    [](const auto& info) { return std::string(info.param.name); });

// A record the file cannot take is kept for the user, in the terminal's
// character set or as the bytes it would have been stored as.
TEST(ApplicationFile, KeepsTheRecordItCouldNotSave) {
  ScratchDirectory scratch;
  std::filesystem::create_symlink("/dev/full", "QUENDAL.TXT");
  ProcessResult result = AppendRun({"Nomad wants to apply as:", "caf\x82 \xdb\x01"});
  EXPECT_EQ(result.report, "Runtime error 101 at CloseApplicationFile.\r\n");
  EXPECT_EQ(UnsavedRecordLines(false), "Nomad wants to apply as:\ncaf\x82 \xdb\x01\n");
  EXPECT_EQ(UnsavedRecordLines(true), "Nomad wants to apply as:\ncafé █☺\n");
  std::filesystem::remove("QUENDAL.TXT");
  AppendRun({"saved"});
  EXPECT_EQ(UnsavedRecordLines(true), "");
}

// A write that cannot go on (a pipe nobody reads) is given up a second after
// a stop, and the run ends by that stop with the record kept.
TEST(ApplicationFile, GivesUpAWriteToAFullPipeOnceAStopComes) {
  ScratchDirectory scratch;
  ASSERT_EQ(mkfifo("QUENDAL.TXT", 0600), 0);
  const int pipe = open("QUENDAL.TXT", O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe, 0);
  const std::string block(4096, 'p');
  while (write(pipe, block.data(), block.size()) > 0) {
  }
  TestDevice device;
  device.Terminate(SIGTERM);
  // Should the write never give up, the pipe is read after a few seconds,
  // so that the test fails instead of waiting for ever.
  std::promise<void> finished;
  std::thread safety([&, ended = finished.get_future()] {
    char drained[4096];
    while (ended.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
      while (read(pipe, drained, sizeof drained) > 0) {
      }
    }
  });
  ProcessResult result = platform::RunProcess(device, [] {
    OpenApplicationFile();
    AppendLine("new");
    CloseApplicationFile();
  });
  finished.set_value();
  safety.join();
  EXPECT_EQ(result.kind, StopKind::Signal);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.report, "");
  EXPECT_EQ(UnsavedRecordLines(false), "new\n");
  close(pipe);
}

// QUENDAL.TXT a named pipe: opened for writing alone, it needs a reader
// from the start, which then gets the record whole and nothing before it
// (a pipe has no stored text to end with a line break); a reader gone before
// the end leaves the record unsaved. The run is never its own reader.
int pipeReader = -1;

TEST(ApplicationFile, ANamedPipeIsWrittenOnlyWhileSomebodyReadsIt) {
  ScratchDirectory scratch;
  ASSERT_EQ(mkfifo("QUENDAL.TXT", 0600), 0);
  ProcessResult result = AppendRun({"new"});
  EXPECT_EQ(result.report, "Runtime error 152 at OpenApplicationFile.\r\n");
  EXPECT_EQ(UnsavedRecordLines(false), "");

  // As every device has it: a write to a pipe nobody reads fails (EPIPE).
  auto* const before = std::signal(SIGPIPE, SIG_IGN);
  for (bool readerStays : {true, false}) {
    SCOPED_TRACE(readerStays);
    pipeReader = open("QUENDAL.TXT", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(pipeReader, 0);
    result = AppendRun(
        {"Nomad wants to apply as:", "!Coder!"}, readerStays ? nullptr : +[] {
          close(pipeReader);
          pipeReader = -1;
        });
    if (readerStays) {
      EXPECT_EQ(result.exitCode, 0);
      std::string got(100, '\0');
      const ssize_t size = read(pipeReader, got.data(), got.size());
      ASSERT_GT(size, 0);
      got.resize(static_cast<size_t>(size));
      EXPECT_EQ(got, "Nomad wants to apply as:\r\n!Coder!\r\n");
      close(pipeReader);
    } else {
      EXPECT_EQ(result.report, "Runtime error 152 at CloseApplicationFile.\r\n");
      EXPECT_EQ(UnsavedRecordLines(false), "Nomad wants to apply as:\n!Coder!\n");
    }
  }
  std::signal(SIGPIPE, before);
}

const char kWaitingLine[] = "waiting for another program that has QUENDAL.TXT locked";

int HoldTheLock() {
  const int holder = open("QUENDAL.TXT", O_RDWR);
  flock(holder, LOCK_EX);
  return holder;
}

// Another program that lets the file's lock go once the run says it waits.
class LockHolder : public TestDevice {
 public:
  void ShowWaiting(std::string_view text) override {
    TestDevice::ShowWaiting(text);
    flock(holder, LOCK_UN);
  }
  int holder = -1;
};

TEST(ApplicationFile, SaysWhenItWaitsForAnotherProgramsLock) {
  ScratchDirectory scratch;
  WriteFile("QUENDAL.TXT", "stored\r\n");
  LockHolder device;
  device.holder = HoldTheLock();
  // Should the run never say it waits, the lock still goes every few
  // seconds, so that the test fails instead of waiting for ever.
  std::promise<void> finished;
  std::thread safety([&, ended = finished.get_future()] {
    while (ended.wait_for(std::chrono::seconds(3)) == std::future_status::timeout) {
      flock(device.holder, LOCK_UN);
    }
  });
  testing_support::RunToTheEnd(device, [&] {
    OpenApplicationFile();
    EXPECT_EQ(device.WaitingLines(), std::vector<std::string>{kWaitingLine});
    AppendLine("new");
    flock(device.holder, LOCK_EX);
    CloseApplicationFile();
  });
  finished.set_value();
  safety.join();
  EXPECT_EQ(device.WaitingLines(), (std::vector<std::string>{kWaitingLine, kWaitingLine}));
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), "stored\r\nnew\r\n");
  close(device.holder);
}

TEST(ApplicationFile, AStopWhileWaitingForTheLockAtStartLeavesTheFileUntouched) {
  ScratchDirectory scratch;
  WriteFile("QUENDAL.TXT", "stored\r\n\x1a");
  const int holder = HoldTheLock();
  TestDevice device;
  device.Break();
  ProcessResult result = platform::RunProcess(device, [] {
    OpenApplicationFile();
    AppendLine("new");
    CloseApplicationFile();
  });
  EXPECT_EQ(result.kind, StopKind::Break);
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), "stored\r\n\x1a");
  close(holder);
}

// A stop while the run waits for the lock at its end: the record still goes
// after what the file holds, and no part of the closing screen is shown.
TEST(ApplicationFile, AStopWhileWaitingForTheLockAtTheEndShowsNoClosingScreen) {
  ScratchDirectory scratch;
  WriteFile("QUENDAL.TXT", "stored\r\n");
  TestDevice device;
  device.Terminate(SIGTERM);
  int holder = -1;
  ProcessResult result = platform::RunProcess(device, [&] {
    OpenApplicationFile();
    AppendLine("new");
    holder = HoldTheLock();
    FinishRun();
  });
  EXPECT_EQ(result.kind, StopKind::Signal);
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), "stored\r\nnew\r\n");
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(testing_support::RowText(device.FinalScreen().screen.data(), row).find("Please send"),
              std::string::npos);
  }
  close(holder);
}

// Permission faults, as a user that the permissions hold for.
struct PermissionCase {
  const char* name;
  mode_t fileMode;  // 0: no file
  mode_t directoryMode;
};

std::ostream& operator<<(std::ostream& out, const PermissionCase& test) {
  return out << test.name;
}

class PermissionFaults : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(PermissionFaults, EndWithAccessDeniedBeforeTheMenuAndLeaveTheFileAlone) {
  ScratchDirectory scratch;
  const std::string stored = "Nomad wants to apply as:\r\n";
  if (GetParam().fileMode != 0) {
    WriteFile("QUENDAL.TXT", stored);
    chmod("QUENDAL.TXT", GetParam().fileMode);
  }
  chmod(scratch.Path().c_str(), GetParam().directoryMode);
  int status = RunAsUnprivileged([] {
    TestDevice device;
    device.RecordFrames(true);
    device.Press(platform::kEsc);
    ProcessResult result = testing_support::RunQuendal(device);
    bool right = result.exitCode == 5 &&
                 result.report == "Runtime error 005 at OpenApplicationFile.\r\n" &&
                 device.Frames().empty() && !platform::CursorHidden();
    return right ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  chmod(scratch.Path().c_str(), 0700);
  if (GetParam().fileMode != 0) {
    chmod("QUENDAL.TXT", 0600);
    EXPECT_EQ(ReadFile("QUENDAL.TXT"), stored);
  } else {
    EXPECT_FALSE(std::filesystem::exists("QUENDAL.TXT"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ApplicationFile, PermissionFaults,
    ::testing::Values(PermissionCase{"ReadOnlyFile", 0444, 0777},
                      // Writable but unreadable: it seems missing, yet it is never emptied.
                      PermissionCase{"WriteOnlyFile", 0222, 0777},
                      PermissionCase{"MissingFileInAReadOnlyDirectory", 0, 0555}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The operating system's failures as the run-time error numbers a user sees.
TEST(ApplicationFile, ReportsEachFailureByItsDosNumber) {
  const struct {
    int error;
    int number;
  } kCases[] = {
      {ENOENT, 2},      {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4},  {ENFILE, 4},
      {EACCES, 5},      {EPERM, 5},   {EISDIR, 5},       {EEXIST, 5},  {ENOSPC, 101},
      {EDQUOT, 101},    {EFBIG, 101}, {EROFS, 150},      {ENXIO, 152}, {ENODEV, 152},
      {ENOMEDIUM, 152}, {EIO, 162},   {ENOTBLK, 162},
  };
  for (const auto& test : kCases) {
    EXPECT_EQ(platform::DosErrorFromErrno(test.error), test.number) << strerror(test.error);
  }
}
