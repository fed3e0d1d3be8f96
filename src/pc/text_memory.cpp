/*
 * Keeps the screen, its list of changes and the cursor state as globals, and answers the few BIOS
 * calls that concern them. ResetVideo stores the adapter that VideoInterrupt and EquipmentList
 * read later; before it runs, they answer from the adapter's defaults.
 */
#include "pc/text_memory.h"

#include <cstring>

namespace platform {

uint8_t TextMemory[kTextMemorySize];
ChangedColumns TextChanges[kScreenRows];
VideoState Video;

// Rows off the screen are dropped, so -2 to 3 marks rows 0, 1 and 2.
void MarkRowsChanged(int first, int end) {
  for (int row = first < 0 ? 0 : first; row < end && row < kScreenRows; ++row) {
    TextChanges[row] = {0, kScreenColumns};
  }
}

void ForgetChanges() {
  for (ChangedColumns& changed : TextChanges) changed = ChangedColumns{};
}

namespace {
Adapter installedAdapter;
}

void ResetVideo(const Adapter& adapter) {
  installedAdapter = adapter;
  for (int cell = 0; cell < kScreenColumns * kScreenRows; ++cell) {
    TextMemory[cell * 2] = ' ';
    TextMemory[cell * 2 + 1] = 0x07;
  }
  // The loop above writes past CharacterAt and AttributeAt, so nothing has marked these cells yet.
  MarkRowsChanged(0, kScreenRows);
  Video = VideoState{};
}

void VideoInterrupt(Registers& registers) {
  switch (registers.ah()) {
    case 0x01:
      // CX = 2607h gives start 26h, whose bit 5 hides the cursor, and end 7.
      Video.cursorStart = registers.cx >> 8;
      Video.cursorEnd = registers.cx & 0xFF;
      break;
    case 0x11:
      if (registers.al() == 0x30 && installedAdapter.egaOrBetter) {
        registers.cx = static_cast<uint16_t>(installedAdapter.fontHeight);
        registers.dx = (registers.dx & 0xFF00) | (kScreenRows - 1);
      }
      break;
    case 0x12:
      if (registers.bl() == 0x10 && installedAdapter.egaOrBetter) {
        // BH: 0 colour, 1 monochrome; BL: 3 means 256 KiB of video memory.
        registers.bx = static_cast<uint16_t>((installedAdapter.monochrome ? 0x0100 : 0) | 0x03);
        registers.cx = 0x0009;
      }
      break;
    default:
      break;
  }
}

// Mode 2 gives 0021h, mode 3 0031h.
uint16_t EquipmentList() {
  // A disk drive, a maths coprocessor absent, and the initial video mode.
  return static_cast<uint16_t>(0x0001 | ((installedAdapter.initialVideoMode & 3) << 4));
}

}  // namespace platform
