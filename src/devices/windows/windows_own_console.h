// A console of the program's own, as a double-click starts it in: its window
// goes the moment the program ends, and the closing screen with it.
#pragma once

namespace platform {

// The console is this program's alone and has a window of its own: started
// by a double-click or `start`, not from a shell or a terminal, which stay.
bool OwnsItsConsole();

// With a console of its own, a line under the last words saying that a key
// closes the window, then a wait for that key or at most limitMs; otherwise
// nothing.
void KeepOwnWindowOpen(int limitMs);

}  // namespace platform
