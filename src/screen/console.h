// The console services everything draws and reads with: a PC text screen of
// 80 x 25 cells, 1-based coordinates (column first), one current attribute,
// and the keyboard as DOS hands it out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Takes the attribute under the cursor (without blink) as the current one and
// sets the line editor's template back to its start value.
void SetUpConsole();
// The template the first line is edited over (empty unless set): a front end
// that knows the caller's name can offer it this way. At most 126 characters
// are kept.
void SetLineTemplate(std::string_view text);

// Spaces in the current attribute everywhere; cursor to (1,1).
void ClearScreen();
// Off the screen it does nothing.
void PlaceCursor(int column, int row);
// Only the foreground changes: the background stays the one the run began with.
void SetForeground(int color);
// Writes at the cursor in the current attribute, wrapping after column 80 and
// scrolling below row 25.
void PutText(std::string_view text);
void PutLine(std::string_view text);

// A character is waiting (also the scan code after an extended key's 0).
bool KeyReady();
// Waits for a character. Extended keys come as 0, then their scan code.
unsigned char GetKey();
// nextStepRepeats: the step after this pause draws the same frame again,
// which the display need not wake up for.
void PauseMs(int milliseconds, bool nextStepRepeats = false);

// Reads one line with echo at the cursor, at most 126 characters. The
// template is the line before as this one overwrites it: Ctrl-D brings back
// its next character after the line's end, Ctrl-F all that remains of it.
// The result holds no line break.
std::string EditLine();
// The characters of the line EditLine is reading now (0 when it reads none):
// an answer that a stop would cut short.
size_t CharactersBeingEdited();
