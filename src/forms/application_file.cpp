#include "forms/application_file.h"

#include <unistd.h>  // SEEK_SET, SEEK_END

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos_file.h"

const char ApplicationFileName[] = "QUENDAL.TXT";

namespace {

constexpr size_t kBufferSize = 128;
constexpr uint8_t kEndOfFileMark = 26;  // Ctrl-Z

// The open text file: lines gather in the buffer and go to disk a full
// buffer at a time, and at the close.
struct TextFile {
  int handle = -1;
  uint8_t buffer[kBufferSize];
  size_t buffered = 0;
};
TextFile ApplicationFile;

void Check(int error, const char* where) {
  if (error != 0) platform::RunError(error, where);
}

// Answers 0 or the DOS error; a short write is a full disk.
int WriteBuffer() {
  size_t written = 0;
  int error = platform::DosWrite(ApplicationFile.handle, ApplicationFile.buffer,
                                 ApplicationFile.buffered, written);
  if (error == 0 && written < ApplicationFile.buffered) error = 101;
  ApplicationFile.buffered = 0;
  return error;
}

void PutByte(uint8_t byte) {
  ApplicationFile.buffer[ApplicationFile.buffered++] = byte;
  if (ApplicationFile.buffered == kBufferSize) Check(WriteBuffer(), "AppendLine");
}

// A file that ended with Ctrl-Z gets its new text where the mark was.
void CutAtEndOfFileMark(int handle) {
  int64_t size = 0, start = 0;
  if (platform::DosSeek(handle, 0, SEEK_END, size) != 0) return;
  if (platform::DosSeek(handle, std::max<int64_t>(0, size - kBufferSize), SEEK_SET, start) != 0) {
    return;
  }
  uint8_t tail[kBufferSize];
  size_t got = 0;
  if (platform::DosRead(handle, tail, kBufferSize, got) != 0) return;
  const uint8_t* mark = static_cast<const uint8_t*>(std::memchr(tail, kEndOfFileMark, got));
  if (mark == nullptr) return;
  int64_t at = 0;
  if (platform::DosSeek(handle, start + (mark - tail), SEEK_SET, at) != 0) return;
  platform::DosTruncate(handle);
}

// On Ctrl-Break or a request to end, what was answered still reaches the
// file; after a failure the run ends as it stands.
void WriteOutOnStop(platform::StopKind kind) {
  if (ApplicationFile.handle < 0) return;
  if (kind == platform::StopKind::Break || kind == platform::StopKind::Signal) WriteBuffer();
  platform::DosClose(ApplicationFile.handle);
  ApplicationFile.handle = -1;
}

}  // namespace

bool FileExists(const std::string& name) {
  if (name.empty()) return false;
  int handle = -1;
  if (platform::DosOpen(name.c_str(), handle) != 0) return false;
  return platform::DosClose(handle) == 0;
}

void OpenApplicationFile() {
  ApplicationFile = TextFile{};
  int handle = -1;
  if (FileExists(ApplicationFileName)) {
    Check(platform::DosOpen(ApplicationFileName, handle), "OpenApplicationFile");
    if (!platform::DosIsDevice(handle)) CutAtEndOfFileMark(handle);
    int64_t end = 0;
    int error = platform::DosSeek(handle, 0, SEEK_END, end);
    if (error != 0 && !platform::DosIsDevice(handle)) {
      platform::DosClose(handle);
      platform::RunError(error, "OpenApplicationFile");
    }
  } else {
    Check(platform::DosCreate(ApplicationFileName, handle), "OpenApplicationFile");
  }
  ApplicationFile.handle = handle;
  platform::AddExitProc(WriteOutOnStop);
}

void AppendLine(std::string_view text) {
  for (char character : text) PutByte(static_cast<uint8_t>(character));
  PutByte('\r');
  PutByte('\n');
}

void CloseApplicationFile() {
  int error = WriteBuffer();
  int closeError = platform::DosClose(ApplicationFile.handle);
  ApplicationFile.handle = -1;
  if (error == 0) error = closeError;
  Check(error, "CloseApplicationFile");
}
