// The program's flow: start, the main menu and the closing screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The one text buffer every typed answer goes into.
extern std::string AnswerLine;

// The two lines of the closing screen that say where to send the file.
extern const std::array<std::string_view, 2> ContactLines;

// The whole program, from setting up the console to the end of the run.
void QuendalProgram();

[[noreturn]] void RunMainMenu();
[[noreturn]] void DispatchMenuChoice(uint8_t choice);
// Closes the file, shows the closing screen and ends the run with exit code 0.
[[noreturn]] void FinishRun();
