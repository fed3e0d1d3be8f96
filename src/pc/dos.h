// The stand-in for DOS: running the program as a process with its exit
// code, run-time errors, exit procedures and the keyboard's character input.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pc/device.h"
#include "pc/text_memory.h"

namespace platform {

enum class StopKind {
  Normal,        // Halt: the program ended itself
  Break,         // Ctrl-Break: exit code 255
  RuntimeError,  // a checked operation failed: the report, then its number as exit code
  Signal,        // terminated from outside
};

struct ProcessResult {
  int exitCode = 0;
  StopKind kind = StopKind::Normal;
  int signal = 0;      // with StopKind::Signal
  std::string report;  // with StopKind::RuntimeError: "Runtime error NNN at WHERE.\r\n"
};

// Runs program on device as one process: resets the emulated machine,
// catches the process's end, runs the exit procedures and closes the device.
ProcessResult RunProcess(Device& device, const std::function<void()>& program,
                         const Adapter& adapter = Adapter{});

Device& CurrentDevice();
// Whether the running process was asked to stop (Ctrl-Break, a signal, the
// terminal gone) and has not acted on it yet; false outside a run.
bool StopRequested();

[[noreturn]] void Halt(int exitCode);
[[noreturn]] void RunError(int number, const char* where);
[[noreturn]] void StopOnBreak();
[[noreturn]] void StopOnSignal(int signal);
// Ends the run as a pending stop asks (Ctrl-Break or a signal); returns when
// none is pending.
void ActOnStop();
// Tells the user what the run is waiting for (Device::ShowWaiting); nothing
// outside a run.
void ShowWaiting(std::string_view text);

// Called, last added first, whenever the process ends, before the device is
// closed.
using ExitProc = void (*)(StopKind kind);
void AddExitProc(ExitProc procedure);

// Character input as DOS gives it: an extended key comes as 0, then its scan
// code on the next read.
bool DosKeyReady();
// Waits for a character; nothing when a stop was requested meanwhile.
std::optional<uint8_t> DosReadKey();
void DosDropTypeahead();

}  // namespace platform
