/*
 * Settles on one screen size from several possible reports and words the line for a screen too
 * small; DoorDevice::Probe makes the choice before and again after asking the client.
 */
#include "devices/door/door_caller.h"

#include <algorithm>

namespace platform {

ScreenSize ChooseScreenSize(const SizeSources& sources) {
  auto known = [](const std::optional<ScreenSize>& size) {
    // A half-known size, such as 25 rows by 0 columns, is passed over whole.
    return size && size->rows > 0 && size->columns > 0;
  };
  if (known(sources.telnet)) return {sources.telnet->rows, sources.telnet->columns, "telnet"};
  if (known(sources.terminal)) {
    return {sources.terminal->rows, sources.terminal->columns, "terminal"};
  }
  if (sources.probe && sources.probe->row >= 10 && sources.probe->column >= 10) {
    return {sources.probe->row, sources.probe->column, "probe"};
  }
  if (sources.pageLength && *sources.pageLength > 0) {
    // A page length tells no width, so the least one stands in.
    return {*sources.pageLength, kLeastColumns, "drop file"};
  }
  // Probe asks the client for its size only on this default's "assumed" label.
  return {};
}

std::string TooSmallLine(const ScreenSize& size) {
  // Short enough for the narrowest screens to show on one line.
  return "The questionnaire needs " + std::to_string(kLeastColumns) + " x " +
         std::to_string(kLeastRows) + "; this screen is " + std::to_string(size.columns) + " x " +
         std::to_string(size.rows) + ".";
}

}  // namespace platform
