// The DOS file handle services on Win32. Windows' error codes are DOS's own
// numbers; the few that DOS reported otherwise are mapped in one table.
#include <windows.h>

#include <string>
#include <string_view>

#include "pc/dos.h"
#include "pc/files/dos_file.h"

namespace platform {

int DosErrorFromWindows(unsigned long error);

namespace {

struct ErrorRow {
  DWORD windows;
  int dos;
};

// Codes 2-5 and 19-31 (the disk device's own, 150 and up in the report) go
// through as they are; these are the rest that have a number of their own.
constexpr ErrorRow kErrors[] = {
    {ERROR_HANDLE_DISK_FULL, 101}, {ERROR_DISK_FULL, 101},          {ERROR_SHARING_VIOLATION, 5},
    {ERROR_LOCK_VIOLATION, 5},     {ERROR_FILE_EXISTS, 5},          {ERROR_ALREADY_EXISTS, 5},
    {ERROR_INVALID_NAME, 3},       {ERROR_FILENAME_EXCED_RANGE, 3},
};

// The handle table: DOS handles are small numbers, Windows' are pointers.
// Five are taken by the standard devices, as on DOS.
constexpr int kFirstHandle = 5;
constexpr int kHandles = 64;
HANDLE handles[kHandles] = {};

HANDLE Native(int handle) {
  if (handle < kFirstHandle || handle >= kHandles || handles[handle] == nullptr) {
    return INVALID_HANDLE_VALUE;
  }
  return handles[handle];
}

int LastError() {
  return DosErrorFromWindows(GetLastError());
}

std::wstring Wide(const char* name) {
  const int length = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  std::wstring wide(length > 0 ? length : 1, L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), length);
  return wide;
}

// Other runs may open, append to and even delete or rename the file while
// this one has it open, as they may on POSIX.
int OpenFile(const char* name, DWORD disposition, int& handle) {
  handle = -1;
  int slot = kFirstHandle;
  while (slot < kHandles && handles[slot] != nullptr) ++slot;
  if (slot == kHandles) return 4;
  HANDLE file = CreateFileW(Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  handles[slot] = file;
  handle = slot;
  return 0;
}

// A lock over every byte the file has or may ever have.
constexpr DWORD kWholeFile = MAXDWORD;

}  // namespace

int DosErrorFromWindows(unsigned long error) {
  if (error == ERROR_SUCCESS) return 0;
  if (error >= ERROR_FILE_NOT_FOUND && error <= ERROR_ACCESS_DENIED) {
    return static_cast<int>(error);
  }
  if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE) {
    return 150 + static_cast<int>(error - ERROR_WRITE_PROTECT);
  }
  for (const ErrorRow& row : kErrors) {
    if (row.windows == error) return row.dos;
  }
  return 162;  // general failure
}

