// The DOS file handle services, on POSIX. Each call answers 0 or a DOS
// error number: 2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 101 disk full, and 150 plus the device's error code for
// a failing disk (150 write-protected, 152 not ready, 162 general failure).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

int DosErrorFromErrno(int error);

// Opens an existing file for reading and writing. Every write goes to the end
// of the file, wherever the file pointer is: the program only ever appends, so
// another process that truncates or appends meanwhile is never written over.
int DosOpen(const char* name, int& handle);
// Makes a new, empty file, opened as DosOpen opens. It never replaces a file
// that is already there: that answers 5, access denied.
int DosCreate(const char* name, int& handle);
int DosClose(int handle);
int DosRead(int handle, void* buffer, size_t count, size_t& got);
// A write that stores fewer bytes than asked answers 0 with written short:
// the caller decides what that means.
int DosWrite(int handle, const void* buffer, size_t count, size_t& written);

// Where a seek counts from, as DOS numbers it.
enum class SeekOrigin { Start = 0, Current = 1, End = 2 };
// position gives where the file pointer landed.
int DosSeek(int handle, int64_t offset, SeekOrigin origin, int64_t& position);
// Cuts the file at the file pointer.
int DosTruncate(int handle);
// Anything but a regular disk file: a terminal, /dev/null, /dev/full, a pipe.
// Such a file has no end to read back or cut, so it is only written to.
bool DosIsDevice(int handle);

// Locks the whole file for this handle alone, waiting while another process
// holds it. The lock goes with the handle: closing it, or the process ending
// in any way, lets it go.
// Answers kLockViolation when it gave up because the run is stopping.
int DosLock(int handle);
inline constexpr int kLockViolation = 33;
int DosUnlock(int handle);
// Waits until what was written to the file is on the disk.
int DosCommit(int handle);
// Whether name leads to the file open on handle now, or the file was deleted,
// renamed or replaced since it was opened.
bool DosSameFile(int handle, const char* name);

}  // namespace platform
