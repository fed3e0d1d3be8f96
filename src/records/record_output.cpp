/*
 * Writes the collected rows out and empties the buffer even after a failure.
 */
#include "records/record_output.h"

#include <cerrno>

namespace records {

bool Output::Flush() {
  if (error_ == 0 && !text_.empty()) {
    errno = 0;
    if (!write_(text_)) error_ = errno != 0 ? errno : EIO;
  }
  text_.clear();
  return error_ == 0;
}

}  // namespace records
