// Sends the text screen to a terminal: only the cells whose look changed,
// with the fewest moves and colour changes it can, in one write per frame.
// It knows the terminal only by its capability strings, so that what it
// sends can be checked without one.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "platform/terminal_look.h"
#include "platform/text_memory.h"

namespace platform {

struct TerminalStrings {
  std::function<std::string(int row, int column)> moveTo;  // 0-based
  std::function<std::string(int color)> foreground;
  std::function<std::string(int color)> background;
  std::string reset;  // all attributes and colours off
  std::string bold, dim, reverse, blink;
  std::string clear;  // the whole screen, in the current background, cursor home
  std::string hideCursor, showCursor;
  // Whether writing the last column leaves the cursor there until the next
  // character (xterm's "xenl"); without it the bottom-right cell scrolls.
  bool delayedWrap = true;
  // Whether a clear paints the current background ("bce"); else blank cells
  // must be drawn one by one.
  bool backgroundErase = true;
  bool unicode = true;  // UTF-8 glyphs; else plain ASCII stand-ins
};

class TerminalWriter {
 public:
  explicit TerminalWriter(TerminalStrings strings, ColorDepth depth);

  // What to send to bring the terminal from what it shows to the text
  // memory and cursor now. The terminal is width x height; the screen is
  // drawn at its top-left, clipped. everything: the terminal's contents are
  // unknown (the first frame, after a resize or a resume), so clear and
  // draw it all.
  std::string Frame(const uint8_t* textMemory, int cursorColumn, int cursorRow, bool cursorHidden,
                    int width, int height, bool everything);

  // The screen as lines to leave on the terminal's normal screen, in their
  // colours: from the top down to the cursor's row or the last row with
  // something to see, whichever is lower, trailing blanks dropped, each row
  // ended by CR LF and the colours reset.
  std::string Transcript(const uint8_t* textMemory, int cursorColumn, int cursorRow);

 private:
  void Put(std::string& out, int row, int column, const CellLook& look);
  void MoveTo(std::string& out, int row, int column);
  void Style(std::string& out, const CellLook& look);
  std::string Glyph(uint8_t character) const;

  TerminalStrings strings_;
  ColorDepth depth_;
  std::array<CellLook, kScreenColumns * kScreenRows> shown_{};
  std::array<uint8_t, kTextMemorySize> shownMemory_{};
  bool known_ = false;
  CellLook style_{};  // the attributes and colours the terminal writes with now
  bool styleKnown_ = false;
  int row_ = -1, column_ = -1;  // the terminal's cursor; -1 when not known
  int width_ = 0, height_ = 0;
  int cursorShown_ = -1;
};

}  // namespace platform
