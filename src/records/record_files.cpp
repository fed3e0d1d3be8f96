#include "records/record_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#ifdef _WIN32
#include <stdio.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace records {
namespace {

// Large enough that reading costs a few system calls per megabyte, small
// enough that the program stays within a few megabytes whatever it reads.
constexpr size_t kPiece = 256 * 1024;

bool CanReadAgain(std::FILE* file) {
#ifdef _WIN32
  struct _stat64 status;
  return _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat status;
  return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

int LastError() {
  return errno != 0 ? errno : EIO;
}

// Gone when closed, whatever happens. The C library's tmpfile() would ignore
// TMPDIR, where a large pipe's copy may have to go.
std::FILE* TemporaryFile() {
#ifdef _WIN32
  return std::tmpfile();
#else
  const char* directory = std::getenv("TMPDIR");
  std::string path = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
                     "/quendal-records-XXXXXX";
  int descriptor = mkstemp(path.data());
  if (descriptor < 0) return nullptr;
  unlink(path.c_str());
  std::FILE* file = fdopen(descriptor, "w+b");
  if (file == nullptr) {
    int error = errno;
    close(descriptor);
    errno = error;
  }
  return file;
#endif
}

}  // namespace

void AllowOpenFiles(size_t count) {
  // Beside the files: the standard streams, a pipe's copy, and some to spare.
  const size_t wanted = count + 16;
#ifdef _WIN32
  if (wanted > 512 && _setmaxstdio(static_cast<int>(std::min<size_t>(wanted, 8192))) == -1) {
    _setmaxstdio(2048);
  }
#else
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur =
        limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
#endif
}

InputFile::InputFile(InputFile&& other) noexcept
    : name_(std::move(other.name_)),
      file_(std::exchange(other.file_, nullptr)),
      copy_(std::exchange(other.copy_, nullptr)),
      first_(other.first_),
      copyFailed_(other.copyFailed_),
      shrunk_(other.shrunk_),
      ended_(other.ended_),
      size_(other.size_) {}

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (copy_ != nullptr) std::fclose(copy_);
}

int InputFile::Open() {
  errno = 0;
  file_ = std::fopen(name_.c_str(), "rb");
  if (file_ == nullptr) return LastError();
  // Pieces go straight from the system into the reader's buffer.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return 0;
}

int InputFile::Read(RecordReader& reader, bool again, const std::function<bool()>& more) {
  static char buffer[kPiece];
  const bool first = first_;
  first_ = false;
  std::FILE* from = copy_;
  if (first) {
    if (int error = Open()) return error;
    from = file_;
    if (again && !CanReadAgain(file_)) {
      errno = 0;
      copy_ = TemporaryFile();
      if (copy_ == nullptr) {
        copyFailed_ = true;
        return LastError();
      }
    }
  } else if (copy_ == nullptr) {
    // The file itself, still open: what its name stands for may have been
    // rotated or replaced since.
    if (file_ == nullptr) return EBADF;
    from = file_;
    errno = 0;
    if (std::fseek(file_, 0, SEEK_SET) != 0) return LastError();
  } else if (std::fflush(copy_) != 0 || std::fseek(copy_, 0, SEEK_SET) != 0) {
    copyFailed_ = true;
    return LastError();
  }

  const std::uint64_t limit = first ? std::numeric_limits<std::uint64_t>::max() : size_;
  std::uint64_t done = 0;
  int error = 0;
  while (done < limit && !reader.Stopped()) {
    size_t want = static_cast<size_t>(std::min<std::uint64_t>(kPiece, limit - done));
    errno = 0;
    size_t got = std::fread(buffer, 1, want, from);
    if (std::ferror(from)) {
      error = LastError();
      break;
    }
    if (first && copy_ != nullptr && std::fwrite(buffer, 1, got, copy_) != got) {
      error = LastError();
      copyFailed_ = true;
      break;
    }
    reader.Read({buffer, got});
    done += got;
    if (got < want || !more()) break;
  }
  if (first) {
    size_ = done;
    ended_ = error == 0;
  } else if (error == 0 && done < size_ && !reader.Stopped() && more()) {
    // Cut since: what is left of it is not what the first reading measured.
    shrunk_ = true;
    error = EIO;
  }
  // Kept open to be read again, unless a copy is read instead.
  if (file_ != nullptr && (!again || copy_ != nullptr)) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (error == 0 && ended_) reader.End();
  return error;
}

}  // namespace records
