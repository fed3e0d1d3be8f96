// The C library's error numbers as DOS reports them, for the file services
// of every platform that has them (on Windows, the C library's own calls).
#include <cerrno>

#include "pc/files/dos_file.h"

namespace platform {

int DosErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
#ifdef ELOOP
    case ELOOP:
#endif
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
    case EEXIST:
    case EBUSY:
      return 5;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return 101;
    case EROFS:
      return 150;
    // Not ready: no such device or medium, or a pipe that nobody reads
    // (ENXIO when it is opened, EPIPE when it is written to).
    case ENXIO:
    case EPIPE:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return 152;
    default:
      return 162;  // EIO and anything else: general failure
  }
}

}  // namespace platform
