// What a caller's client sends, turned into the PC's keys: the cursor and
// editing keys as the ANSI sequences BBS clients and terminals send them,
// Enter in every form a client sends it (CR, CR LF,
// CR NUL, LF CR, a bare LF), Ctrl-L as the request to draw the screen anew, Esc before a letter,
// digit, Backspace, Enter or Tab as the PC's Alt key, and every other byte as the code page 437
// character it already is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  // Keys from the client's data bytes (telnet commands already taken out).
  // An Esc that may start a sequence is held until the next bytes, or Flush.
  void Feed(std::string_view bytes, std::vector<ClientKey>& keys);
  // Bytes are held that the next ones may complete.
  bool Holding() const { return state_ == State::Escape || state_ == State::Sequence; }
  // Nothing more came in time: what is held was typed as it is.
  void Flush(std::vector<ClientKey>& keys);

 private:
  void Take(uint8_t byte, std::vector<ClientKey>& keys);
  void EndSequence(uint8_t final, std::vector<ClientKey>& keys);

  enum class State { Ground, AfterReturn, AfterLineFeed, Escape, Sequence } state_ = State::Ground;
  char introducer_ = 0;  // '[' or 'O'
  std::string parameters_;
};

}  // namespace platform
