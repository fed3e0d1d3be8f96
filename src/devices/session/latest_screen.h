// What a device sends a peer that may read slower than the screen changes
// (a browser tab in the background, a page on a slow line):
// every picture goes into the latest screen at once, and the peer is sent
// what differs from the last screen it was sent. When to send is pacing.h's
// rule (only once the connection has taken the last batch); what is sent
// then is the screen as it is, never the pictures in between.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/text_memory.h"

namespace platform {

// The text memory and the cursor as the peer is to see them.
struct ScreenPicture {
  std::array<uint8_t, kTextMemorySize> cells{};
  uint8_t cursorColumn = 0;
  uint8_t cursorRow = 0;
  uint8_t cursorStart = 0;
  uint8_t cursorEnd = 0;
  bool operator==(const ScreenPicture&) const = default;
};

// Cells side by side on one row that changed: character and attribute bytes
// in pairs, from column on.
struct CellRun {
  uint8_t row = 0;
  uint8_t column = 0;
  std::vector<uint8_t> cells;
  bool operator==(const CellRun&) const = default;
};

struct ScreenChanges {
  std::vector<CellRun> runs;
  // The cursor's place and shape, always sent with the runs.
  uint8_t cursorColumn = 0, cursorRow = 0, cursorStart = 0, cursorEnd = 0;
};

// The picture the machine shows now: the text memory, the BIOS's cursor.
ScreenPicture CurrentPicture();

class LatestScreen {
 public:
  // Every picture goes here, whether or not the peer can take it now.
  void Update(const ScreenPicture& picture) { latest_ = picture; }
  // Applies changes another LatestScreen took (the far end's side of the rule).
  void Apply(const ScreenChanges& changes);
  const ScreenPicture& Latest() const { return latest_; }

  // The peer has nothing (a new connection): the next batch is the whole screen.
  void ForgetPeer() { peerHasNothing_ = true; }
  // Whether the peer's screen differs from the latest.
  bool Due() const { return peerHasNothing_ || shown_ != latest_; }
  // What the peer lacks, as runs of changed cells, taken as sent. Call it
  // when the connection has room; nothing is due after it.
  ScreenChanges Take();

 private:
  ScreenPicture latest_;
  ScreenPicture shown_;
  bool peerHasNothing_ = true;
};

}  // namespace platform
