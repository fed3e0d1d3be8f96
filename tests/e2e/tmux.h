// Runs commands in a real terminal emulator: a private tmux server with one
// pane of a given size, a plain shell in a scratch directory (or a script of
// its own there).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// Runs a shell command; gives its standard output.
std::string Shell(const std::string& command, int* status = nullptr);
std::string Quoted(const std::string& text);

class TmuxPane {
 public:
  static inline const std::string kBash = "bash --norc --noprofile";
  // A job-control shell that, unlike bash, puts no terminal modes back
  // after a job stops or is killed by a signal: what stty reads there is
  // what the program left.
  static inline const std::string kJobShell = "sh -i";

  // What a pane runs: an interactive bash, kJobShell, or any other command
  // (which starts at once, with no prompt to wait for).
  TmuxPane(int width, int height, const std::filesystem::path& directory,
           const std::string& extraEnvironment = "", const std::string& command = kBash);
  ~TmuxPane();

  // Types a command line into the shell and ends the line.
  void Run(const std::string& commandLine);
  // Keys by tmux's names (Up, Enter, Escape, C-c, ...).
  void Keys(const std::vector<std::string>& keys);
  void Resize(int width, int height);
  // Appends every byte the pane's program sends to the terminal to a file.
  void Record(const std::filesystem::path& file);
  // Bytes sent as they stand, given in hexadecimal ("1b 5b 41").
  void SendHex(const std::string& bytes);
  // Text typed as it stands (UTF-8).
  void Type(const std::string& text);

  // What the pane shows: plain text, or with colour escape sequences.
  std::string Screen(bool withColours = false);
  std::vector<std::string> Lines();
  // A tmux format for the pane, such as #{cursor_flag} or #{alternate_on}.
  std::string Format(const std::string& format);

  // Waits until the screen holds text; false if it does not within the time.
  bool WaitFor(const std::string& text,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool WaitUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  std::string Tmux(const std::string& arguments);
  std::string socket_;
};

}  // namespace e2e
