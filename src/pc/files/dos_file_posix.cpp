#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

constexpr int kPollMs = 20;
constexpr long long kGraceMs = 1000;

long long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Counts the stop's second of grace from the first time a wait sees it.
class Grace {
 public:
  bool Over() {
    if (!StopRequested()) return false;
    const long long now = MonotonicMs();
    if (since_ < 0) since_ = now;
    return now - since_ >= kGraceMs;
  }

 private:
  long long since_ = -1;
};

void Pause(int milliseconds) {
  timespec pause{0, milliseconds * 1000000L};
  nanosleep(&pause, nullptr);
}

// Before the umask: what SetCreatedFileMode leaves for new files.
mode_t createdMode = 0666;

// Linux lets a named pipe be opened for reading and writing, and the run is
// then a reader of its own: with nobody else reading, the record would go
// into the pipe and be lost with it, the run saying it was written. Opened
// for writing alone and not to wait, the open fails (ENXIO) while nobody
// reads.
int OpenExisting(const char* name, bool pipe) {
  const int access = pipe ? O_WRONLY | O_NONBLOCK : O_RDWR;
  return static_cast<int>(
      Retrying([&] { return open(name, access | O_APPEND | O_CLOEXEC | O_NOCTTY); }));
}

}  // namespace

void SetCreatedFileMode(unsigned mode) {
  createdMode = static_cast<mode_t>(mode & 0777);
}

int DosGetAttributes(const char* name, uint8_t& attributes) {
  attributes = 0;
  struct stat status;
  if (stat(name, &status) != 0) return DosErrorFromErrno(errno);
  if (S_ISDIR(status.st_mode)) attributes |= kDirectoryAttribute;
  if ((status.st_mode & 0222) == 0) attributes |= kReadOnlyAttribute;
  return 0;
}

int DosOpen(const char* name, int& handle) {
  struct stat status;
  const bool pipe = stat(name, &status) == 0 && S_ISFIFO(status.st_mode);
  handle = OpenExisting(name, pipe);
  // The name was made a pipe between the look and the open.
  if (handle >= 0 && !pipe && fstat(handle, &status) == 0 && S_ISFIFO(status.st_mode)) {
    close(handle);
    handle = OpenExisting(name, true);
  }
  return Result(handle);
}

// The directory is opened first: a run short of descriptors fails before it
// has made anything. A directory that may be written but not read (mode
// 0333) cannot be opened to sync; nor can some file systems sync one
// (EINVAL): the file is made all the same.
int DosCreate(const char* name, int& handle) {
  handle = -1;
  std::string directory = name;
  const size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
  const int folder = static_cast<int>(
      Retrying([&] { return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (folder < 0 && (errno == EMFILE || errno == ENFILE)) return DosErrorFromErrno(errno);
  handle = static_cast<int>(Retrying([&] {
    return open(name, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, createdMode);
  }));
  int error = Result(handle);
  if (folder < 0) return error;
  if (error == 0 && Retrying([&] { return fsync(folder); }) < 0 && errno != EINVAL) {
    error = DosErrorFromErrno(errno);
    close(handle);
    handle = -1;
  }
  close(folder);
  return error;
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

// A pipe or a device is written without blocking and waited for here, where
// a stop can end the wait: a blocking write to a full pipe would be retried
// after every signal, and only SIGKILL could end the run. A write to a disk
// file that a signal interrupts (a hung network disk) was already waiting
// when the stop came, and ends at once.
int DosWrite(int handle, const void* buffer, size_t count, size_t& written) {
  written = 0;
  if (DosIsDevice(handle)) {
    const int flags = fcntl(handle, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(handle, F_SETFL, flags | O_NONBLOCK);
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  Grace grace;
  while (written < count) {
    const long returned = write(handle, bytes + written, count - written);
    if (returned > 0) {
      written += static_cast<size_t>(returned);
    } else if (returned == 0) {
      break;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (grace.Over()) return kGaveUp;
      pollfd ready = {handle, POLLOUT, 0};
      poll(&ready, 1, kPollMs);
    } else if (errno == EINTR) {
      if (StopRequested()) return kGaveUp;
    } else {
      return written > 0 ? 0 : DosErrorFromErrno(errno);
    }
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
// The wait lasts while the holder holds it, but not past a stop's grace: a
// blocking wait would leave the run where no key and no signal can end it.
int DosLock(int handle, std::string_view waitingNotice) {
  constexpr int kNoticeAfterMs = 1000;
  Grace grace;
  for (int waited = 0;; waited += kPollMs) {
    if (flock(handle, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return Result(-1);
    if (grace.Over()) return kGaveUp;
    if (waited == kNoticeAfterMs && !waitingNotice.empty()) ShowWaiting(waitingNotice);
    Pause(kPollMs);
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
