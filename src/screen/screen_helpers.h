// The program's own screen devices: the two stored pictures, the cursor
// shape, the shimmer that animates the current option and the option chooser
// built on it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/text_memory.h"

// The chooser's shared values, defined here with the chooser and the Y/N
// question that read and write them. They live for the whole run and the
// program's flow (forms/) governs them: it sets each chooser's starting
// Selection and reads what was chosen; nothing carries over between screens.
extern uint8_t Selection;
extern unsigned char LastKey;

// A stored cell image of whole rows from row 1 down: per cell the character
// byte (code page 437), then its attribute.
using ScreenPicture = std::span<const uint8_t>;

inline constexpr int kMenuPictureRows = 18;
inline constexpr int kHeaderPictureRows = 10;
extern const std::array<uint8_t, kMenuPictureRows * platform::kScreenColumns * 2> MenuPicture;
extern const std::array<uint8_t, kHeaderPictureRows * platform::kScreenColumns * 2> HeaderPicture;

// Copies the picture's bytes unchanged to the start of the colour text
// memory; cursor and current attribute stay as they are.
void BlitPicture(ScreenPicture picture);
void ShowMenuPicture();
void ShowHeaderPicture();

// The video BIOS's cursor shape: start and end scan lines of the cell.
void SetCursorShape(uint8_t start, uint8_t end);
void HideCursor();
// A two-line underline at the bottom of the character cell.
void RestoreCursor();

bool HasEgaOrBetter();
// 0 monochrome adapter, 1 colour graphics adapter, 2 EGA/VGA with a
// monochrome display, 3 EGA/VGA with a colour display.
int AdapterKind();
// Scan lines per character cell.
int CharacterHeight();

extern const std::array<int, 5> ShimmerColors;

// Lets the text glow until a key is waiting; the key stays unread and the text
// is left drawn in foreground 0.
void ShimmerItem(std::string_view text, uint8_t column, uint8_t row);

struct Option {
  uint8_t value;
  std::string_view text;
};

// Vertical: back '8' or Up, forward '2' or Down; the current option is shown
// at row + Selection. Horizontal: back '4' or Left, forward '6' or Right;
// shown at column + Selection.
enum class ChooserKeys { Vertical, Horizontal };

enum class ChooseResult { Chosen, Escaped };

// Runs one choice from the Selection the caller set; on Chosen the value is in
// Selection. Esc ends it only where escapeAllowed.
ChooseResult ChooseOption(std::span<const Option> options, ChooserKeys keys, int column, int row,
                          int step, int first, int last, bool escapeAllowed);
