// The modes the terminal is taken in, and what decides its encoding.
#include "devices/terminal/terminal_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "devices/terminal/terminal_encoding.h"

namespace {

// A terminal as stty sane leaves it, every control key set to a key of its
// own.
termios CookedWithEveryKeySet() {
  termios modes{};
  modes.c_iflag = ICRNL | IXON | IXOFF | ISTRIP | BRKINT;
  modes.c_oflag = OPOST | ONLCR;
  modes.c_cflag = CS8 | CREAD;
  modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  for (int key = 0; key < NCCS; ++key) modes.c_cc[key] = static_cast<cc_t>(0x40 + key);
  modes.c_cc[VINTR] = 0x03;
  modes.c_cc[VQUIT] = 0x1C;
  modes.c_cc[VSUSP] = 0x1A;
  return modes;
}

TEST(TerminalSession, TheRunKeepsOnlyTheInterruptAndSuspendKeysOfTheTerminal) {
  const termios found = CookedWithEveryKeySet();
  const termios ours = platform::ModesForTheRun(found);
  for (int key = 0; key < NCCS; ++key) {
    if (key == VMIN) {
      EXPECT_EQ(ours.c_cc[key], 1);
    } else if (key == VTIME) {
      EXPECT_EQ(ours.c_cc[key], 0);
    } else if (key == VINTR || key == VSUSP) {
      EXPECT_EQ(ours.c_cc[key], found.c_cc[key]) << key;
    } else {
      EXPECT_EQ(ours.c_cc[key], _POSIX_VDISABLE) << "control key " << key << " still on";
    }
  }
  EXPECT_EQ(ours.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
  EXPECT_NE(ours.c_lflag & ISIG, 0u);
  EXPECT_EQ(ours.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(ours.c_oflag, found.c_oflag);
  EXPECT_EQ(ours.c_cflag, found.c_cflag);
}

TEST(TerminalEncoding, TheLocaleVariablesDecideWhetherTheTerminalTakesUtf8) {
  const char* kAscii = "ANSI_X3.4-1968";  // the C locale's, also after setlocale failed
  const struct {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    const char* codeset;
    bool utf8;
  } kCases[] = {
      // Not installed here: setlocale failed and left the C locale.
      {nullptr, nullptr, "en_US.UTF-8", kAscii, true},
      {"C.UTF-8", nullptr, "C", kAscii, true},
      {nullptr, "de_DE.utf8", "C", kAscii, true},
      {nullptr, nullptr, "sr_RS.UTF-8@latin", kAscii, true},
      {nullptr, "UTF-8", nullptr, kAscii, true},  // what macOS sends over ssh
      {nullptr, nullptr, "en_US.Utf8", kAscii, true},
      {nullptr, nullptr, "C", kAscii, false},
      {nullptr, nullptr, "POSIX", kAscii, false},
      {nullptr, nullptr, nullptr, kAscii, false},
      {nullptr, nullptr, "de_DE.ISO-8859-1", "ISO-8859-1", false},
      {nullptr, nullptr, "en_US", "ISO-8859-1", false},
      {nullptr, nullptr, "ja_JP.eucJP", kAscii, false},
      {nullptr, nullptr, "en_US.UTF-16", kAscii, false},
      {nullptr, nullptr, "UTF-8.C", kAscii, false},
      // The first that is set decides: LC_ALL=C asks for plain characters.
      {"C", "C.UTF-8", "en_US.UTF-8", kAscii, false},
      {"", "C.UTF-8", "C", kAscii, true},
      {nullptr, "", "en_US.UTF-8", kAscii, true},
      {nullptr, "C", "en_US.UTF-8", kAscii, false},
      // An installed UTF-8 locale whose name does not say so.
      {nullptr, nullptr, "en_US", "UTF-8", true},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(platform::TerminalTakesUtf8(row.lcAll, row.lcCtype, row.lang, row.codeset), row.utf8)
        << "LC_ALL=" << (row.lcAll ? row.lcAll : "(unset)")
        << " LC_CTYPE=" << (row.lcCtype ? row.lcCtype : "(unset)")
        << " LANG=" << (row.lang ? row.lang : "(unset)") << " codeset " << row.codeset;
  }
}

}  // namespace
