// Prints the program's text memory at the main menu, as the PC would show
// it, for the door tests to compare with what a caller's client shows: 25
// lines of 80 cells, each cell its character and attribute in hex.
#include <cstdio>

#include "devices/test/test_device.h"
#include "support.h"

int main() {
  testing_support::ScratchDirectory directory;
  platform::TestDevice device;
  device.RecordFrames(true);
  device.After(1000).Press(platform::kEsc);
  // The run must have gone through the menu to the closing screen.
  if (testing_support::RunQuendal(device).kind != platform::StopKind::Normal) return 1;
  const auto& frame = testing_support::FrameAt(device, 500);
  for (int row = 0; row < platform::kScreenRows; ++row) {
    for (int column = 0; column < platform::kScreenColumns; ++column) {
      const int cell = (row * platform::kScreenColumns + column) * 2;
      std::printf("%02x%02x", frame.screen[cell], frame.screen[cell + 1]);
    }
    std::printf("\n");
  }
}
