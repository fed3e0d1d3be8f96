#include "tmux.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <thread>

namespace e2e {

// status gets the exit code, or -1 when the shell was ended by a signal. It stays untouched when
// the pipe cannot be opened, so a caller that relies on it sets it beforehand.
std::string Shell(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer;
  size_t count;
  while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    output.append(buffer.data(), count);
  int result = pclose(pipe);
  if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // A quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  // Text that passes through two shells is quoted twice.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TmuxPane::TmuxPane(int width, int height, const std::filesystem::path& directory,
                   const std::string& extraEnvironment, const std::string& command) {
  static int panes = 0;
  // The process id keeps test programs running in parallel apart, the counter the panes within one
  // of them.
  socket_ = "quendal-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++panes);
  // env takes the last of two assignments, so a TERM in extraEnvironment replaces the default set
  // here.
  std::string shell =
      "env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/tmp LANG=C.UTF-8 "
      "TERM=tmux-256color PS1='$ ' " +
      extraEnvironment + " " + command;
  Tmux("-f /dev/null new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
       " -c " + Quoted(directory.string()) + " " + Quoted(shell));
  Tmux("set-option -g status off");
  if (command == kBash || command == kJobShell) WaitFor("$");
}

TmuxPane::~TmuxPane() {
  Tmux("kill-server");
}

std::string TmuxPane::Tmux(const std::string& arguments) {
  // A server runs its pane's command with the shell in SHELL, else with the
  // user's login shell, which for a service account is nologin. bash runs a
  // lone command in place, so the pane's process is the command itself.
  return Shell("SHELL=/bin/bash tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
}

void TmuxPane::Run(const std::string& commandLine) {
  Tmux("send-keys -l " + Quoted(commandLine));
  // LF rather than Enter's CR: a shell takes it for the end of the line even
  // when a program left the terminal without CR-to-LF translation, so that
  // the stty after such a program still runs and shows what it left.
  Tmux("send-keys C-j");
}

void TmuxPane::Keys(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    Tmux("send-keys " + key);
    // Keys far apart, as a person presses them: an Esc is then never taken
    // for the start of an escape sequence.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }
}

void TmuxPane::Resize(int width, int height) {
  Tmux("resize-window -x " + std::to_string(width) + " -y " + std::to_string(height));
}

void TmuxPane::Record(const std::filesystem::path& file) {
  // The inner quotes are for the shell tmux starts for cat, the outer ones for the shell that runs
  // tmux. With -o a second call would end the recording instead of starting another.
  Tmux("pipe-pane -o " + Quoted("cat >> " + Quoted(file.string())));
}

void TmuxPane::SendHex(const std::string& bytes) {
  Tmux("send-keys -H " + bytes);
}

void TmuxPane::Type(const std::string& text) {
  Tmux("send-keys -l " + Quoted(text));
}

std::string TmuxPane::Screen(bool withColours) {
  return Tmux(std::string("capture-pane -p") + (withColours ? " -e" : ""));
}

std::vector<std::string> TmuxPane::Lines() {
  std::vector<std::string> lines;
  std::istringstream screen(Screen());
  // Blank rows below the text stay as empty strings, so an index is a screen row counted from 0.
  for (std::string line; std::getline(screen, line);) lines.push_back(line);
  return lines;
}

std::string TmuxPane::Format(const std::string& format) {
  std::string value = Tmux("display-message -p " + Quoted(format));
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

bool TmuxPane::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, timeout);
}

bool TmuxPane::WaitUntil(const std::function<bool()>& condition,
                         std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look, as the condition may have come true during the final sleep; it also means a
  // timeout of zero still checks once.
  return condition();
}

}  // namespace e2e
