/* Preloaded into the program to make one file operation on QUENDAL.TXT fail
 * with a chosen errno, for the faults a test machine cannot make for real.
 *
 *   QUENDAL_FAULT=open:EMFILE    opening QUENDAL.TXT in any way fails
 *   QUENDAL_FAULT=create:EROFS   only creating it fails
 *   QUENDAL_FAULT=write:EIO      writing to it fails
 *   QUENDAL_FAULT=close:EIO      closing it after writing fails (once it is closed)
 *   QUENDAL_FAULT=fsync:EIO      committing it to the disk fails
 *   QUENDAL_FAULT=crash:SEGV     a Ctrl-] read from a terminal writes through a null pointer
 *   QUENDAL_FAULT=crash:ABRT     a Ctrl-] read from a terminal calls abort()
 *   QUENDAL_SYNC_LOG=FILE        each fsync adds a line to FILE: "directory" for a
 *                                directory, "file" for QUENDAL.TXT, "other" else
 *
 * Everything else, the terminal included, passes through untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int tracked[1024]; /* 1 opened, 2 written to */

static int fault_errno(const char* operation) {
  const char* fault = getenv("QUENDAL_FAULT");
  size_t length = strlen(operation);
  if (fault == NULL || strncmp(fault, operation, length) != 0 || fault[length] != ':') return 0;
  const char* name = fault + length + 1;
  static const struct {
    const char* name;
    int value;
  } known[] = {{"EIO", EIO},       {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"EROFS", EROFS},
               {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"ENXIO", ENXIO},   {"EDQUOT", EDQUOT}};
  for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i) {
    if (strcmp(known[i].name, name) == 0) return known[i].value;
  }
  return 0;
}

static int is_application_file(const char* path) {
  size_t length = strlen(path);
  return length >= 11 && strcmp(path + length - 11, "QUENDAL.TXT") == 0;
}

static int opened(const char* path, int flags, int result) {
  if (result >= 0 && result < 1024) tracked[result] = is_application_file(path);
  (void)flags;
  return result;
}

static int refused(const char* path, int flags) {
  if (!is_application_file(path)) return 0;
  int error = fault_errno("open");
  if (error == 0 && (flags & O_CREAT)) error = fault_errno("create");
  if (error != 0) errno = error;
  return error;
}

#define OPEN_WRAPPER(name, ...)           \
  int name(__VA_ARGS__, int flags, ...) { \
    mode_t mode = 0;                      \
    if (flags & (O_CREAT | O_TMPFILE)) {  \
      va_list arguments;                  \
      va_start(arguments, flags);         \
      mode = va_arg(arguments, mode_t);   \
      va_end(arguments);                  \
    }

OPEN_WRAPPER(open, const char* path)
if (refused(path, flags)) return -1;
int (*real)(const char*, int, ...) = dlsym(RTLD_NEXT, "open");
return opened(path, flags, real(path, flags, mode));
}

OPEN_WRAPPER(open64, const char* path)
if (refused(path, flags)) return -1;
int (*real)(const char*, int, ...) = dlsym(RTLD_NEXT, "open64");
return opened(path, flags, real(path, flags, mode));
}

OPEN_WRAPPER(openat, int directory, const char* path)
if (refused(path, flags)) return -1;
int (*real)(int, const char*, int, ...) = dlsym(RTLD_NEXT, "openat");
return opened(path, flags, real(directory, path, flags, mode));
}

/* A build with _FORTIFY_SOURCE calls these instead of open where the flags
 * are not known when compiling (and so might ask for O_CREAT without a mode). */
int __open_2(const char* path, int flags) {
  if (refused(path, flags)) return -1;
  int (*real)(const char*, int) = dlsym(RTLD_NEXT, "__open_2");
  return opened(path, flags, real(path, flags));
}

int __open64_2(const char* path, int flags) {
  if (refused(path, flags)) return -1;
  int (*real)(const char*, int) = dlsym(RTLD_NEXT, "__open64_2");
  return opened(path, flags, real(path, flags));
}

ssize_t write(int descriptor, const void* buffer, size_t count) {
  if (descriptor >= 0 && descriptor < 1024 && tracked[descriptor]) {
    int error = fault_errno("write");
    if (error != 0) {
      errno = error;
      return -1;
    }
  }
  if (descriptor >= 0 && descriptor < 1024 && tracked[descriptor]) tracked[descriptor] = 2;
  ssize_t (*real)(int, const void*, size_t) = dlsym(RTLD_NEXT, "write");
  return real(descriptor, buffer, count);
}

int close(int descriptor) {
  int fail =
      descriptor >= 0 && descriptor < 1024 && tracked[descriptor] == 2 ? fault_errno("close") : 0;
  if (descriptor >= 0 && descriptor < 1024) tracked[descriptor] = 0;
  int (*real)(int) = dlsym(RTLD_NEXT, "close");
  int result = real(descriptor);
  if (fail != 0) {
    errno = fail;
    return -1;
  }
  return result;
}

static void log_sync(int descriptor) {
  const char* log = getenv("QUENDAL_SYNC_LOG");
  if (log == NULL) return;
  struct stat status;
  const char* what = fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)    ? "directory\n"
                     : descriptor >= 0 && descriptor < 1024 && tracked[descriptor] ? "file\n"
                                                                                   : "other\n";
  int (*real_open)(const char*, int, ...) = dlsym(RTLD_NEXT, "open");
  ssize_t (*real_write)(int, const void*, size_t) = dlsym(RTLD_NEXT, "write");
  int (*real_close)(int) = dlsym(RTLD_NEXT, "close");
  int out = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out < 0) return;
  (void)!real_write(out, what, strlen(what));
  real_close(out);
}

int fsync(int descriptor) {
  log_sync(descriptor);
  if (descriptor >= 0 && descriptor < 1024 && tracked[descriptor]) {
    int error = fault_errno("fsync");
    if (error != 0) {
      errno = error;
      return -1;
    }
  }
  int (*real)(int) = dlsym(RTLD_NEXT, "fsync");
  return real(descriptor);
}

/* A real fault inside the program, where the program itself could have made it. */
static void crash_on_ctrl_bracket(int descriptor, const void* buffer, ssize_t result) {
  const char* fault = getenv("QUENDAL_FAULT");
  if (result > 0 && fault != NULL && strncmp(fault, "crash:", 6) == 0 && isatty(descriptor) &&
      memchr(buffer, 0x1D, (size_t)result) != NULL) {
    if (strcmp(fault + 6, "ABRT") == 0) abort();
    /* Through a volatile pointer, so that the compiler cannot see the null
     * and put a trap instruction (SIGILL) there instead. */
    static int* volatile nowhere = NULL;
    if (strcmp(fault + 6, "SEGV") == 0) *nowhere = 0;
  }
}

ssize_t read(int descriptor, void* buffer, size_t count) {
  ssize_t (*real)(int, void*, size_t) = dlsym(RTLD_NEXT, "read");
  ssize_t result = real(descriptor, buffer, count);
  crash_on_ctrl_bracket(descriptor, buffer, result);
  return result;
}

/* A build with _FORTIFY_SOURCE calls this instead of read where the buffer's
 * size is known. */
ssize_t __read_chk(int descriptor, void* buffer, size_t count, size_t size) {
  ssize_t (*real)(int, void*, size_t, size_t) = dlsym(RTLD_NEXT, "__read_chk");
  ssize_t result = real(descriptor, buffer, count, size);
  crash_on_ctrl_bracket(descriptor, buffer, result);
  return result;
}
