// The web device's messages. A frame is the cursor's place and shape and
// the runs of cells that changed: the same bytes go from a session's
// process to the server and from the server to the page.
//
//   frame:  column row start end, then runs of: row column count, count
//           pairs of character and attribute
//
// Between a session's process and the server (a datagram socket pair, one
// message a datagram), each message is a letter and its bytes:
//   to the server:  F frame, T n (n keys taken from the buffer), N text (a
//                   notice for the line under the screen, empty: none),
//                   E received text (how the run ended, for the log; received
//                   is 1 when a record was written)
//   to the session: K character scan (a key), H (the applicant is gone)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devices/session/latest_screen.h"

namespace platform::web {

std::string EncodeFrame(const ScreenChanges& changes);
// Nothing for bytes that are not a whole frame of runs inside the screen.
std::optional<ScreenChanges> DecodeFrame(std::string_view bytes);

inline constexpr char kFrame = 'F', kTaken = 'T', kNotice = 'N', kEnded = 'E';
inline constexpr char kKey = 'K', kHangUp = 'H';

// The largest message either way: a frame of every cell, with a run per row.
inline constexpr size_t kLargestMessage = 1 + 4 + kScreenRows * (3 + kScreenColumns * 2) + 256;

}  // namespace platform::web
