// QUENDAL.TXT: created or appended to, cut at an end-of-file mark, written a
// 128-byte buffer at a time, and every failure ending the run with its report.
#include "forms/application_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support.h"

namespace {

using platform::ProcessResult;
using platform::StopKind;
using platform::TestDevice;
using testing_support::ReadFile;
using testing_support::RunAsUnprivileged;
using testing_support::ScratchDirectory;
using testing_support::WriteFile;

// One run that opens the file, appends the lines and closes it.
ProcessResult AppendRun(const std::vector<std::string>& lines) {
  TestDevice device;
  return platform::RunProcess(device, [&] {
    OpenApplicationFile();
    for (const std::string& line : lines) AppendLine(line);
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

TEST(ApplicationFile, ExistsOnlyWhenItCanBeOpenedForReadingAndWriting) {
  ScratchDirectory scratch;
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists("missing"));
  WriteFile("present", "x");
  EXPECT_TRUE(FileExists("present"));
  std::filesystem::create_directory("folder");
  EXPECT_FALSE(FileExists("folder"));
}

struct MarkCase {
  const char* name;
  std::string stored;
  std::string kept;
};

std::ostream& operator<<(std::ostream& out, const MarkCase& test) {
  return out << test.name;
}

class EndOfFileMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(EndOfFileMark, IsCutWhenItLiesInTheLast128Bytes) {
  ScratchDirectory scratch;
  WriteFile("QUENDAL.TXT", GetParam().stored);
  AppendRun({"new"});
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), GetParam().kept + "new\r\n");
}

const std::string k200(200, 'a');

INSTANTIATE_TEST_SUITE_P(
    ApplicationFile, EndOfFileMark,
    ::testing::Values(MarkCase{"NoMark", "old\r\n", "old\r\n"},
                      MarkCase{"MarkAtTheEnd", "old\r\n\x1a", "old\r\n"},
                      MarkCase{"FirstOfSeveralMarks", "old\x1a\r\nmore\x1a", "old"},
                      MarkCase{"OnlyAMark", "\x1a", ""},
                      MarkCase{"MarkInsideTheLast128", k200 + "\x1a" + std::string(127, 'b'), k200},
                      MarkCase{"MarkJustBeforeTheLast128", k200 + "\x1a" + std::string(128, 'b'),
                               k200 + "\x1a" + std::string(128, 'b')},
                      MarkCase{"EarlierMarkStaysLaterIsCut", "a\x1a" + k200 + "\x1a" + "z",
                               "a\x1a" + k200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplicationFile, GoesToDiskA128ByteBufferAtATime) {
  ScratchDirectory scratch;
  TestDevice device;
  platform::RunProcess(device, [] {
    OpenApplicationFile();
    AppendLine(std::string(100, 'x'));
    EXPECT_EQ(std::filesystem::file_size("QUENDAL.TXT"), 0u);
    AppendLine(std::string(30, 'y'));  // 102 + 32 bytes: one full buffer
    EXPECT_EQ(std::filesystem::file_size("QUENDAL.TXT"), 128u);
    CloseApplicationFile();
    EXPECT_EQ(std::filesystem::file_size("QUENDAL.TXT"), 134u);
  });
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
                    "CloseApplicationFile"},
        FailureCase{"FullDeviceAtTheFirstFullBuffer",
                    [] { std::filesystem::create_symlink("/dev/full", "QUENDAL.TXT"); },
                    {std::string(200, 'x')},
                    101,
                    "AppendLine"}),
    [](const auto& info) { return std::string(info.param.name); });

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
