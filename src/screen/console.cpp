#include "screen/console.h"

#include <cstring>

#include "pc/dos.h"
#include "pc/pc_keys.h"
#include "pc/text_memory.h"

using platform::kScreenColumns;
using platform::kScreenRows;
using platform::Video;

namespace {

constexpr size_t kMaxLineLength = 126;

using namespace platform::keys;

uint8_t CurrentAttribute = 0x07;
// The line editor's template: the line entered last, or the start value
// until a line is entered.
std::string StartTemplate;
std::string Template;

void ScrollUp() {
  constexpr int kRowBytes = kScreenColumns * 2;
  std::memmove(platform::TextMemory, platform::TextMemory + kRowBytes,
               platform::kTextMemorySize - kRowBytes);
  platform::MarkRowsChanged(0, kScreenRows);
  for (int column = 0; column < kScreenColumns; ++column) {
    platform::CharacterAt(column, kScreenRows - 1) = ' ';
    platform::AttributeAt(column, kScreenRows - 1) = CurrentAttribute;
  }
}

void NewLine() {
  Video.cursorColumn = 0;
  if (++Video.cursorRow == kScreenRows) {
    ScrollUp();
    Video.cursorRow = kScreenRows - 1;
  }
}

void WriteCharacter(uint8_t character) {
  platform::CharacterAt(Video.cursorColumn, Video.cursorRow) = character;
  platform::AttributeAt(Video.cursorColumn, Video.cursorRow) = CurrentAttribute;
  if (++Video.cursorColumn == kScreenColumns) NewLine();
}

void WriteText(std::string_view text) {
  for (char character : text) WriteCharacter(static_cast<uint8_t>(character));
}

// Ctrl-Break and requests to end are acted on here: after every text written
// and before every key read.
void CheckStop() {
  platform::Device& device = platform::CurrentDevice();
  const platform::Stop stop = device.PendingStop();
  switch (stop.request) {
    case platform::StopRequest::None:
      return;
    case platform::StopRequest::Break:
      platform::DosDropTypeahead();
      WriteText("^C");
      NewLine();
      platform::StopOnBreak();
    case platform::StopRequest::Terminate:
      platform::StopOnSignal(stop.signal);
  }
}

// Takes back the character before the cursor, also across a wrapped row.
void EraseLast() {
  if (Video.cursorColumn > 0) {
    --Video.cursorColumn;
  } else if (Video.cursorRow > 0) {
    --Video.cursorRow;
    Video.cursorColumn = kScreenColumns - 1;
  }
  platform::CharacterAt(Video.cursorColumn, Video.cursorRow) = ' ';
  platform::AttributeAt(Video.cursorColumn, Video.cursorRow) = CurrentAttribute;
}

}  // namespace

void SetUpConsole() {
  CurrentAttribute = platform::AttributeAt(Video.cursorColumn, Video.cursorRow) & 0x7F;
  Template = StartTemplate;
}

void SetLineTemplate(std::string_view text) {
  StartTemplate = text.substr(0, kMaxLineLength);
  Template = StartTemplate;
}

void ClearScreen() {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      platform::CharacterAt(column, row) = ' ';
      platform::AttributeAt(column, row) = CurrentAttribute;
    }
  }
  Video.cursorColumn = 0;
  Video.cursorRow = 0;
}

void PlaceCursor(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  Video.cursorColumn = column - 1;
  Video.cursorRow = row - 1;
}

void SetForeground(int color) {
  CurrentAttribute = static_cast<uint8_t>((CurrentAttribute & 0x70) | (color & 0x0F));
}

void PutText(std::string_view text) {
  WriteText(text);
  CheckStop();
}

void PutLine(std::string_view text) {
  WriteText(text);
  NewLine();
  CheckStop();
}

bool KeyReady() {
  return platform::DosKeyReady();
}

unsigned char GetKey() {
  for (;;) {
    CheckStop();
    if (!platform::DosKeyReady()) platform::CurrentDevice().Present();
    if (auto character = platform::DosReadKey()) return *character;
  }
}

void PauseMs(int milliseconds, bool nextStepRepeats) {
  platform::Device& device = platform::CurrentDevice();
  device.Present();
  if (nextStepRepeats) {
    device.SleepBeforeRepeat(milliseconds);
  } else {
    device.Sleep(milliseconds);
  }
}

namespace {
size_t beingEdited = 0;
}  // namespace

size_t CharactersBeingEdited() {
  return beingEdited;
}

// The line is the first `length` characters of one buffer that starts as the
// template and that each typed character overwrites at its position: what is
// erased stays in the buffer, so Ctrl-D and Ctrl-F bring back what was typed
// over the template as well as the template's own rest. Neither the template
// nor the typing exceeds the line's 126 characters, so neither does the buffer.
std::string EditLine() {
  std::string buffer = Template;
  size_t length = 0;
  auto add = [&](uint8_t character) {
    if (length < buffer.size()) {
      buffer[length] = static_cast<char>(character);
    } else {
      buffer.push_back(static_cast<char>(character));
    }
    ++length;
    WriteCharacter(character);
  };
  for (;;) {
    beingEdited = length;
    uint8_t key = GetKey();
    switch (key) {
      case 0:
        GetKey();  // an extended key is ignored whole
        break;
      case kEnter:
        beingEdited = 0;
        NewLine();
        buffer.resize(length);
        Template = buffer;
        return buffer;
      case kBackspace:
      case kCtrlS:
        if (length > 0) {
          --length;
          EraseLast();
        }
        break;
      case kEsc:
      case kCtrlA:
        for (; length > 0; --length) EraseLast();
        break;
      case kCtrlD:
        if (length < buffer.size()) add(buffer[length]);
        break;
      case kCtrlF:
        while (length < buffer.size()) add(buffer[length]);
        break;
      default:
        if (key >= 32 && length < kMaxLineLength) add(key);
        break;
    }
  }
}
