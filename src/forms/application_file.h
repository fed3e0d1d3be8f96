// QUENDAL.TXT, the file the applications are collected in: CR LF text
// lines in code page 437, appended run after run.
#pragma once

#include <string>
#include <string_view>

extern const char ApplicationFileName[];

bool FileExists(const std::string& name);
// Appends to an existing file, creates a missing one. A failure ends the run
// with the run-time error report.
void OpenApplicationFile();
void AppendLine(std::string_view text);
// Writes out what is buffered and closes.
void CloseApplicationFile();
