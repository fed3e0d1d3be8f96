#include "screen/console.h"

#include <cstring>

#include "platform/dos.h"
#include "platform/text_memory.h"

using platform::kScreenColumns;
using platform::kScreenRows;
using platform::Video;

namespace {

constexpr size_t kMaxLineLength = 126;

constexpr uint8_t kCtrlA = 1, kCtrlD = 4, kCtrlF = 6, kBackspace = 8, kEnter = 13, kCtrlS = 19,
                  kEsc = 27;

uint8_t CurrentAttribute = 0x07;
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
  switch (device.PendingStop()) {
    case platform::StopRequest::None:
      return;
    case platform::StopRequest::Break:
      platform::DosDropTypeahead();
      WriteText("^C");
      NewLine();
      platform::StopOnBreak();
    case platform::StopRequest::Terminate:
      platform::StopOnSignal(device.TerminateSignal());
  }
}

// Takes back the character before the cursor, also across a wrapped row.
void EraseLast(std::string& line) {
  line.pop_back();
  if (Video.cursorColumn > 0) {
    --Video.cursorColumn;
  } else if (Video.cursorRow > 0) {
    --Video.cursorRow;
    Video.cursorColumn = kScreenColumns - 1;
  }
  platform::CharacterAt(Video.cursorColumn, Video.cursorRow) = ' ';
  platform::AttributeAt(Video.cursorColumn, Video.cursorRow) = CurrentAttribute;
}

void Append(std::string& line, uint8_t character) {
  if (line.size() >= kMaxLineLength) return;
  line.push_back(static_cast<char>(character));
  WriteCharacter(character);
}

}  // namespace

void SetUpConsole() {
  CurrentAttribute = platform::AttributeAt(Video.cursorColumn, Video.cursorRow) & 0x7F;
  Template.clear();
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

void PauseMs(int milliseconds) {
  platform::Device& device = platform::CurrentDevice();
  device.Present();
  device.Sleep(milliseconds);
}

std::string EditLine() {
  std::string line;
  for (;;) {
    uint8_t key = GetKey();
    switch (key) {
      case 0:
        GetKey();  // an extended key is ignored whole
        break;
      case kEnter:
        NewLine();
        Template = line;
        return line;
      case kBackspace:
      case kCtrlS:
        if (!line.empty()) EraseLast(line);
        break;
      case kEsc:
      case kCtrlA:
        while (!line.empty()) EraseLast(line);
        break;
      case kCtrlD:
        if (line.size() < Template.size()) Append(line, Template[line.size()]);
        break;
      case kCtrlF:
        while (line.size() < Template.size() && line.size() < kMaxLineLength) {
          Append(line, Template[line.size()]);
        }
        break;
      default:
        if (key >= 32) Append(line, key);
        break;
    }
  }
}