// Windows keeps DOS's attribute bits, at DOS's places.
int DosGetAttributes(const char* name, uint8_t& attributes) {
  attributes = 0;
  const DWORD found = GetFileAttributesW(Wide(name).c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return LastError();
  attributes = static_cast<uint8_t>(found & (kReadOnlyAttribute | kDirectoryAttribute));
  return 0;
}

int DosOpen(const char* name, int& handle) {
  return OpenFile(name, OPEN_EXISTING, handle);
}

// Windows has no call that flushes a directory's entries on their own
// (FlushFileBuffers takes a file or a whole volume); NTFS keeps a new name in
// its journal.
int DosCreate(const char* name, int& handle) {
  return OpenFile(name, CREATE_NEW, handle);
}

int DosClose(int handle) {
  HANDLE file = Native(handle);
  if (file == INVALID_HANDLE_VALUE) return 162;
  handles[handle] = nullptr;
  return CloseHandle(file) ? 0 : LastError();
}

int DosRead(int handle, void* buffer, size_t count, size_t& got) {
  got = 0;
  HANDLE file = Native(handle);
  if (file == INVALID_HANDLE_VALUE) return 162;
  DWORD read = 0;
  if (!ReadFile(file, buffer, static_cast<DWORD>(count), &read, nullptr)) {
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : LastError();
  }
  got = read;
  return 0;
}

int DosWrite(int handle, const void* buffer, size_t count, size_t& written) {
  written = 0;
  HANDLE file = Native(handle);
  if (file == INVALID_HANDLE_VALUE) return 162;
  // Every write goes to the end of the file, as the POSIX services' append
  // mode has it: what another run added meanwhile is never written over.
  if (GetFileType(file) == FILE_TYPE_DISK) {
    LARGE_INTEGER none{};
    if (!SetFilePointerEx(file, none, nullptr, FILE_END)) return LastError();
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (written < count) {
    DWORD stored = 0;
    if (!WriteFile(file, bytes + written, static_cast<DWORD>(count - written), &stored, nullptr)) {
      return written > 0 ? 0 : LastError();
    }
    if (stored == 0) break;
    written += stored;
  }
  return 0;
}

int DosSeek(int handle, int64_t offset, SeekOrigin origin, int64_t& position) {
  position = -1;
  HANDLE file = Native(handle);
  if (file == INVALID_HANDLE_VALUE) return 162;
  // The origins are DOS's and Windows' alike: 0 start, 1 here, 2 end.
  LARGE_INTEGER distance, landed;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(file, distance, &landed, static_cast<DWORD>(origin))) return LastError();
  position = landed.QuadPart;
  return 0;
}

int DosTruncate(int handle) {
  HANDLE file = Native(handle);
  if (file == INVALID_HANDLE_VALUE) return 162;
  return SetEndOfFile(file) ? 0 : LastError();
}

bool DosIsDevice(int handle) {
  HANDLE file = Native(handle);
  return file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK;
}

// Waits while another run holds the lock, but a run asked to stop (Ctrl-Break,
// the window closed) gives it a second more and then ends the wait.
int DosLock(int handle, std::string_view waitingNotice) {
  HANDLE file = Native(handle);
  if (file == INVALID_HANDLE_VALUE) return 162;
  constexpr DWORD kPollMs = 20, kGraceMs = 1000, kNoticeAfterMs = 1000;
  for (DWORD waitedSinceStop = 0, waited = 0;; waited += kPollMs) {
    OVERLAPPED from{};  // offset 0
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kWholeFile,
                   kWholeFile, &from)) {
      return 0;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
      return LastError();
    }
    if (StopRequested() && (waitedSinceStop += kPollMs) > kGraceMs) return kGaveUp;
    if (waited == kNoticeAfterMs && !waitingNotice.empty()) ShowWaiting(waitingNotice);
    ::Sleep(kPollMs);
  }
}

int DosUnlock(int handle) {
  HANDLE file = Native(handle);
  if (file == INVALID_HANDLE_VALUE) return 162;
  OVERLAPPED from{};
  return UnlockFileEx(file, 0, kWholeFile, kWholeFile, &from) ? 0 : LastError();
}

int DosCommit(int handle) {
  HANDLE file = Native(handle);
  if (file == INVALID_HANDLE_VALUE) return 162;
  // A device has no disk to flush to.
  if (GetFileType(file) != FILE_TYPE_DISK) return 0;
  return FlushFileBuffers(file) ? 0 : LastError();
}

// The same file when both lie on one volume under one file index.
bool DosSameFile(int handle, const char* name) {
  HANDLE file = Native(handle);
  if (file == INVALID_HANDLE_VALUE) return false;
  HANDLE named =
      CreateFileW(Wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION opened, found;
  const bool same =
      GetFileInformationByHandle(file, &opened) && GetFileInformationByHandle(named, &found) &&
      opened.dwVolumeSerialNumber == found.dwVolumeSerialNumber &&
      opened.nFileIndexHigh == found.nFileIndexHigh && opened.nFileIndexLow == found.nFileIndexLow;
  CloseHandle(named);
  return same;
}

}  // namespace platform
