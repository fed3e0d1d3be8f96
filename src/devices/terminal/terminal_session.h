// The terminal session: taking the controlling terminal for the run and
// giving it back, by one list of what to undo, whichever way the run ends
// (exit, Ctrl-Break, a signal, Ctrl-Z, a crash).
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

namespace platform {

// The modes the run takes the terminal in, from those it was found in: keys
// one by one as they are typed, unechoed, and none of the terminal's own
// control keys but the interrupt and suspend keys.
termios ModesForTheRun(const termios& found);

class TerminalSession {
 public:
  TerminalSession() = default;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession();

  // Opens the controlling terminal (/dev/tty, so that standard output stays
  // free) and loads its terminfo entry. Every call that can fail is made
  // and checked here, and nothing is sent to the terminal nor any mode
  // changed. False, with one line saying why in error.
  bool Open(std::string& error);

  // Takes the terminal: keys one by one without echo, the alternate screen.
  // False when the terminal is gone.
  // entering, when given, gets the alternate screen's string to send with
  // what is drawn next, in one write, instead of it being sent now.
  bool Take(std::string* entering = nullptr);
  // Gives it back as it was found. keepCursor: on a terminal without an
  // alternate screen, the shell goes on where the last frame left the
  // cursor, not below everything on the last row.
  void GiveBack(bool keepCursor = false);
  bool Held() const { return held_; }
  // Lets go without touching anything: a stop from outside handed the
  // terminal to the shell, which has set its own modes.
  void Forget();

  // Whether the process is in the terminal's foreground: only then may it
  // touch the terminal without being stopped.
  bool Foreground() const;
  bool HasAlternateScreen() const { return alternateScreen_; }
  int Descriptor() const { return tty_; }
  // The terminal's size now, or the entry's when it cannot say.
  void Size(int& width, int& height) const;

  // Writes all of bytes; false when the terminal is gone.
  bool Send(std::string_view bytes);

 private:
  int tty_ = -1;
  termios found_{};  // the modes as the program found them
  termios ours_{};
  bool held_ = false;
  bool alternateScreen_ = false;
  std::string enter_;       // smcup
  std::string attributes_;  // sgr0 and cnorm: what the writer may have changed
  std::string leave_;       // rmcup
};

}  // namespace platform
