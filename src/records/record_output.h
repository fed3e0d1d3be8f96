// The buffer quendal-records' rows collect in on their way out: written in
// large pieces, each ending with a whole row, so that the writer never gets
// half a line (nor half a UTF-8 character).
#pragma once

#include <string>
#include <string_view>

namespace records {

class Output {
 public:
  // Writes bytes out whole; false (with errno set) when it cannot.
  using Writer = bool (*)(std::string_view bytes);

  explicit Output(Writer write) : write_(write) { text_.reserve(kPiece + kPiece / 4); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Where rows are appended.
  std::string& text() { return text_; }
  // After each row: writes the buffer out once it is large enough.
  void RowDone() {
    if (text_.size() >= kPiece) Flush();
  }
  // False once a write has failed; nothing is written after that.
  bool Flush();
  bool Failed() const { return error_ != 0; }
  // The errno of the failed write.
  int error() const { return error_; }

 private:
  static constexpr size_t kPiece = 128 * 1024;

  Writer write_;
  std::string text_;
  int error_ = 0;
};

}  // namespace records
