// A PC text screen for the tests: spaces in light grey on black, with text
// put in at 0-based cells; and text written into the PC's own text memory.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "pc/text_memory.h"

namespace testing_support {

using TextCells = std::array<uint8_t, platform::kTextMemorySize>;

// Text at a 0-based cell, in one attribute.
inline void PutText(TextCells& cells, int column, int row, std::string_view text,
                    uint8_t attribute = 0x07) {
  for (char character : text) {
    cells[(row * platform::kScreenColumns + column) * 2] = static_cast<uint8_t>(character);
    cells[(row * platform::kScreenColumns + column++) * 2 + 1] = attribute;
  }
}

// Text written into the PC's own text memory at a 0-based cell, marked
// changed as the program's writes are.
inline void WriteText(int column, int row, std::string_view text, uint8_t attribute) {
  for (char character : text) {
    platform::CharacterAt(column, row) = static_cast<uint8_t>(character);
    platform::AttributeAt(column++, row) = attribute;
  }
}
// Count cells of the text memory from a 0-based cell given another
// attribute, their characters left as they are: a change of colour alone.
inline void Recolour(int column, int row, int count, uint8_t attribute) {
  for (int at = 0; at < count; ++at) platform::AttributeAt(column + at, row) = attribute;
}

struct TextScreen {
  TextCells cells;
  TextScreen() {
    for (size_t at = 0; at < cells.size(); at += 2) {
      cells[at] = ' ';
      cells[at + 1] = 0x07;
    }
  }
  TextScreen& Put(int column, int row, std::string_view text, uint8_t attribute = 0x07) {
    PutText(cells, column, row, text, attribute);
    return *this;
  }
  const uint8_t* data() const { return cells.data(); }
};

}  // namespace testing_support
