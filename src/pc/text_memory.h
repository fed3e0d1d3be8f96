// The PC's colour text screen: memory, cursor and the video BIOS services
// the program calls.
#pragma once

#include <cstdint>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kTextMemorySize = kScreenColumns * kScreenRows * 2;

// Colour text memory, page 0 (segment B800h): row-major cells, each the
// character byte followed by its attribute byte.
extern uint8_t TextMemory[kTextMemorySize];

// The columns of a row that may have changed since the terminal was last
// sent the text memory: first to end - 1, none when first >= end. A frame
// looks at these cells only, so every write to the text memory must mark
// what it touches: CharacterAt and AttributeAt do, and a block copy marks
// its rows with MarkRowsChanged.
struct ChangedColumns {
  uint8_t first = kScreenColumns;
  uint8_t end = 0;
};
extern ChangedColumns TextChanges[kScreenRows];

inline void MarkChanged(int column, int row) {
  ChangedColumns& changed = TextChanges[row];
  if (column < changed.first) changed.first = static_cast<uint8_t>(column);
  if (column >= changed.end) changed.end = static_cast<uint8_t>(column + 1);
}
// Rows first to end - 1, whole.
void MarkRowsChanged(int first, int end);
// After a frame has taken the changes to the terminal.
void ForgetChanges();

inline uint8_t& CharacterAt(int column, int row) {
  MarkChanged(column, row);
  return TextMemory[(row * kScreenColumns + column) * 2];
}
inline uint8_t& AttributeAt(int column, int row) {
  MarkChanged(column, row);
  return TextMemory[(row * kScreenColumns + column) * 2 + 1];
}

// The video BIOS's own state: cursor position (0-based) and the cursor's
// start and end scan lines as the last "set cursor shape" left them.
struct VideoState {
  int cursorColumn = 0;
  int cursorRow = 0;
  uint8_t cursorStart = 6;
  uint8_t cursorEnd = 7;
};
extern VideoState Video;

// Bit 5 of the start scan line switches the cursor off.
inline bool CursorHidden() {
  return (Video.cursorStart & 0x20) != 0;
}

// What the machine's display hardware is, as far as the BIOS tells it.
struct Adapter {
  bool egaOrBetter = true;   // answers the EGA information service
  bool monochrome = false;   // EGA/VGA driving a monochrome display
  int fontHeight = 16;       // scan lines per character (EGA/VGA)
  int initialVideoMode = 2;  // equipment list bits 4-5: 3 is 80 x 25 monochrome
};

// The registers of a BIOS call, as far as the video services use them.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint8_t ah() const { return ax >> 8; }
  uint8_t al() const { return ax & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
};

// Starts from a blank screen (spaces in light grey on black), the cursor at
// the top left and the given adapter.
void ResetVideo(const Adapter& adapter = Adapter{});

// INT 10h: 01h set cursor shape (CH start, CL end); 11h/30h font information
// (CX character height); 12h/BL=10h EGA information (BH 0 colour, 1 mono).
// Any other call returns the registers unchanged, as a BIOS without the
// service does.
void VideoInterrupt(Registers& registers);

// INT 11h: the equipment list word.
uint16_t EquipmentList();

}  // namespace platform
