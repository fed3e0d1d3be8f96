// What a caller's client sends, turned into the PC's keys: every key the
// terminal reads, from the same bytes and by the same reading
// (devices/posix/key_bytes.h), and what a caller's line adds to it: Enter in
// every form a client sends it (CR, CR LF, CR NUL, LF CR, a bare LF) as one
// key, telnet's NUL filler dropped, Ctrl-C as Ctrl-Break and Ctrl-L as the
// request to draw the screen anew.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devices/posix/key_bytes.h"
#include "pc/device.h"

namespace platform {

struct ClientKey {
  PcKey key;
  bool brk = false;     // byte 3: Ctrl-Break
  bool redraw = false;  // byte 12, Ctrl-L: the caller asks for the screen anew
  bool operator==(const ClientKey&) const = default;
};

class ClientKeyDecoder {
 public:
  // What the caller's bytes above 127 are: code page 437 (a board client)
  // or UTF-8.
  void SetHighBytes(HighBytes high) { high_ = high; }
  // Keys from the client's data bytes (telnet commands already taken out).
  // The first answersAwaited cursor position reports go to answers, as
  // answers to the door's questions; any after them are keys. The start of
  // a sequence or character is held until the next bytes, or Flush.
  void Feed(std::string_view bytes, std::vector<ClientKey>& keys, size_t answersAwaited = 0,
            std::vector<CursorReport>* answers = nullptr);
  // Bytes are held that the next ones may complete.
  bool Holding() const { return !held_.empty() || inString_; }
  // Nothing more came in time: what is held was typed as it is.
  void Flush(std::vector<ClientKey>& keys);

 private:
  void Decode(bool timedOut, std::vector<ClientKey>& keys, size_t answersAwaited,
              std::vector<CursorReport>* answers);

  HighBytes high_ = HighBytes::Cp437;
  std::string held_;
  bool inString_ = false;
  char lineEnd_ = 0;  // the CR or LF just taken, whose partner is no second Enter
};

}  // namespace platform
