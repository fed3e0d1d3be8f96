#include "forms/application_file.h"

#include <algorithm>

#include "pc/cp437.h"
#include "pc/dos.h"
#include "pc/files/dos_file.h"

const char ApplicationFileName[] = "QUENDAL.TXT";

namespace {

using platform::kGaveUp;
using platform::SeekOrigin;

constexpr int64_t kMarkWindow = 128;  // how far from the end an end-of-file mark counts
constexpr size_t kTailSize = kMarkWindow + 1;
constexpr char kEndOfFileMark = 26;  // Ctrl-Z
// How often the name is opened again when it keeps leading to another file
// than the one just locked (deleted or replaced each time, by another process).
constexpr int kOpenAttempts = 5;
constexpr char kWaitingNotice[] = "waiting for another program that has QUENDAL.TXT locked";

// The file is opened at start, so that a file that cannot be written ends
// the run before the menu. The record stays in memory and goes to the file in
// one write under the lock when the run ends in any way: another run's record
// never comes inside it, and no line of it is split.
struct TextFile {
  int handle = -1;
  int64_t seen = 0;      // the size after the cut at start
  std::string seenTail;  // the bytes just before that, to tell the file rewritten
  std::string record;
  int linesWritten = 0;  // of the record, once it is in the file
};
TextFile ApplicationFile;
// The record of this run when it did not reach the file, as it would have
// been stored.
std::string UnsavedRecord;
// ... and when it did.
std::string SavedRecord;

void Check(int error, const char* where) {
  if (error != 0) platform::RunError(error, where);
}

// Another run may make the file between the look and the creation: then it is
// opened after all. A name that seems missing but is there all the same (a
// link to nowhere, a directory) fails creation; it is reported by why it
// cannot be opened where a write-protected disk says so itself (150), else
// by the creation's access denied.
int OpenByName(int& handle) {
  if (FileExists(ApplicationFileName)) return platform::DosOpen(ApplicationFileName, handle);
  int error = platform::DosCreate(ApplicationFileName, handle);
  if (error != 0) {
    int openError = platform::DosOpen(ApplicationFileName, handle);
    if (openError == 0 || openError >= 150) return openError;
  }
  return error;
}

// Whether the file still holds, just before seen, the bytes it held there at
// the start: a file truncated and written again may have grown past seen.
// A file that cannot be read there is taken as the same.
bool StillHolds(int handle, int64_t seen, const std::string& seenTail) {
  std::string now(seenTail.size(), '\0');
  int64_t at = 0;
  size_t got = 0;
  if (platform::DosSeek(handle, seen - static_cast<int64_t>(now.size()), SeekOrigin::Start, at) !=
          0 ||
      platform::DosRead(handle, now.data(), now.size(), got) != 0) {
    return true;
  }
  return got == now.size() && now == seenTail;
}

// Cuts the locked file at an end-of-file mark near its end and gives where
// the record goes; kept gets the last bytes before that, up to 129. This step
// is not checked: a file whose end cannot be read or cut still gets the
// record after what it holds (start -1: not known).
AppendPlan CutForAppending(int handle, int64_t seen, const std::string& seenTail,
                           std::string& kept) {
  kept.clear();
  int64_t size = 0, from = 0, at = 0;
  if (platform::DosSeek(handle, 0, SeekOrigin::End, size) != 0) return {-1, ""};
  char tail[kTailSize];
  size_t got = 0;
  if (platform::DosSeek(handle, std::max<int64_t>(0, size - int64_t{kTailSize}), SeekOrigin::Start,
                        from) != 0 ||
      platform::DosRead(handle, tail, sizeof tail, got) != 0) {
    return {size, ""};
  }
  size = from + static_cast<int64_t>(got);
  if (seen != kNotSeen && size >= seen && !StillHolds(handle, seen, seenTail)) seen = kNotSeen;
  AppendPlan plan = PlanAppend(size, std::string_view(tail, got), seen);
  if (plan.start < size && (platform::DosSeek(handle, plan.start, SeekOrigin::Start, at) != 0 ||
                            platform::DosTruncate(handle) != 0)) {
    return {size, ""};
  }
  kept.assign(tail, static_cast<size_t>(plan.start - from));
  return plan;
}

// Writes on the locked file (a device has no lock and no end); a record that
// does not fit whole, or does not reach the disk, is taken back while the
// lock still keeps other writers out, so that the file never holds half of
// one and nobody else's bytes are cut with it.
int AppendRecord(int handle, int64_t seen, const std::string& record) {
  bool device = platform::DosIsDevice(handle);
  std::string kept;
  AppendPlan plan =
      device ? AppendPlan{-1, ""} : CutForAppending(handle, seen, ApplicationFile.seenTail, kept);
  std::string bytes = std::string(plan.lead) + record;
  size_t written = 0;
  int error = platform::DosWrite(handle, bytes.data(), bytes.size(), written);
  if (error == 0 && written < bytes.size()) error = 101;
  if (error == 0 && !device) error = platform::DosCommit(handle);
  if (error != 0 && written > 0 && plan.start >= 0) {
    int64_t at = 0;
    if (platform::DosSeek(handle, plan.start, SeekOrigin::Start, at) == 0) {
      platform::DosTruncate(handle);
    }
  }
  if (!device) platform::DosUnlock(handle);
  return error;
}

// The record goes to the file the name leads to now: the one opened at start
// when it is still there, else the file of that name, made if missing (after
// a rotation, a deletion or a replacement), never a file nobody can see.
// Answers 0, the DOS error or kGaveUp; the record is gone from memory either
// way, so that no way out writes it twice, and kept as unsaved when it did
// not reach the file.
int WriteRecord() {
  std::string record = std::move(ApplicationFile.record);
  ApplicationFile.record.clear();
  if (record.empty() || ApplicationFile.handle < 0) return 0;
  int handle = ApplicationFile.handle;
  bool reopened = false;
  bool gaveUp = false;
  for (int attempt = 1;; ++attempt) {
    bool device = platform::DosIsDevice(handle);
    // A file system without locks still gets the record, only unguarded
    // against a run that ends at the same moment; so does a run that a stop
    // ended the wait of: its append still goes after what the file holds.
    // Once a stop ended one wait, the files looked at after it are not
    // waited for again.
    if (!device && !gaveUp) gaveUp = platform::DosLock(handle, kWaitingNotice) == kGaveUp;
    if (platform::DosSameFile(handle, ApplicationFileName) || attempt == kOpenAttempts) break;
    if (!device) platform::DosUnlock(handle);
    if (reopened) platform::DosClose(handle);
    reopened = true;
    int error = OpenByName(handle);
    // Deleted again between the look and the open: look again.
    if (error == 2 && attempt < kOpenAttempts) error = OpenByName(handle);
    if (error != 0) {
      UnsavedRecord = std::move(record);
      return error;
    }
  }
  int error = AppendRecord(handle, reopened ? kNotSeen : ApplicationFile.seen, record);
  if (error == 0) {
    ApplicationFile.linesWritten = static_cast<int>(std::count(record.begin(), record.end(), '\n'));
    SavedRecord = std::move(record);
  } else {
    UnsavedRecord = std::move(record);
  }
  if (reopened) {
    int closeError = platform::DosClose(handle);
    if (error == 0) error = closeError;
  }
  return error;
}

// However the run ends (Ctrl-Break, a signal, a failure), what was answered
// reaches the file, or is kept as unsaved; nothing can be reported any more.
void WriteOutOnStop(platform::StopKind) {
  if (ApplicationFile.handle < 0) return;
  WriteRecord();
  platform::DosClose(ApplicationFile.handle);
  ApplicationFile.handle = -1;
}

}  // namespace

