/*
 * Packs a screen change into bytes and unpacks it, each number taking one byte; decoding fails as
 * a whole at the first bad run and returns no partial picture.
 */
#include "devices/web/web_frames.h"

namespace platform::web {

std::string EncodeFrame(const ScreenChanges& changes) {
  std::string out;
  out += static_cast<char>(changes.cursorColumn);
  out += static_cast<char>(changes.cursorRow);
  out += static_cast<char>(changes.cursorStart);
  out += static_cast<char>(changes.cursorEnd);
  for (const CellRun& run : changes.runs) {
    out += static_cast<char>(run.row);
    out += static_cast<char>(run.column);
    out += static_cast<char>(run.cells.size() / 2);
    out.append(run.cells.begin(), run.cells.end());
  }
  return out;
}

std::optional<ScreenChanges> DecodeFrame(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  // char may be signed: without the cast a byte above 127 could come out negative.
  auto byte = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
  ScreenChanges changes;
  changes.cursorColumn = byte(0);
  changes.cursorRow = byte(1);
  changes.cursorStart = byte(2);
  changes.cursorEnd = byte(3);
  for (size_t at = 4; at < bytes.size();) {
    if (at + 3 > bytes.size()) return std::nullopt;
    CellRun run;
    run.row = byte(at);
    run.column = byte(at + 1);
    const size_t count = byte(at + 2);
    at += 3;
    // Checked before any cell is copied: column 78 with count 2 ends at 80 and passes, column 79
    // with count 2 gives 81 and fails. A count of 0 is refused too.
    if (run.row >= kScreenRows || count == 0 || run.column + count > kScreenColumns ||
        at + count * 2 > bytes.size()) {
      return std::nullopt;
    }
    run.cells.assign(bytes.begin() + static_cast<long>(at),
                     bytes.begin() + static_cast<long>(at + count * 2));
    at += count * 2;
    changes.runs.push_back(std::move(run));
  }
  return changes;
}

}  // namespace platform::web
