// The DOS file services on Win32: Windows' error codes as the program reports
// them, the application file's rules through them, and the whole-file lock.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "forms/application_file.h"
#include "pc/files/dos_file.h"
#include "support.h"

namespace platform {
// Checks the DOS-style file calls against real files, from the bottom up. First comes the table
// from Windows error codes to the reported numbers, then whole runs that open, append to and close
// the application file, then single Dos calls, which return 0 or such a number and hand their
// results back through reference arguments. The last tests deal with locks, between handles and
// between a run and another holder. File names are relative, so a test makes its ScratchDirectory
// before it touches a file.
int DosErrorFromWindows(unsigned long error);
}  // namespace platform

namespace {

using platform::ProcessResult;
using platform::TestDevice;
using testing_support::ReadFile;
using testing_support::ScratchDirectory;
using testing_support::WriteFile;

// Several Windows codes share one number: a sharing violation, a lock violation and an existing
// file are all 5, and both codes for a full disk are 101. The later tests meet these numbers again
// as return values and exit codes.
TEST(WindowsFiles, ErrorCodesBecomeTheReportedNumbers) {
  struct Case {
    unsigned long windows;
    int dos;
  } cases[] = {
      {ERROR_SUCCESS, 0},
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      {ERROR_WRITE_PROTECT, 150},
      {ERROR_NOT_READY, 152},
      {ERROR_GEN_FAILURE, 162},
      {ERROR_HANDLE_DISK_FULL, 101},
      {ERROR_DISK_FULL, 101},
      {ERROR_SHARING_VIOLATION, 5},
      {ERROR_LOCK_VIOLATION, 5},
      {ERROR_FILE_EXISTS, 5},
      {ERROR_INVALID_NAME, 3},
      {ERROR_INVALID_HANDLE, 162},
      {ERROR_INVALID_PARAMETER, 162},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(platform::DosErrorFromWindows(test.windows), test.dos) << test.windows;
  }
}

// One complete run with a device of its own, so two calls in a row are two runs over the same
// file. The caller must already have its ScratchDirectory.
ProcessResult AppendRun(const std::vector<std::string>& lines) {
  TestDevice device;
  return platform::RunProcess(device, [&] {
    OpenApplicationFile();
    for (const std::string& line : lines) AppendLine(line);
    CloseApplicationFile();
  });
}

TEST(WindowsFiles, TheFileIsCreatedAppendedToAndCutAtItsEndOfFileMark) {
  ScratchDirectory scratch;
  EXPECT_EQ(AppendRun({"first"}).exitCode, 0);
  // A second run must add to what the first one left, and a line of 200 characters must come out
  // unbroken.
  EXPECT_EQ(AppendRun({std::string(200, 'x')}).exitCode, 0);
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), "first\r\n" + std::string(200, 'x') + "\r\n");
  // The byte 0x1a is the end-of-file mark. The new line starts in its place, after the five bytes
  // of "old" and its line end, and no mark is written back.
  WriteFile("QUENDAL.TXT", "old\r\n\x1a");
  AppendRun({"new"});
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), "old\r\nnew\r\n");
}

