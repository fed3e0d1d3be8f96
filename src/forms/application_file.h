// QUENDAL.TXT, the file the applications are collected in: CR LF text
// lines in code page 437, appended run after run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern const char ApplicationFileName[];

// Whether name leads to a file (no directory), which may or may not be open
// to this run.
bool FileExists(const std::string& name);
// Appends to an existing file, creates a missing one. A failure ends the run
// with the run-time error report.
void OpenApplicationFile();
// Adds a line to this run's record, which stays in memory until the run ends.
void AppendLine(std::string_view text);
// How many lines of this run's record are in the file: 0 until the run ends.
int RecordLinesWritten();
// This run's record as it went into the file (code page 437, CR LF): empty
// until it is there.
std::string WrittenRecord();
// Appends the record to the file of that name as it is now, waits until it is
// on the disk, and closes. A stop asked for meanwhile ends the run here.
void CloseApplicationFile();

// The lines of a record that did not reach the file (a full disk, the size
// limit, a failing disk, a write a stop gave up), for the user to keep; empty
// when there is none. Each line ends in LF; the text is UTF-8, or the code
// page 437 bytes it would have been stored as.
std::string UnsavedRecordLines(bool utf8);

// seen for a file this run did not look at before.
inline constexpr int64_t kNotSeen = -1;

// Where a record goes in a stored file and what must come before it.
struct AppendPlan {
  int64_t start;          // the file is cut here: at its end-of-file mark, or at its size
  std::string_view lead;  // the line break the stored text lacks: "", "\r\n", or "\n" after a CR
};
// size: the file's size; tail: its last bytes, up to 129 (a mark counts among
// the last 128; the byte before them tells how the text ends when the cut
// falls just there). seen: the size of this same file after its cut at the
// start of the run. Marks up to there are stored text that stays, and what
// came after them is another writer's, kept whole. A file shorter than that
// was truncated or rewritten meanwhile, and its marks count as in a file not
// seen before.
AppendPlan PlanAppend(int64_t size, std::string_view tail, int64_t seen);
