#include "screen/screen_helpers.h"

#include <algorithm>
#include <cstring>

#include "pc/pc_keys.h"
#include "pc/text_memory.h"
#include "screen/console.h"

uint8_t Selection;
unsigned char LastKey;

const std::array<int, 5> ShimmerColors = {8, 7, 15, 7, 8};

void BlitPicture(ScreenPicture picture) {
  const size_t size = std::min<size_t>(picture.size(), platform::kTextMemorySize);
  std::memcpy(platform::TextMemory, picture.data(), size);
  platform::MarkRowsChanged(0, static_cast<int>((size + platform::kScreenColumns * 2 - 1) /
                                                (platform::kScreenColumns * 2)));
}

void ShowMenuPicture() {
  BlitPicture(MenuPicture);
}

void ShowHeaderPicture() {
  BlitPicture(HeaderPicture);
}

void SetCursorShape(uint8_t start, uint8_t end) {
  platform::Registers registers;
  registers.ax = 0x0100;
  registers.cx = static_cast<uint16_t>(start << 8 | end);
  platform::VideoInterrupt(registers);
}

void HideCursor() {
  SetCursorShape(0x20, 0x00);
}

void RestoreCursor() {
  int height = CharacterHeight();
  SetCursorShape(static_cast<uint8_t>(height - 2), static_cast<uint8_t>(height - 1));
}

namespace {

// Function 12h, BL = 10h: EGA information. BH comes back 0 for a colour
// display, 1 for a monochrome one; a BIOS without it leaves BX alone.
platform::Registers EgaInformation() {
  platform::Registers registers;
  registers.ax = 0x1200;
  registers.bx = 0x0010;
  platform::VideoInterrupt(registers);
  return registers;
}

}  // namespace

bool HasEgaOrBetter() {
  return EgaInformation().bx != 0x0010;
}

int AdapterKind() {
  if (HasEgaOrBetter()) return EgaInformation().bh() == 0 ? 3 : 2;
  // Equipment list bits 4-5, the initial video mode: 3 is 80 x 25 monochrome.
  int initialMode = (platform::EquipmentList() >> 4) & 3;
  return initialMode == 3 ? 0 : 1;
}

int CharacterHeight() {
  switch (AdapterKind()) {
    case 0:
      return 14;
    case 1:
      return 8;
    default: {
      // Function 11h, sub-function 30h: font information, height in CX.
      platform::Registers registers;
      registers.ax = 0x1130;
      registers.bx = 0x0000;
      platform::VideoInterrupt(registers);
      return registers.cx;
    }
  }
}

void ShimmerItem(std::string_view text, uint8_t column, uint8_t row) {
  for (;;) {
    for (size_t step = 0; step < ShimmerColors.size(); ++step) {
      const int color = ShimmerColors[step];
      PlaceCursor(column, row);
      SetForeground(color);
      PutText(text);
      // The dark grey that ends a round is the one the next round starts
      // with: unless a key stops it, the next step shows this frame again.
      PauseMs(60, color == ShimmerColors[(step + 1) % ShimmerColors.size()]);
      PlaceCursor(column, row);
      SetForeground(0);
      PutText(text);
      if (KeyReady()) return;
    }
  }
}

ChooseResult ChooseOption(std::span<const Option> options, ChooserKeys keys, int column, int row,
                          int step, int first, int last, bool escapeAllowed) {
  using namespace platform::keys;
  const bool vertical = keys == ChooserKeys::Vertical;
  const unsigned char backDigit = vertical ? '8' : '4', backScan = vertical ? kUp : kLeft;
  const unsigned char forwardDigit = vertical ? '2' : '6', forwardScan = vertical ? kDown : kRight;
  for (;;) {
    for (const Option& option : options) {
      if (option.value != Selection) continue;
      int optionColumn = vertical ? column : column + Selection;
      int optionRow = vertical ? row + Selection : row;
      ShimmerItem(option.text, static_cast<uint8_t>(optionColumn), static_cast<uint8_t>(optionRow));
      break;
    }
    LastKey = GetKey();
    if ((LastKey == backDigit || LastKey == backScan) && Selection > first) Selection -= step;
    if ((LastKey == forwardDigit || LastKey == forwardScan) && Selection < last) Selection += step;
    if (escapeAllowed && LastKey == kEsc) return ChooseResult::Escaped;
    if (LastKey == kEnter) return ChooseResult::Chosen;
  }
}
