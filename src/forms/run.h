// What the applications share with the run that the main menu starts: the
// buffer every typed answer goes into, and the end of the run. Kept apart
// from main.h so that the forms the menu calls do not include the menu.
#pragma once

#include <string>

// The one text buffer every typed answer goes into.
extern std::string AnswerLine;

// Closes the file, shows the closing screen and ends the run with exit code 0.
[[noreturn]] void FinishRun();
