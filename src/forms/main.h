// The program's flow: start and the main menu. main.cpp also ends the run
// (forms/run.h), which the applications call.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The two lines of the closing screen that say where to send the file.
extern const std::array<std::string_view, 2> ContactLines;

// The whole program, from setting up the console to the end of the run.
void QuendalProgram();

[[noreturn]] void RunMainMenu();
[[noreturn]] void DispatchMenuChoice(uint8_t choice);
