// A sysop's log: one line for each call or session, appended when it ends.
// Each line goes in one write to the end of the file (O_APPEND), so that the
// lines of other processes logging to the same file never come inside it.
// Rotation needs no signal: before each line the file is reopened if its
// name now stands for another file or for none (logrotate renamed or removed
// it); copytruncate works as it is, as every write goes to the end.
#pragma once

#include <ctime>
#include <string>

namespace platform::posix {

class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Opened before the first line, so that a wrong name is refused at the
  // start. False, with "--log PATH: cause" in error, when the file cannot be
  // opened for appending. A relative path stays the one named at the start,
  // wherever the program goes after (the door enters --dir after opening it).
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return descriptor_ >= 0; }
  // Nothing when the log is not open; a failed write is given up (the call
  // is over, and there is nobody to tell). A file of the name that cannot be
  // opened again leaves the line to the old one, which is better than none.
  void Append(const std::string& line);

 private:
  bool Moved() const;

  std::string path_;
  int descriptor_ = -1;
};

// The time as a log line begins: local, with its offset from UTC
// ("2026-12-24T18:30:00+0100").
std::string LogTime(std::time_t when);

}  // namespace platform::posix