AppendPlan PlanAppend(int64_t size, std::string_view tail, int64_t seen) {
  const int64_t tailStart = size - static_cast<int64_t>(tail.size());
  AppendPlan plan{size, ""};
  if (seen == kNotSeen || size < seen) {
    const int64_t marksFrom = std::max(size - kMarkWindow, tailStart);
    size_t mark = tail.find(kEndOfFileMark, static_cast<size_t>(marksFrom - tailStart));
    if (mark != std::string_view::npos) plan.start = tailStart + static_cast<int64_t>(mark);
  }
  // Nothing stored, or the byte before the cut not at hand.
  if (plan.start == 0 || plan.start == tailStart) return plan;
  char last = tail[static_cast<size_t>(plan.start - tailStart - 1)];
  plan.lead = last == '\n' ? "" : last == '\r' ? "\n" : "\r\n";
  return plan;
}

// Looked at, not opened: a named pipe's reader would take an open and close
// for the end of what is to come.
bool FileExists(const std::string& name) {
  uint8_t attributes = 0;
  return !name.empty() && platform::DosGetAttributes(name.c_str(), attributes) == 0 &&
         (attributes & platform::kDirectoryAttribute) == 0;
}

void OpenApplicationFile() {
  ApplicationFile = TextFile{};
  UnsavedRecord.clear();
  SavedRecord.clear();
  int handle = -1;
  Check(OpenByName(handle), "OpenApplicationFile");
  if (!platform::DosIsDevice(handle)) {
    // Under the lock, so that a run appending right now keeps its record.
    // A stop while another program holds it ends the run with the file
    // untouched.
    if (platform::DosLock(handle, kWaitingNotice) == kGaveUp) {
      platform::DosClose(handle);
      platform::ActOnStop();
    }
    ApplicationFile.seen =
        std::max<int64_t>(0, CutForAppending(handle, kNotSeen, "", ApplicationFile.seenTail).start);
    platform::DosUnlock(handle);
  }
  ApplicationFile.handle = handle;
  platform::AddExitProc(WriteOutOnStop);
}

std::string WrittenRecord() {
  return SavedRecord;
}

int RecordLinesWritten() {
  return ApplicationFile.linesWritten;
}

void AppendLine(std::string_view text) {
  ApplicationFile.record.append(text);
  ApplicationFile.record.append("\r\n");
}

void CloseApplicationFile() {
  int error = WriteRecord();
  int closeError = platform::DosClose(ApplicationFile.handle);
  ApplicationFile.handle = -1;
  // A stop that came while the record was written (or waited for the lock,
  // or for a full pipe) ends the run now, before the closing screen, which
  // is shown whole or not at all.
  platform::ActOnStop();
  if (error == 0) error = closeError;
  Check(error, "CloseApplicationFile");
}

std::string UnsavedRecordLines(bool utf8) {
  std::string lines;
  for (size_t at = 0; at < UnsavedRecord.size();) {
    size_t end = UnsavedRecord.find("\r\n", at);
    if (end == std::string::npos) end = UnsavedRecord.size();
    for (size_t i = at; i < end; ++i) {
      const auto character = static_cast<uint8_t>(UnsavedRecord[i]);
      if (utf8) {
        platform::AppendUtf8(lines, platform::GlyphOf(character));
      } else {
        lines += static_cast<char>(character);
      }
    }
    lines += '\n';
    at = end + 2;
  }
  return lines;
}
