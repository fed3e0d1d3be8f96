/*
 * Reduces a stream of screen pictures to the cells a peer has yet to get. Take compares the latest
 * picture with the one last taken, row by row, and then makes the two equal; Apply writes such
 * runs into another object's latest picture. A picture replaced before the next Take leaves no
 * trace.
 */
#include "devices/session/latest_screen.h"

#include <algorithm>

namespace platform {

ScreenPicture CurrentPicture() {
  ScreenPicture picture;
  std::copy(TextMemory, TextMemory + kTextMemorySize, picture.cells.begin());
  picture.cursorColumn = static_cast<uint8_t>(Video.cursorColumn);
  picture.cursorRow = static_cast<uint8_t>(Video.cursorRow);
  picture.cursorStart = Video.cursorStart;
  picture.cursorEnd = Video.cursorEnd;
  return picture;
}

void LatestScreen::Apply(const ScreenChanges& changes) {
  for (const CellRun& run : changes.runs) {
    const size_t at = (static_cast<size_t>(run.row) * kScreenColumns + run.column) * 2;
    // A run that starts off the screen or would pass the end of the cells is skipped; the other
    // runs and the cursor still apply.
    if (run.row >= kScreenRows || run.column >= kScreenColumns ||
        at + run.cells.size() > latest_.cells.size()) {
      continue;
    }
    std::copy(run.cells.begin(), run.cells.end(), latest_.cells.begin() + static_cast<long>(at));
  }
  latest_.cursorColumn = changes.cursorColumn;
  latest_.cursorRow = changes.cursorRow;
  latest_.cursorStart = changes.cursorStart;
  latest_.cursorEnd = changes.cursorEnd;
}

ScreenChanges LatestScreen::Take() {
  ScreenChanges changes;
  changes.cursorColumn = latest_.cursorColumn;
  changes.cursorRow = latest_.cursorRow;
  changes.cursorStart = latest_.cursorStart;
  changes.cursorEnd = latest_.cursorEnd;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns;) {
      const size_t at = static_cast<size_t>(row * kScreenColumns + column) * 2;
      auto differs = [&](size_t cell) {
        return peerHasNothing_ || latest_.cells[cell] != shown_.cells[cell] ||
               latest_.cells[cell + 1] != shown_.cells[cell + 1];
      };
      if (!differs(at)) {
        ++column;
        continue;
      }
      CellRun run;
      run.row = static_cast<uint8_t>(row);
      run.column = static_cast<uint8_t>(column);
      // A run goes on across an unchanged cell or two: four bytes of cells
      // cost less than the next run's header.
      int end = column + 1;
      // The gap is counted from end, which moves with each changed cell found. With cells 5 and 8
      // changed, end is 6 and probe 8 is still within reach, so one run covers 5 to 8; had 9 been
      // the next, the run would stop after 5.
      for (int probe = end; probe < kScreenColumns && probe - end < 3; ++probe) {
        if (differs(static_cast<size_t>(row * kScreenColumns + probe) * 2)) end = probe + 1;
      }
      run.cells.assign(latest_.cells.begin() + static_cast<long>(at),
                       latest_.cells.begin() + static_cast<long>(at) + (end - column) * 2);
      changes.runs.push_back(std::move(run));
      column = end;
    }
  }
  // Counts as sent from here on: if the batch is lost, only ForgetPeer brings the unchanged cells
  // again.
  shown_ = latest_;
  peerHasNothing_ = false;
  return changes;
}

}  // namespace platform
