// The web device's frames: the cursor's place and shape and the runs of
// cells that changed, which the run's process sends its page as a binary
// WebSocket message.
//
//   frame:  column row start end, then runs of: row column count, count
//           pairs of character and attribute
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devices/session/latest_screen.h"

namespace platform::web {

std::string EncodeFrame(const ScreenChanges& changes);
// A frame read back as the page reads it (the tests check the frames with
// it); nothing for bytes that are not a whole frame of runs inside the screen.
std::optional<ScreenChanges> DecodeFrame(std::string_view bytes);

}  // namespace platform::web
