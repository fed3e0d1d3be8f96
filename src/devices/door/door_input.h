// What a caller's client sends, turned into the PC's keys: every key the
// terminal reads, from the same bytes and by the same reading
// (devices/posix/key_bytes.h), and what a caller's line adds to it: Enter in
// every form a client sends it (CR, CR LF, CR NUL, LF CR, a bare LF) as one
// key, telnet's NUL filler dropped, Ctrl-C as Ctrl-Break and Ctrl-L as the
// request to draw the screen anew.
#pragma once

#include <cstdint>
#include <functional>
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
  // Whether a cursor position report is the answer to a question the door
  // asked (and taken as that), each in the order it came.
  using AnswerTaker = std::function<bool(const CursorReport&)>;
  // Keys from the client's data bytes (telnet commands already taken out).
  // A cursor position report that answer does not take is the key with the
  // same bytes (ESC [ 1 ; 2 R is also Shift+F3), in its place among the
  // others. The start of a sequence or character is held until the next
  // bytes, or Flush.
  void Feed(std::string_view bytes, std::vector<ClientKey>& keys, const AnswerTaker& answer = {});
  // Bytes are held that the next ones may complete.
  bool Holding() const { return !held_.empty() || inString_; }
  // Nothing more came in time: what is held was typed as it is.
  void Flush(std::vector<ClientKey>& keys);

 private:
  void Decode(bool timedOut, std::vector<ClientKey>& keys, const AnswerTaker& answer);
  void Put(const PcKey& key, std::vector<ClientKey>& keys);

  HighBytes high_ = HighBytes::Cp437;
  std::string held_;
  bool inString_ = false;
  char lineEnd_ = 0;  // the CR or LF just taken, whose partner is no second Enter
};

}  // namespace platform