// A file this run cannot open for writing counts as missing, and creating it
// then fails: 005 before the menu, the file left as it was.
TEST(WindowsFiles, AReadOnlyOrUnsharedFileEndsTheRunWithAccessDenied) {
  // Two causes with one outcome: the read-only attribute, and another handle that shares nothing.
  for (bool readOnly : {true, false}) {
    ScratchDirectory scratch;
    WriteFile("QUENDAL.TXT", "kept\r\n");
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (readOnly) {
      SetFileAttributesW(L"QUENDAL.TXT", FILE_ATTRIBUTE_READONLY);
      // wine run as root opens a read-only file for writing all the same.
      HANDLE probe =
          CreateFileW(L"QUENDAL.TXT", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      // The open worked, so the attribute holds nobody back here and this case cannot be shown.
      // The attribute is taken off first because Windows does not delete a read-only file.
      if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        SetFileAttributesW(L"QUENDAL.TXT", FILE_ATTRIBUTE_NORMAL);
        continue;
      }
    } else {
      // A share mode of 0 makes other opens fail while this handle lives, although it only reads.
      holder = CreateFileW(L"QUENDAL.TXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    TestDevice device;
    // Frames have to be recorded for the empty list below to prove that nothing was drawn.
    device.RecordFrames(true);
    device.Press(platform::kEsc);
    ProcessResult result = testing_support::RunQuendal(device);
    EXPECT_EQ(result.exitCode, 5) << readOnly;
    EXPECT_EQ(result.report, "Runtime error 005 at OpenApplicationFile.\r\n");
    EXPECT_TRUE(device.Frames().empty());
    // The holder must go before the file is read back, since it would refuse that open too.
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    SetFileAttributesW(L"QUENDAL.TXT", FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadFile("QUENDAL.TXT"), "kept\r\n");
  }
}

// An existing file gives 5 and keeps its content. A missing file is 2 and a missing folder on the
// way to it is 3. A name with | in it is not valid on Windows, which also counts as 3, and a
// folder cannot be opened as a file, which is 5.
TEST(WindowsFiles, CreatingNeverReplacesAndMissingPathsAreTold) {
  ScratchDirectory scratch;
  WriteFile("there", "x");
  int handle = -1;
  EXPECT_EQ(platform::DosCreate("there", handle), 5);
  EXPECT_EQ(platform::DosOpen("missing", handle), 2);
  EXPECT_EQ(platform::DosOpen("no\\such\\folder", handle), 3);
  EXPECT_EQ(platform::DosCreate("bad|name", handle), 3);
  CreateDirectoryW(L"folder", nullptr);
  EXPECT_EQ(platform::DosOpen("folder", handle), 5);
  EXPECT_EQ(ReadFile("there"), "x");
}

// Opens one file until the call fails with 4, too many open files, which must not happen before 16
// handles are out. Closing them all has to make room again, as the last open shows.
TEST(WindowsFiles, HandlesRunOutAsOnDos) {
  ScratchDirectory scratch;
  WriteFile("many", "");
  std::vector<int> open;
  int handle = -1, error = 0;
  while ((error = platform::DosOpen("many", handle)) == 0) open.push_back(handle);
  EXPECT_EQ(error, 4);
  EXPECT_GT(open.size(), 15u);
  for (int each : open) EXPECT_EQ(platform::DosClose(each), 0);
  EXPECT_EQ(platform::DosOpen("many", handle), 0);
  platform::DosClose(handle);
}

// The lock holds the whole file, also past its end, against every other
// handle until it is let go.
TEST(WindowsFiles, TheLockIsExclusiveOverTheWholeFile) {
  ScratchDirectory scratch;
  WriteFile("locked", "abc");
  int mine = -1, other = -1;
  ASSERT_EQ(platform::DosOpen("locked", mine), 0);
  ASSERT_EQ(platform::DosOpen("locked", other), 0);
  ASSERT_EQ(platform::DosLock(mine), 0);
  // Tries to lock a single byte at the offset through a fresh handle and tells whether that
  // worked. Windows ties such a lock to the handle, so one process can play both sides.
  auto othersMayLock = [&](DWORD offset) {
    OVERLAPPED at{};
    at.Offset = offset;
    HANDLE handle = nullptr;
    // The DOS handle table is the file's own business: the test opens its own.
    handle = CreateFileW(L"locked", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    // Failing immediately matters: a waiting call would never return, because the lock is held by
    // this same thread.
    bool locked =
        LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
    if (locked) UnlockFileEx(handle, 0, 1, 0, &at);
    CloseHandle(handle);
    return locked;
  };
  EXPECT_FALSE(othersMayLock(0));
  // The file has three bytes, but a lock may cover offsets that do not exist yet, so appended data
  // is covered as well.
  EXPECT_FALSE(othersMayLock(1000000));
  int64_t at = 0;
  size_t written = 0;
  ASSERT_EQ(platform::DosSeek(mine, 0, platform::SeekOrigin::End, at), 0);
  EXPECT_EQ(at, 3);
  // The handle that holds the lock can still write. Two bytes at offset 3 turn "abc" into "abcde".
  EXPECT_EQ(platform::DosWrite(mine, "de", 2, written), 0);
  EXPECT_EQ(platform::DosCommit(mine), 0);
  EXPECT_EQ(platform::DosUnlock(mine), 0);
  EXPECT_TRUE(othersMayLock(0));
  ASSERT_EQ(platform::DosLock(other), 0);
  EXPECT_EQ(platform::DosUnlock(other), 0);
  platform::DosClose(mine);
  platform::DosClose(other);
  EXPECT_EQ(ReadFile("locked"), "abcde");
}

// Another program holds the lock: the run says so once it has waited a
// second, and goes on when it is let go.
class LockHolder : public TestDevice {
 public:
  // Lets go of the lock from inside the run's own wait, so the message is certain to come before
  // the release. The range must be the very one that was locked, from offset 0 with both length
  // halves at MAXDWORD.
  void ShowWaiting(std::string_view text) override {
    TestDevice::ShowWaiting(text);
    OVERLAPPED from{};
    UnlockFileEx(holder, 0, MAXDWORD, MAXDWORD, &from);
  }
  // Belongs to the test, which sets it before the run and closes it afterwards.
  HANDLE holder = INVALID_HANDLE_VALUE;
};

TEST(WindowsFiles, AWaitForAnotherProgramsLockIsSaid) {
  ScratchDirectory scratch;
  WriteFile("QUENDAL.TXT", "stored\r\n");
  LockHolder device;
  // Everything is shared, so the run can open the file and only the lock stands in its way.
  device.holder = CreateFileW(L"QUENDAL.TXT", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  OVERLAPPED from{};
  ASSERT_TRUE(LockFileEx(device.holder, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from));
  testing_support::RunToTheEnd(device, [] {
    OpenApplicationFile();
    AppendLine("new");
    CloseApplicationFile();
  });
  // The whole list is compared, so the message must appear exactly once.
  EXPECT_EQ(device.WaitingLines(),
            std::vector<std::string>{"waiting for another program that has QUENDAL.TXT locked"});
  EXPECT_EQ(ReadFile("QUENDAL.TXT"), "stored\r\nnew\r\n");
  CloseHandle(device.holder);
}

}  // namespace
