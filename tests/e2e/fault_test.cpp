// Real file faults against the built program: each ends the run with the
// right report and exit code, and the applications already stored survive.
#include <unistd.h>

#include <ostream>

#include "fixture.h"

namespace {

using e2e::EndToEnd;
using e2e::Shell;

enum class Drive {
  Nothing,      // the fault comes before the menu
  ShortMember,  // a handle, then Esc at the role chooser: M1 reaches the file at the close
  LongMember,  // a 120-character handle: more than a disk block's worth, still written at the close
};

struct FaultRow {
  const char* name;
  std::string command;   // prepares the directory and runs "$QUENDAL"
  std::string fallback;  // the same fault made by the preload library, where mounts are refused
  Drive drive;
  int exitCode;
  const char* where;  // the routine named in the report
  bool fileExpected;  // else no regular file may be there afterwards
  std::string fileAfter;
  bool answersKept = false;  // the record could not be saved: standard error shows it
};

std::ostream& operator<<(std::ostream& out, const FaultRow& row) {
  return out << row.name;
}

const std::string kStored = "Nomad wants to apply as:\r\n";
// A stored file that fills its 1 KiB block to the last byte.
const std::string kFullBlock = std::string(1022, 'x') + "\r\n";
// Root reads and writes past a file's mode: as root the run drops to nobody,
// so that a mode means what it says; an ordinary user's run already does.
const std::string kUnprivileged =
    geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
const std::string kPreload =
    "LD_PRELOAD=" QUENDAL_FAULT_LIBRARY " ASAN_OPTIONS=verify_asan_link_order=0 ";
const std::string kStore = "printf 'Nomad wants to apply as:\\r\\n' > QUENDAL.TXT; ";
// A tmpfs of two pages over ./disk holding a file 12 bytes short of full.
const std::string kSmallDisk =
    "mkdir disk; exec unshare -m --propagation private sh -c '"
    "mount -t tmpfs -o size=8k none disk && cd disk && "
    "head -c 8178 /dev/zero | tr \"\\000\" x > QUENDAL.TXT && printf \"\\r\\n\" >> QUENDAL.TXT && "
    "\"$QUENDAL\"; code=$?; cp QUENDAL.TXT ../QUENDAL.TXT; exit $code'";
// A real ext4 of 1 MiB on a loop device, filled up behind a stored file that
// ends on a block's end: the record needs a block the disk no longer has.
const std::string kLoopDisk =
    "PATH=$PATH:/usr/sbin:/sbin; mkdir disk; truncate -s 1M disk.img && mkfs.ext4 -q -b 1024 -m 0 "
    "disk.img 2>/dev/null && "
    "exec unshare -m --propagation private sh -c '"
    "mount -o loop disk.img disk && cd disk && "
    "head -c 1022 /dev/zero | tr \"\\000\" x > QUENDAL.TXT && printf \"\\r\\n\" >> QUENDAL.TXT && "
    "{ head -c 2M /dev/zero > filler; } 2>/dev/null; "
    "\"$QUENDAL\"; code=$?; cp QUENDAL.TXT ../QUENDAL.TXT; cd ..; umount disk; exit $code'";
// A file-size limit on the program alone: its standard output and error go
// through pipes, which no limit holds for.
std::string UnderAFileSizeLimit(const std::string& limited) {
  return kStore + "{ { (" + limited +
         " >&3 3>&-); echo $? > .code; } 2>&1 | cat >&2; } 3>&1 | cat; exit $(cat .code)";
}
const std::string kReadOnlyDisk =
    "mkdir disk; exec unshare -m --propagation private sh -c '"
    "mount --bind disk disk && mount -o remount,ro,bind disk && cd disk && exec \"$QUENDAL\"'";
// A stored file on a disk mounted read-only: it cannot be opened for writing.
const std::string kReadOnlyStoredDisk =
    "mkdir disk; printf 'Nomad wants to apply as:\\r\\n' > disk/QUENDAL.TXT; "
    "exec unshare -m --propagation private sh -c '"
    "mount --bind disk disk && mount -o remount,ro,bind disk && cd disk && "
    "\"$QUENDAL\"; code=$?; cp QUENDAL.TXT ../QUENDAL.TXT; exit $code'";

class FaultMatrix : public EndToEnd, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(FaultMatrix, EndsWithTheReportAndKeepsTheStoredApplications) {
  const FaultRow& row = GetParam();
  if (row.name == std::string("ImmutableFile") && geteuid() != 0) {
    GTEST_SKIP() << "chattr +i needs root (CAP_LINUX_IMMUTABLE)";
  }
  bool mountsAllowed = std::getenv("QUENDAL_E2E_NO_MOUNTS") == nullptr &&
                       Shell("unshare -m true 2>/dev/null && echo yes") == "yes\n";
  const std::string& command = mountsAllowed || row.fallback.empty() ? row.command : row.fallback;
  chmod(directory_.c_str(), 0777);
  Start(80, 25, "", command);
  if (row.drive != Drive::Nothing) {
    ASSERT_TRUE(pane_->WaitFor("member apply"));
    pane_->Keys({"Enter"});
    ASSERT_TRUE(pane_->WaitFor("Handle:"));
    pane_->Type(row.drive == Drive::LongMember ? std::string(120, 'h') : "Nomad");
    pane_->Keys({"Enter"});
    ASSERT_TRUE(pane_->WaitFor("coder"));
    pane_->Keys({"Escape"});
  }
  ASSERT_EQ(ExitCode(), row.exitCode) << Stderr();
  char report[100];
  snprintf(report, sizeof report, "Runtime error %03d at %s.\r\n", row.exitCode, row.where);
  EXPECT_EQ(Stdout(), report);
  const std::string handle = row.drive == Drive::LongMember ? std::string(120, 'h') : "Nomad";
  EXPECT_EQ(Stderr(), row.answersKept ? "quendal: your answers could not be saved in QUENDAL.TXT; "
                                        "here they are:\n" +
                                            handle + " wants to apply as:\n"
                                      : "");
  EXPECT_EQ(Output().find("member") != std::string::npos, row.drive != Drive::Nothing);
  EXPECT_EQ(Output().find("Please send"), std::string::npos);  // no closing screen
  ExpectTerminalRestored();
  if (row.name == std::string("DiskFull") && mountsAllowed) {
    // Part of the record fitted, and was taken back: no record is ever torn.
    EXPECT_EQ(File(), std::string(8178, 'x') + "\r\n");
  } else if (row.name == std::string("DiskFullOnExt4") && mountsAllowed) {
    EXPECT_EQ(File(), kFullBlock);
  } else if (row.fileExpected) {
    // A write-only file is read back by its owner, who may not be root.
    std::error_code ignored;
    std::filesystem::permissions(directory_ / "QUENDAL.TXT", std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::add, ignored);
    EXPECT_EQ(File(), row.fileAfter);
  } else {
    // Nothing was made there: no file, or the directory or link as it was.
    EXPECT_NE(std::filesystem::symlink_status(directory_ / "QUENDAL.TXT").type(),
              std::filesystem::file_type::regular);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, FaultMatrix,
    ::testing::Values(
        FaultRow{"ReadOnlyFile",
                 kStore + "chmod 444 QUENDAL.TXT; exec " + kUnprivileged + "\"$QUENDAL\"", "",
                 Drive::Nothing, 5, "OpenApplicationFile", true, kStored},
        FaultRow{"ImmutableFile", kStore + "chattr +i QUENDAL.TXT && exec \"$QUENDAL\"", "",
                 Drive::Nothing, 5, "OpenApplicationFile", true, kStored},
        FaultRow{"MissingFileInAReadOnlyDirectory",
                 // Open again once the run is over, for the exit code's file.
                 "chmod 555 .; " + kUnprivileged + "\"$QUENDAL\"; code=$?; chmod 755 .; exit $code",
                 "", Drive::Nothing, 5, "OpenApplicationFile", false, ""},
        FaultRow{"DirectoryOfThatName", "mkdir QUENDAL.TXT; exec \"$QUENDAL\"", "", Drive::Nothing,
                 5, "OpenApplicationFile", false, ""},
        // Writable but unreadable: it looks missing, and it must not be emptied.
        FaultRow{"WriteOnlyFile",
                 kStore + "chmod 222 QUENDAL.TXT; exec " + kUnprivileged + "\"$QUENDAL\"", "",
                 Drive::Nothing, 5, "OpenApplicationFile", true, kStored},
        // Opened for writing alone, a pipe with no reader has nobody to take
        // the record: the run ends before the menu, nothing said written.
        FaultRow{"NamedPipeNobodyReads", "mkfifo QUENDAL.TXT; exec \"$QUENDAL\"", "",
                 Drive::Nothing, 152, "OpenApplicationFile", false, ""},
        FaultRow{"FullDeviceAtTheClose", "ln -s /dev/full QUENDAL.TXT; exec \"$QUENDAL\"", "",
                 Drive::ShortMember, 101, "CloseApplicationFile", false, "", true},
        // The record is written whole when the run ends, however long it is.
        FaultRow{"FullDeviceWithALongRecord", "ln -s /dev/full QUENDAL.TXT; exec \"$QUENDAL\"", "",
                 Drive::LongMember, 101, "CloseApplicationFile", false, "", true},
        FaultRow{"DiskFull", kSmallDisk,
                 kStore + "QUENDAL_FAULT=write:ENOSPC " + kPreload + "exec \"$QUENDAL\"",
                 Drive::ShortMember, 101, "CloseApplicationFile", true, kStored, true},
        FaultRow{"DiskFullOnExt4", kLoopDisk,
                 kStore + "QUENDAL_FAULT=write:ENOSPC " + kPreload + "exec \"$QUENDAL\"",
                 Drive::ShortMember, 101, "CloseApplicationFile", true, kStored, true},
        FaultRow{"ReadOnlyFileSystem", kReadOnlyDisk,
                 "QUENDAL_FAULT=create:EROFS " + kPreload + "exec \"$QUENDAL\"", Drive::Nothing,
                 150, "OpenApplicationFile", false, ""},
        FaultRow{"StoredFileOnAReadOnlyFileSystem", kReadOnlyStoredDisk,
                 kStore + "QUENDAL_FAULT=open:EROFS " + kPreload + "exec \"$QUENDAL\"",
                 Drive::Nothing, 150, "OpenApplicationFile", true, kStored},
        FaultRow{"InputOutputError",
                 kStore + "QUENDAL_FAULT=write:EIO " + kPreload + "exec \"$QUENDAL\"", "",
                 Drive::ShortMember, 162, "CloseApplicationFile", true, kStored, true},
        // A record that may not be on the disk is taken back, and kept.
        FaultRow{"CommitFails",
                 kStore + "QUENDAL_FAULT=fsync:EIO " + kPreload + "exec \"$QUENDAL\"", "",
                 Drive::ShortMember, 162, "CloseApplicationFile", true, kStored, true},
        // Over the file-size limit a write fails (EFBIG) instead of killing the run.
        FaultRow{"FileSizeLimit", UnderAFileSizeLimit("ulimit -f 0; exec \"$QUENDAL\""), "",
                 Drive::LongMember, 101, "CloseApplicationFile", true, kStored, true},
        // A limit a few bytes past the stored text: part of the record fits, and is taken back.
        FaultRow{"FileSizeLimitMidRecord",
                 UnderAFileSizeLimit("exec prlimit --fsize=40 \"$QUENDAL\""), "",
                 Drive::ShortMember, 101, "CloseApplicationFile", true, kStored, true},
        FaultRow{"TooManyOpenFiles", "QUENDAL_FAULT=open:EMFILE " + kPreload + "exec \"$QUENDAL\"",
                 "", Drive::Nothing, 4, "OpenApplicationFile", false, ""},
        FaultRow{"DeviceNotReady",
                 kStore + "QUENDAL_FAULT=close:ENXIO " + kPreload + "exec \"$QUENDAL\"", "",
                 Drive::ShortMember, 152, "CloseApplicationFile", true, kStored + kStored}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A file made by a run keeps its name through a power loss: its directory is
// synced once it is made, at start or when the run ends after the file was
// deleted; a file that was there needs its own data synced alone.
TEST_F(EndToEnd, ANewFileHasItsDirectorySynced) {
  const std::string log = (directory_ / ".syncs").string();
  const std::string run =
      "QUENDAL_SYNC_LOG=" + e2e::Quoted(log) + " " + kPreload + "exec \"$QUENDAL\"";
  Start(80, 25, "", run);
  Drive({"?member apply", "Escape"});
  ASSERT_EQ(ExitCode(), 0);
  EXPECT_EQ(e2e::Read(log), "directory\n");

  std::filesystem::remove(log);
  Start(80, 25, "", run);
  Drive({"?member apply", "Enter", "?Handle:", "=Nomad", "Enter", "?coder", "Escape"});
  ASSERT_EQ(ExitCode(), 0);
  EXPECT_EQ(e2e::Read(log), "file\n");

  std::filesystem::remove(log);
  Start(80, 25, "", run);
  Drive({"?member apply", "Enter", "?Handle:", "=Nomad", "Enter", "?coder"});
  std::filesystem::remove(directory_ / "QUENDAL.TXT");
  pane_->Keys({"Escape"});
  ASSERT_EQ(ExitCode(), 0);
  EXPECT_EQ(e2e::Read(log), "directory\nfile\n");
  EXPECT_EQ(File(), kStored);
}

}  // namespace

namespace {

// The answers a full disk did not take are shown in the terminal's character
// set: typed at a UTF-8 terminal, they come back in UTF-8, not as the code
// page 437 bytes they would have been stored as. (A terminal that is not
// UTF-8 can type no byte above 127: the in-process tests cover those bytes.)
TEST_F(EndToEnd, TheAnswersTheFileCannotTakeAreShownInTheTerminalsCharacterSet) {
  std::filesystem::create_symlink("/dev/full", directory_ / "QUENDAL.TXT");
  Start();
  Drive({"?member apply", "Enter", "?Handle:", "=Espa\u00f1a \u2588", "Enter", "?coder", "Escape"});
  ASSERT_EQ(ExitCode(), 101);
  EXPECT_EQ(Stderr(),
            "quendal: your answers could not be saved in QUENDAL.TXT; here they are:\n"
            "Espa\u00f1a \u2588 wants to apply as:\n");
}

}  // namespace
