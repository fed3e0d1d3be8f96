#include "devices/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

#include <cctype>
#include <charconv>
#include <functional>
#include <optional>
#include <vector>

namespace platform {
namespace {

const char* Raw(const char* name) {
  const char* value = tigetstr(name);
  // tigetstr gives null for an absent capability and -1 for a name that is not a string
  // capability; both become null here, so callers need one test.
  return value == nullptr || value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

std::string Rgb(int selector, int rgb) {
  // The colour is packed as 0xRRGGBB: selector 38 with 0xFF8000 gives ESC[38;2;255;128;0m.
  return "\x1b[" + std::to_string(selector) + ";2;" + std::to_string(rgb >> 16 & 0xFF) + ";" +
         std::to_string(rgb >> 8 & 0xFF) + ";" + std::to_string(rgb & 0xFF) + "m";
}

// Whether a colour capability, expanded for every colour, is one SGR
// sequence: CSI, digits and semicolons, m.
bool IsSgr(const char* name) {
  const char* raw = Raw(name);
  if (raw == nullptr) return false;
  // Colour strings often change form at 8 and at 16, so the samples lie on both sides of those
  // limits.
  for (int color : {0, 1, 7, 8, 15, 255}) {
    const std::string bytes = WithoutPadding(tiparm(raw, color));
    if (bytes.size() < 3 || bytes.compare(0, 2, "\x1b[") != 0 || bytes.back() != 'm') return false;
    // Stops before the final m. A colon fails the test, so the colon form of direct colour does
    // not count.
    for (size_t at = 2; at + 1 < bytes.size(); ++at) {
      if ((bytes[at] < '0' || bytes[at] > '9') && bytes[at] != ';') return false;
    }
  }
  return true;
}

// The parameter strings most entries hold are text with their parameters
// in decimal ("\E[%i%p1%d;%p2%dH"): those are expanded here, which is what
// tiparm gives for them, without parsing the string again on every call (a
// first screen takes some hundreds). The pieces of such a string: text,
// then the parameter after it (1 or 2; 0 after the last); nothing when the
// string holds anything else.
struct Piece {
  std::string text;
  int parameter = 0;
};

std::optional<std::vector<Piece>> Decimal(const char* capability, bool& increment) {
  std::vector<Piece> pieces(1);
  increment = false;
  for (const char* at = capability; *at != '\0'; ++at) {
    if (at[0] == '$' && at[1] == '<') return std::nullopt;
    if (at[0] != '%') {
      pieces.back().text += at[0];
      continue;
    }
    if (at[1] == '%') {
      pieces.back().text += '%';
      ++at;
    } else if (at[1] == 'i' && !increment && pieces.size() == 1) {
      increment = true;
      ++at;
    } else if (at[1] == 'p' && (at[2] == '1' || at[2] == '2') && at[3] == '%' && at[4] == 'd') {
      pieces.back().parameter = at[2] - '0';
      pieces.emplace_back();
      at += 4;
    } else {
      return std::nullopt;
    }
  }
  return pieces;
}

std::function<std::string(int, int)> Parameterized(const char* name) {
  const char* capability = Raw(name);
  if (capability == nullptr) return [](int, int) { return std::string(); };
  bool increment = false;
  if (auto pieces = Decimal(capability, increment)) {
    return [pieces = std::move(*pieces), increment](int first, int second) {
      std::string out;
      for (const Piece& piece : pieces) {
        out += piece.text;
        if (piece.parameter == 0) continue;
        const int value = (piece.parameter == 1 ? first : second) + (increment ? 1 : 0);
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, end);
      }
      return out;
    };
  }
  return [capability](int first, int second) {
    return WithoutPadding(tiparm(capability, first, second));
  };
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
      // Only a closed, non-empty delay is dropped; "$<>" or an unclosed "$<5" is copied as text.
      // at stops on the '>' and the loop steps past it, so "a$<5>b" gives "ab".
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
  auto parameterized = Parameterized;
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
  if (Raw("vpa")) {
    auto vpa = parameterized("vpa");
    strings.moveToRow = [vpa](int row) { return vpa(row, 0); };
  }
  if (Raw("cud")) {
    auto cud = parameterized("cud");
    strings.moveDown = [cud](int count) { return cud(count, 0); };
  }
  if (Raw("cuu")) {
    auto cuu = parameterized("cuu");
    strings.moveUp = [cuu](int count) { return cuu(count, 0); };
  }
  // A line feed is left out: the terminal's output processing, left as the
  // user had it, may send it as CR LF, and then the column is not kept.
  auto noLineFeed = [](std::string move) {
    return move.find('\n') == std::string::npos ? move : std::string();
  };
  strings.down = noLineFeed(Capability("cud1"));
  strings.up = noLineFeed(Capability("cuu1"));
  strings.home = Capability("home");
  strings.newLine = noLineFeed(Capability("nel"));
  strings.combinedSgr = depth != ColorDepth::Monochrome && IsSgr("setaf") && IsSgr("setab");
  // REP as the entry has it writes its character first: what follows that
  // is what repeats whichever character was just written, UTF-8 or not.
  if (const char* rep = Raw("rep")) {
    strings.repeat = [rep](int count) {
      const std::string bytes = WithoutPadding(tiparm(rep, 'x', count + 1));
      return bytes.size() > 1 && bytes[0] == 'x' ? bytes.substr(1) : std::string();
    };
  }
  if (Raw("ech")) {
    auto ech = parameterized("ech");
    strings.erase = [ech](int count) { return ech(count, 0); };
  }
  return strings;
}

}  // namespace platform
