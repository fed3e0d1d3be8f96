#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "pc/dos.h"
#include "pc/files/dos_file.h"

namespace platform {

namespace {

int Result(long returned) {
  return returned < 0 ? DosErrorFromErrno(errno) : 0;
}

// Retries a call that a signal (a resize, say) cut short.
template <typename Call>
long Retrying(Call call) {
  long returned;
  do {
    returned = call();
  } while (returned < 0 && errno == EINTR);
  return returned;
}

}  // namespace

int DosOpen(const char* name, int& handle) {
  handle = static_cast<int>(
      Retrying([&] { return open(name, O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY); }));
  return Result(handle);
}

int DosCreate(const char* name, int& handle) {
  handle = static_cast<int>(Retrying([&] {
    return open(name, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  }));
  return Result(handle);
}

int DosClose(int handle) {
  // close is not retried: after EINTR the descriptor is already gone on Linux.
  return Result(close(handle));
}

int DosRead(int handle, void* buffer, size_t count, size_t& got) {
  long returned = Retrying([&] { return read(handle, buffer, count); });
  got = returned < 0 ? 0 : static_cast<size_t>(returned);
  return Result(returned);
}

int DosWrite(int handle, const void* buffer, size_t count, size_t& written) {
  written = 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (written < count) {
    long returned = Retrying([&] { return write(handle, bytes + written, count - written); });
    if (returned < 0) return written > 0 ? 0 : DosErrorFromErrno(errno);
    if (returned == 0) break;
    written += static_cast<size_t>(returned);
  }
  return 0;
}

int DosSeek(int handle, int64_t offset, SeekOrigin origin, int64_t& position) {
  int whence = origin == SeekOrigin::Start ? SEEK_SET
               : origin == SeekOrigin::End ? SEEK_END
                                           : SEEK_CUR;
  off_t landed = lseek(handle, static_cast<off_t>(offset), whence);
  position = landed;
  return Result(landed);
}

int DosTruncate(int handle) {
  off_t here = lseek(handle, 0, SEEK_CUR);
  if (here < 0) return DosErrorFromErrno(errno);
  return Result(Retrying([&] { return ftruncate(handle, here); }));
}

bool DosIsDevice(int handle) {
  struct stat status;
  return fstat(handle, &status) == 0 && !S_ISREG(status.st_mode);
}

// flock rather than fcntl's record locks: those belong to the process and go
// as soon as it closes any handle of the file, the one it opened at start too.
//
// The wait lasts while the holder holds it, but a run asked to stop
// (Ctrl-Break, a signal) gives it a second more and then goes on without it:
// its appends still never overwrite another's, and a blocking wait would
// leave it where no key and no signal can end it.
int DosLock(int handle) {
  constexpr int kPollMs = 20, kGraceMs = 1000;
  for (int waitedSinceStop = 0;;) {
    if (flock(handle, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return Result(-1);
    if (StopRequested() && (waitedSinceStop += kPollMs) > kGraceMs) return kLockViolation;
    timespec pause{0, kPollMs * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

int DosUnlock(int handle) {
  return Result(flock(handle, LOCK_UN));
}

int DosCommit(int handle) {
  return Result(Retrying([&] { return fsync(handle); }));
}

bool DosSameFile(int handle, const char* name) {
  struct stat opened, named;
  return fstat(handle, &opened) == 0 && stat(name, &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace platform
