/*
 * Runs the program as a process inside one C++ call: ending it from any depth throws ProcessExit,
 * which RunProcess catches and turns into the result. The device, the exit procedures and the key
 * buffer are shared by the whole process, so only one run can be active at a time. Reading keys
 * needs a run; asking about a stop does not.
 */
#include "pc/dos.h"

#include <cstdio>
#include <deque>
#include <vector>

namespace platform {
namespace {

// Not derived from std::exception, so a handler for that type lets it pass; a catch (...) in the
// program would have to rethrow it.
struct ProcessExit {
  ProcessResult result;
};

Device* currentDevice = nullptr;
std::vector<ExitProc> exitProcs;
// Characters read from the device and not yet taken: the second half of an
// extended key waits here.
std::deque<uint8_t> keyBuffer;

[[noreturn]] void EndProcess(ProcessResult result) {
  throw ProcessExit{std::move(result)};
}

void PushKey(PcKey key) {
  if (key.ascii != 0) {
    keyBuffer.push_back(key.ascii);
  } else {
    keyBuffer.push_back(0);
    keyBuffer.push_back(key.scan);
  }
}

}  // namespace

ProcessResult RunProcess(Device& device, const std::function<void()>& program,
                         const Adapter& adapter) {
  currentDevice = &device;
  exitProcs.clear();
  keyBuffer.clear();
  ResetVideo(adapter);
  ProcessResult result;
  try {
    program();
  } catch (ProcessExit& exit) {
    result = std::move(exit.result);
  }
  // Each procedure is taken off the list before its call, so one added during the call still runs,
  // as the next.
  while (!exitProcs.empty()) {
    ExitProc procedure = exitProcs.back();
    exitProcs.pop_back();
    procedure(result.kind);
  }
  // A run-time error before anything was drawn leaves the screen as it was.
  device.Close(result.kind != StopKind::RuntimeError);
  currentDevice = nullptr;
  return result;
}

Device& CurrentDevice() {
  return *currentDevice;
}

bool StopRequested() {
  return currentDevice != nullptr && currentDevice->PendingStop() != StopRequest::None;
}

void Halt(int exitCode) {
  EndProcess({exitCode, StopKind::Normal, 0, {}});
}

void RunError(int number, const char* where) {
  char report[160];
  std::snprintf(report, sizeof report, "Runtime error %03d at %s.\r\n", number, where);
  EndProcess({number, StopKind::RuntimeError, 0, report});
}

void StopOnBreak() {
  EndProcess({255, StopKind::Break, 0, {}});
}

void StopOnSignal(int signal) {
  // Signal 15 gives exit code 143, the way shells report it.
  EndProcess({128 + signal, StopKind::Signal, signal, {}});
}

void ActOnStop() {
  if (currentDevice == nullptr) return;
  const Stop stop = currentDevice->PendingStop();
  if (stop == StopRequest::Break) StopOnBreak();
  if (stop == StopRequest::Terminate) StopOnSignal(stop.signal);
}

void ShowWaiting(std::string_view text) {
  if (currentDevice != nullptr) currentDevice->ShowWaiting(text);
}

void AddExitProc(ExitProc procedure) {
  exitProcs.push_back(procedure);
}

bool DosKeyReady() {
  // The device is asked only when the buffer is empty, so a waiting scan code comes before any
  // newer key.
  if (keyBuffer.empty()) {
    if (auto key = currentDevice->PollKey()) PushKey(*key);
  }
  return !keyBuffer.empty();
}

std::optional<uint8_t> DosReadKey() {
  if (keyBuffer.empty()) {
    auto key = currentDevice->WaitKey();
    if (!key) return std::nullopt;
    PushKey(*key);
  }
  uint8_t character = keyBuffer.front();
  keyBuffer.pop_front();
  return character;
}

void DosDropTypeahead() {
  // Without this, a scan code left from a half-read key would later pass for a character.
  keyBuffer.clear();
  currentDevice->DropTypeahead();
}

}  // namespace platform
