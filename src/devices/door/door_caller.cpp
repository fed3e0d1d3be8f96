#include "devices/door/door_caller.h"

#include <algorithm>

namespace platform {
namespace {

// Numbers past this are no answer any client gives.
constexpr long kLargest = 9999;

}  // namespace

void CursorReportScanner::Scan(std::string_view bytes, std::vector<CursorReport>& reports) {
  for (const char byte : bytes) {
    switch (state_) {
      case State::Ground:
        if (byte == 0x1B) state_ = State::Escape;
        break;
      case State::Escape:
        row_ = column_ = 0;
        state_ = byte == '[' ? State::Row : byte == 0x1B ? State::Escape : State::Ground;
        break;
      case State::Row:
        if (byte >= '0' && byte <= '9') {
          row_ = std::min(row_ * 10 + (byte - '0'), kLargest + 1);
        } else {
          state_ = byte == ';' ? State::Column : byte == 0x1B ? State::Escape : State::Ground;
        }
        break;
      case State::Column:
        if (byte >= '0' && byte <= '9') {
          column_ = std::min(column_ * 10 + (byte - '0'), kLargest + 1);
        } else {
          if (byte == 'R' && row_ <= kLargest && column_ <= kLargest) {
            reports.push_back({static_cast<int>(row_), static_cast<int>(column_)});
          }
          state_ = byte == 0x1B ? State::Escape : State::Ground;
        }
        break;
    }
  }
}

ScreenSize ChooseScreenSize(const SizeSources& sources) {
  auto known = [](const std::optional<ScreenSize>& size) {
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
    return {*sources.pageLength, kLeastColumns, "drop file"};
  }
  return {};
}

std::string TooSmallLine(const ScreenSize& size) {
  // Short enough for the narrowest screens to show on one line.
  return "The questionnaire needs " + std::to_string(kLeastColumns) + " x " +
         std::to_string(kLeastRows) + "; this screen is " + std::to_string(size.columns) + " x " +
         std::to_string(size.rows) + ".";
}

}  // namespace platform
