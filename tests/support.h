// What the in-process tests share: a scratch directory to run in, the
// program on the scripted device, and ways to read its screen and file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "devices/test/test_device.h"
#include "pc/dos.h"

namespace testing_support {

// A fresh directory, current for as long as the object lives.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// The whole program, from start to its end, on the device's script.
platform::ProcessResult RunQuendal(platform::TestDevice& device,
                                   const platform::Adapter& adapter = platform::Adapter{});

// Runs body as the program on the device and fails the test unless the body
// came to its end: a body stopped early (by a script that ran out, a Halt, a
// run-time error) would skip every check after the place it stopped.
platform::ProcessResult RunToTheEnd(platform::TestDevice& device, const std::function<void()>& body,
                                    const platform::Adapter& adapter = platform::Adapter{});

// For runs of the whole program, which never returns: fails the test unless
// the program ended itself with exit code 0 (the closing screen's end) after
// reading every key of the script.
void ExpectFinishedRun(const platform::ProcessResult& result, const platform::TestDevice& device);

// A screen as bytes (a TestDevice frame, or the text memory).
using Screen = const uint8_t*;

// Row text (1-based), code page 437 bytes, trailing blanks kept.
std::string RowText(Screen screen, int row);
// The characters from (column, row) on, 1-based.
std::string TextAt(Screen screen, int column, int row, size_t length);
uint8_t AttributeAt(Screen screen, int column, int row);
// What a person sees of a row: cells whose foreground equals their background
// show as blanks; trailing blanks removed.
std::string VisibleRow(Screen screen, int row);

// The last frame presented at or before the time (in ms on the virtual clock).
const platform::TestDevice::Frame& FrameAt(const platform::TestDevice& device, long time);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// Runs body in a child process as an unprivileged user (when running as root)
// and gives its exit status: for permission faults that root would pass.
int RunAsUnprivileged(const std::function<int()>& body);

}  // namespace testing_support
