#include "devices/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

#include <cctype>

namespace platform {
namespace {

const char* Raw(const char* name) {
  const char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

std::string Rgb(int selector, int rgb) {
  return "\x1b[" + std::to_string(selector) + ";2;" + std::to_string(rgb >> 16 & 0xFF) + ";" +
         std::to_string(rgb >> 8 & 0xFF) + ";" + std::to_string(rgb & 0xFF) + "m";
}

}  // namespace

std::string WithoutPadding(std::string_view capability) {
  std::string out;
  for (size_t at = 0; at < capability.size(); ++at) {
    if (capability.compare(at, 2, "$<") == 0) {
      size_t end = at + 2;
      while (end < capability.size() &&
             (std::isdigit(static_cast<unsigned char>(capability[end])) || capability[end] == '.' ||
              capability[end] == '*' || capability[end] == '/')) {
        ++end;
      }
      if (end < capability.size() && capability[end] == '>' && end > at + 2) {
        at = end;
        continue;
      }
    }
    out += capability[at];
  }
  return out;
}

std::string Capability(const char* name) {
  const char* value = Raw(name);
  return value ? WithoutPadding(value) : std::string();
}

bool HasCapability(const char* name) {
  return Raw(name) != nullptr;
}

TerminalStrings TerminalStringsFor(ColorDepth depth, bool unicode) {
  TerminalStrings strings;
  auto parameterized = [](const char* name) {
    const char* capability = Raw(name);
    return [capability](int first, int second) {
      return capability ? WithoutPadding(tiparm(capability, first, second)) : std::string();
    };
  };
  auto cup = parameterized("cup");
  strings.moveTo = [cup](int row, int column) { return cup(row, column); };
  if (depth == ColorDepth::Direct) {
    strings.foreground = [](int rgb) { return Rgb(38, rgb); };
    strings.background = [](int rgb) { return Rgb(48, rgb); };
  } else {
    auto setaf = parameterized("setaf");
    strings.foreground = [setaf](int color) { return setaf(color, 0); };
    auto setab = parameterized("setab");
    strings.background = [setab](int color) { return setab(color, 0); };
  }
  strings.reset = Capability("sgr0");
  strings.bold = Capability("bold");
  strings.dim = Capability("dim");
  strings.reverse = Capability("rev");
  strings.blink = Capability("blink");
  strings.clear = Capability("clear");
  strings.hideCursor = Capability("civis");
  strings.showCursor = Capability("cnorm");
  strings.delayedWrap = tigetflag("xenl") > 0;
  strings.backgroundErase = tigetflag("bce") > 0;
  strings.unicode = unicode;
  // Moves along a row, shorter than cup for the writer's short hops.
  if (Raw("hpa")) {
    auto hpa = parameterized("hpa");
    strings.moveToColumn = [hpa](int column) { return hpa(column, 0); };
  }
  if (Raw("cuf")) {
    auto cuf = parameterized("cuf");
    strings.moveRight = [cuf](int count) { return cuf(count, 0); };
  }
  if (Raw("cub")) {
    auto cub = parameterized("cub");
    strings.moveLeft = [cub](int count) { return cub(count, 0); };
  }
  strings.right = Capability("cuf1");
  strings.left = Capability("cub1");
  strings.carriageReturn = Capability("cr");
  return strings;
}

}  // namespace platform
