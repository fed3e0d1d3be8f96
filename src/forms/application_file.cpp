#include "forms/application_file.h"

#include <algorithm>

#include "pc/dos.h"
#include "pc/files/dos_file.h"

const char ApplicationFileName[] = "QUENDAL.TXT";

namespace {

using platform::SeekOrigin;

constexpr int64_t kMarkWindow = 128;  // how far from the end an end-of-file mark counts
constexpr size_t kTailSize = kMarkWindow + 1;
constexpr char kEndOfFileMark = 26;  // Ctrl-Z
// How often the name is opened again when it keeps leading to another file
// than the one just locked (deleted or replaced each time, by another process).
constexpr int kOpenAttempts = 5;

// The file is opened at start, so that a file that cannot be written ends
// the run before the menu. The record stays in memory and goes to the file in
// one write under the lock when the run ends in any way: another run's record
// never comes inside it, and no line of it is split.
struct TextFile {
  int handle = -1;
  int64_t seen = 0;  // the size after the cut at start
  std::string record;
  int linesWritten = 0;  // of the record, once it is in the file
};
TextFile ApplicationFile;

void Check(int error, const char* where) {
  if (error != 0) platform::RunError(error, where);
}

// Another run may make the file between the look and the creation: then it is
// opened after all. A read-only file still seems missing and fails creation.
// A name that is there but cannot be opened is reported by why it cannot:
// a write-protected disk says so itself (150); anything else (a read-only
// file, a link to nowhere) is the creation's access denied.
int OpenByName(int& handle) {
  if (FileExists(ApplicationFileName)) return platform::DosOpen(ApplicationFileName, handle);
  int error = platform::DosCreate(ApplicationFileName, handle);
  if (error != 0) {
    int openError = platform::DosOpen(ApplicationFileName, handle);
    if (openError == 0 || openError >= 150) return openError;
  }
  return error;
}

// Cuts the locked file at an end-of-file mark near its end and gives where
// the record goes. This step is not checked: a file whose end cannot be read
// or cut still gets the record after what it holds (start -1: not known).
AppendPlan CutForAppending(int handle, int64_t seen) {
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
  AppendPlan plan = PlanAppend(size, std::string_view(tail, got), seen);
  if (plan.start < size && (platform::DosSeek(handle, plan.start, SeekOrigin::Start, at) != 0 ||
                            platform::DosTruncate(handle) != 0)) {
    return {size, ""};
  }
  return plan;
}

// Writes on the locked file (a device has no lock and no end); a record that
// does not fit whole is taken back, so that the file never holds half of one.
int AppendRecord(int handle, int64_t seen, const std::string& record) {
  bool device = platform::DosIsDevice(handle);
  AppendPlan plan = device ? AppendPlan{-1, ""} : CutForAppending(handle, seen);
  std::string bytes = std::string(plan.lead) + record;
  size_t written = 0;
  int error = platform::DosWrite(handle, bytes.data(), bytes.size(), written);
  if (error == 0 && written < bytes.size()) error = 101;
  if (written > 0 && written < bytes.size() && plan.start >= 0) {
    int64_t at = 0;
    if (platform::DosSeek(handle, plan.start, SeekOrigin::Start, at) == 0) {
      platform::DosTruncate(handle);
    }
  }
  if (device) return error;
  platform::DosUnlock(handle);
  if (error == 0) error = platform::DosCommit(handle);
  return error;
}

// The record goes to the file the name leads to now: the one opened at start
// when it is still there, else the file of that name, made if missing (after
// a rotation, a deletion or a replacement), never a file nobody can see.
// Answers 0 or the DOS error; the record is gone from memory either way, so
// that no way out writes it twice.
int WriteRecord() {
  std::string record = std::move(ApplicationFile.record);
  ApplicationFile.record.clear();
  if (record.empty() || ApplicationFile.handle < 0) return 0;
  int handle = ApplicationFile.handle;
  bool reopened = false;
  for (int attempt = 1;; ++attempt) {
    bool device = platform::DosIsDevice(handle);
    // A file system without locks still gets the record, only unguarded
    // against a run that ends at the same moment.
    if (!device) platform::DosLock(handle);
    if (platform::DosSameFile(handle, ApplicationFileName) || attempt == kOpenAttempts) break;
    if (!device) platform::DosUnlock(handle);
    if (reopened) platform::DosClose(handle);
    reopened = true;
    int error = OpenByName(handle);
    // Deleted again between the look and the open: look again.
    if (error == 2 && attempt < kOpenAttempts) error = OpenByName(handle);
    if (error != 0) return error;
  }
  int error = AppendRecord(handle, reopened ? 0 : ApplicationFile.seen, record);
  if (error == 0)
    ApplicationFile.linesWritten = static_cast<int>(std::count(record.begin(), record.end(), '\n'));
  if (reopened) {
    int closeError = platform::DosClose(handle);
    if (error == 0) error = closeError;
  }
  return error;
}

// However the run ends (Ctrl-Break, a signal, a failure), what was answered
// reaches the file; nothing can be reported any more.
void WriteOutOnStop(platform::StopKind) {
  if (ApplicationFile.handle < 0) return;
  WriteRecord();
  platform::DosClose(ApplicationFile.handle);
  ApplicationFile.handle = -1;
}

}  // namespace

AppendPlan PlanAppend(int64_t size, std::string_view tail, int64_t seen) {
  const int64_t tailStart = size - static_cast<int64_t>(tail.size());
  const int64_t marksFrom = std::max({size - kMarkWindow, size < seen ? 0 : seen, tailStart});
  AppendPlan plan{size, ""};
  size_t mark = tail.find(kEndOfFileMark, static_cast<size_t>(marksFrom - tailStart));
  if (mark != std::string_view::npos) plan.start = tailStart + static_cast<int64_t>(mark);
  // Nothing stored, or the byte before the cut not at hand.
  if (plan.start == 0 || plan.start == tailStart) return plan;
  char last = tail[static_cast<size_t>(plan.start - tailStart - 1)];
  plan.lead = last == '\n' ? "" : last == '\r' ? "\n" : "\r\n";
  return plan;
}

bool FileExists(const std::string& name) {
  if (name.empty()) return false;
  int handle = -1;
  if (platform::DosOpen(name.c_str(), handle) != 0) return false;
  return platform::DosClose(handle) == 0;
}

void OpenApplicationFile() {
  ApplicationFile = TextFile{};
  int handle = -1;
  Check(OpenByName(handle), "OpenApplicationFile");
  if (!platform::DosIsDevice(handle)) {
    // Under the lock, so that a run appending right now keeps its record.
    platform::DosLock(handle);
    ApplicationFile.seen = std::max<int64_t>(0, CutForAppending(handle, 0).start);
    platform::DosUnlock(handle);
  }
  ApplicationFile.handle = handle;
  platform::AddExitProc(WriteOutOnStop);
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
  if (error == 0) error = closeError;
  Check(error, "CloseApplicationFile");
}
