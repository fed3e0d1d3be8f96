// The DOS file handle services, on POSIX. Each call answers 0 or a DOS
// error number: 2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 101 disk full, and 150 plus the device's error code for
// a failing disk (150 write-protected, 152 not ready, 162 general failure).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

int DosErrorFromErrno(int error);

// What a wait answers when a stop (Ctrl-Break, a signal) ended it: no DOS
// error, and never reported as one. A stop gives a wait a second more, so
// that what was nearly done still gets done, then ends it.
inline constexpr int kGaveUp = -1;

// The attribute bits of DOS's directory entries that these services tell.
inline constexpr uint8_t kReadOnlyAttribute = 0x01;
inline constexpr uint8_t kDirectoryAttribute = 0x10;
// What the name leads to, without opening it: opening a named pipe for a look
// would be taken by its reader for the end of what is to come.
int DosGetAttributes(const char* name, uint8_t& attributes);

// Opens an existing file for reading and writing. Every write goes to the end
// of the file, wherever the file pointer is: the program only ever appends, so
// another process that truncates or appends meanwhile is never written over.
// A named pipe (POSIX's FIFO) is opened for writing alone, and only while a
// reader has it open: else 152, the device not ready (nobody would take the
// bytes).
int DosOpen(const char* name, int& handle);
// Makes a new, empty file, opened as DosOpen opens, and waits until its name
// is on the disk too, so that it survives a power loss. It never replaces a
// file that is already there: that answers 5, access denied.
int DosCreate(const char* name, int& handle);
#ifndef _WIN32
// The permission bits DosCreate gives a new file, before the umask takes its
// share: 0666 unless the program sets less at its start (a server whose
// files hold other people's details keeps them from other users).
void SetCreatedFileMode(unsigned mode);
#endif
int DosClose(int handle);
int DosRead(int handle, void* buffer, size_t count, size_t& got);
// A write that stores fewer bytes than asked answers 0 with written short:
// the caller decides what that means. One that cannot go on (a full pipe
// nobody reads, a hung network disk) waits until it can, or answers kGaveUp
// with what it wrote once a stop ends the wait.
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
// holds it; after a second of waiting it shows waitingNotice. The lock goes
// with the handle: closing it, or the process ending in any way, lets it go.
// Answers kGaveUp when a stop ended the wait.
int DosLock(int handle, std::string_view waitingNotice = {});
int DosUnlock(int handle);
// Waits until what was written to the file is on the disk.
int DosCommit(int handle);
// Whether name leads to the file open on handle now, or the file was deleted,
// renamed or replaced since it was opened.
bool DosSameFile(int handle, const char* name);

}  // namespace platform
