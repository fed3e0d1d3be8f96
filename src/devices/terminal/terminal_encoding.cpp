/*
 * Decides from the C library's codeset, then from the locale variables' names, whether the
 * terminal counts as UTF-8.
 */
#include "devices/terminal/terminal_encoding.h"

#include <cstring>

namespace platform {
namespace {

// Folds only A-Z of text, so lower must already be in lower case.
bool SameIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[at]) return false;
  }
  return true;
}

}  // namespace

bool NamesUtf8(std::string_view locale) {
  // The modifier goes first, so "de_DE.UTF-8@euro" leaves "UTF-8" after the dot.
  locale = locale.substr(0, locale.find('@'));
  const size_t dot = locale.rfind('.');
  const std::string_view codeset = dot == std::string_view::npos ? locale : locale.substr(dot + 1);
  return SameIgnoringCase(codeset, "utf-8") || SameIgnoringCase(codeset, "utf8");
}

bool TerminalTakesUtf8(const char* lcAll, const char* lcCtype, const char* lang,
                       const char* codeset) {
  // Any other codeset is no refusal: the names still decide.
  if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) return true;
  for (const char* variable : {lcAll, lcCtype, lang}) {
    // A no is final too: LC_ALL=C beats LANG=en_US.UTF-8.
    if (variable != nullptr && *variable != '\0') return NamesUtf8(variable);
  }
  return false;
}

}  // namespace platform
