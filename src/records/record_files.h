// The files quendal-records is given, read through a RecordReader in large
// pieces, never whole. CSV and JSON read each file once; the tables read it
// again, since every row's width must be known before the first row. A file
// that cannot be read twice (a pipe, a terminal) is copied to a temporary
// file while it is first read, for the table only; any other file is kept
// open between its readings, so that each reads the same file whatever its
// name stands for meanwhile.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "records/record_reader.h"

namespace records {

// Lets count files stay open at once, as far as the system allows: the table
// keeps every file it reads open till its last reading.
void AllowOpenFiles(size_t count);

class InputFile {
 public:
  explicit InputFile(std::string name) : name_(std::move(name)) {}
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  const std::string& name() const { return name_; }

  // Reads the file to its end (or its end-of-file mark) through reader, and
  // ends the reading there; keeps it to be read again when again is set. A
  // later reading gives exactly the bytes of the first, also when the file
  // has grown since; one that finds it shorter fails. more is asked after
  // each piece: false stops the reading.
  // Returns 0, or the errno of what failed, after which reader is not ended.
  int Read(RecordReader& reader, bool again, const std::function<bool()>& more);
  // Whether what failed was the temporary copy.
  bool CopyFailed() const { return copyFailed_; }
  // Whether a later reading failed because the file had become shorter.
  bool Shrunk() const { return shrunk_; }

 private:
  int Open();

  std::string name_;
  std::FILE* file_ = nullptr;
  std::FILE* copy_ = nullptr;  // what was read of a file that cannot be read again
  bool first_ = true;
  bool copyFailed_ = false;
  bool shrunk_ = false;
  bool ended_ = false;      // the first reading reached the end
  std::uint64_t size_ = 0;  // bytes of the first reading
};

}  // namespace records
