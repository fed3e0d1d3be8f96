// Whether the terminal takes UTF-8, from the locale variables. The program
// converts code page 437 itself and needs nothing else of the locale, so a
// locale that names UTF-8 but is not installed here (ssh passes on the
// client's LANG) still means a UTF-8 terminal.
#pragma once

#include <string_view>

namespace platform {

// Whether a locale name (language_territory.codeset@modifier, or a bare
// codeset as macOS sends in LC_CTYPE) names UTF-8: "UTF-8" or "utf8" in any
// case.
bool NamesUtf8(std::string_view locale);

// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides
// (nullptr when unset). codeset is what the C library says of the locale it
// took (nl_langinfo(CODESET)), which covers an installed UTF-8 locale whose
// name does not say so.
bool TerminalTakesUtf8(const char* lcAll, const char* lcCtype, const char* lang,
                       const char* codeset);

}  // namespace platform
