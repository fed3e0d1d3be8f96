// Sends the text screen to a caller's ANSI-BBS client (SyncTERM, NetRunner,
// mTelnet and the like): code page 437 bytes as they are, the PC's colours as
// the eight ANSI colours with bold for the bright foregrounds, and only the
// cells that changed. No terminfo: these clients all take the same few
// sequences (cursor position, cursor forward, erase display, SGR 0/1/5/3x/4x,
// and the VT220 cursor hide/show).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/text_memory.h"
#include "pc/view.h"

namespace platform {

// How one PC cell looks on the client, reduced to what can be seen: a blank
// keeps only its background, a full block only its foreground.
struct AnsiLook {
  uint8_t character = ' ';
  uint8_t foreground = 7;  // PC colour 0-15; kAny where it cannot be seen
  uint8_t background = 0;  // PC colour 0-7; kAny where it cannot be seen
  bool blink = false;
  bool operator==(const AnsiLook&) const = default;
  static constexpr uint8_t kAny = 0xFF;
};

AnsiLook AnsiLookOf(uint8_t character, uint8_t attribute);

class AnsiBbsWriter {
 public:
  // The caller's screen has rows rows (24 or 25; any other count shows 24).
  // On 24 rows the client shows the rows ShortScreenView (pc/view.h) says.
  void SetRows(int rows);

  // What to send to bring the client from what it shows to the text memory
  // and cursor now. everything: the client's screen is unknown, so it is
  // cleared and drawn whole. A frame that changes most of the screen is sent
  // as a clear and the whole screen when that is shorter. changes: the
  // columns of each PC row that may have changed since the last frame (the
  // text memory's own record), the only cells looked at; none: every cell.
  std::string Frame(const uint8_t* textMemory, int cursorColumn, int cursorRow, bool cursorHidden,
                    bool everything = false, const ChangedColumns* changes = nullptr);

  // A line of plain text on the client's last row, in light grey, the cursor
  // shown after it.
  std::string Notice(std::string_view text);

  // Colours off and the cursor shown: how the board expects to get its
  // caller back. After a notice, on a line of its own: what the client or
  // the board writes next does not run on from the door's last words.
  std::string Restore();

 private:
  struct State {
    std::array<AnsiLook, kScreenColumns * kScreenRows> shown{};
    uint8_t foreground = 7, background = 0;  // what the client writes with now
    bool blink = false;
    bool styleKnown = false;
    int row = -1, column = -1;  // the client's cursor; -1 when not known
  };
  std::string Draw(State& state, const uint8_t* textMemory, int top, bool clear,
                   const ChangedColumns* changes = nullptr) const;
  void MoveTo(State& state, std::string& out, int row, int column) const;
  void Style(State& state, std::string& out, const AnsiLook& look) const;

  State state_;
  bool known_ = false;
  int rows_ = 24;
  int framedRows_ = 24;  // the rows the last frame was drawn for
  ShortScreenView view_;
  int top_ = 0;  // the PC row shown on the client's first row
  int cursorShown_ = -1;
  bool noticeLast_ = false;  // a notice is the last thing written
};

}  // namespace platform
