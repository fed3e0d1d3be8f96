// Linked into quendal-records for Windows. Its text is UTF-8, which the C
// library hands a console byte for byte: the console reads them in its own
// code page ("Zoë" comes out as "Zo├½" in 437), and even in UTF-8 (chcp
// 65001) it gets them a piece at a time and cuts characters apart. So a
// standard output or error that is a console is given a pipe instead, and a
// thread here writes what comes through it to the console as UTF-16 with
// WriteConsoleW. Files and pipes get the UTF-8 bytes as they are.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// How many of the bytes end on a whole UTF-8 character: a sequence cut at the
// end waits for the rest of it from the next read.
size_t WholeCharacters(const char* bytes, size_t size) {
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

void WriteWide(HANDLE console, const char* bytes, size_t size) {
  if (size == 0) return;
  // Bytes that are no UTF-8 (a file name in the system's code page) show as U+FFFD.
  const int count = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), nullptr, 0);
  if (count <= 0) return;
  std::wstring text(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), text.data(), count);
  DWORD written = 0;
  WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

struct Relay {
  HANDLE pipe = INVALID_HANDLE_VALUE;  // the end the program's output comes out of
  HANDLE console = INVALID_HANDLE_VALUE;
  HANDLE thread = nullptr;
  int descriptors[2] = {-1, -1};  // stdout and stderr, when they go through the pipe
} relay;

DWORD WINAPI CopyToConsole(void*) {
  constexpr size_t kChunk = 4096;
  char buffer[kChunk + 3];
  size_t kept = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(relay.pipe, buffer + kept, kChunk, &got, nullptr) || got == 0) break;
    const size_t size = kept + got;
    const size_t whole = WholeCharacters(buffer, size);
    WriteWide(relay.console, buffer, whole);
    kept = size - whole;
    std::memmove(buffer, buffer + whole, kept);
  }
  WriteWide(relay.console, buffer, kept);
  return 0;
}

// At exit, before the C library closes its streams: the last of the output
// goes through, and the program ends once the console has it all.
void FinishRelay() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (int descriptor : relay.descriptors) {
    if (descriptor >= 0) _close(descriptor);
  }
  WaitForSingleObject(relay.thread, INFINITE);
}

void StartRelay() {
  const auto output = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
  const auto error = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
  const bool outputIsConsole = IsConsole(output), errorIsConsole = IsConsole(error);
  if (!outputIsConsole && !errorIsConsole) return;
  // Kept apart from the descriptors, which give theirs up to the pipe.
  if (!DuplicateHandle(GetCurrentProcess(), outputIsConsole ? output : error, GetCurrentProcess(),
                       &relay.console, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return;
  }
  HANDLE write = INVALID_HANDLE_VALUE;
  if (!CreatePipe(&relay.pipe, &write, nullptr, 0)) return;
  relay.thread = CreateThread(nullptr, 0, CopyToConsole, nullptr, 0, nullptr);
  if (relay.thread == nullptr) {
    CloseHandle(write);
    return;
  }
  const int pipe = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_BINARY | _O_WRONLY);
  if (pipe < 0) {
    // Without a descriptor nothing would ever close the pipe, and the relay's
    // end would wait for it at exit.
    CloseHandle(write);
    return;
  }
  // Both through one pipe when both are the console, so that what is written
  // to either keeps its order on the screen.
  if (outputIsConsole && _dup2(pipe, _fileno(stdout)) == 0) relay.descriptors[0] = _fileno(stdout);
  if (errorIsConsole && _dup2(pipe, _fileno(stderr)) == 0) relay.descriptors[1] = _fileno(stderr);
  _close(pipe);
  std::atexit(FinishRelay);
}

const bool kRelayStarted = [] {
  StartRelay();
  return true;
}();

}  // namespace
