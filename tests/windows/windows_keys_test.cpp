// Console key events, as Windows and wine report them, turned into PC keys.
#include "devices/windows/windows_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using platform::ConsoleKeyEvent;
using platform::PcKey;
using platform::PcKeyOfConsoleKey;
namespace state = platform::console_state;

// Feeds console key events to PcKeyOfConsoleKey and compares the character and scan code that come
// back. Each KeyCase is one row of the list at the end, and googletest runs the single test body
// once for each, as a test named after the row. The rows cover plain and modified keys, the
// differences between Windows and wine, and events that must give no key.
struct KeyCase {
  // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  ConsoleKeyEvent event;
  // Empty where the event gives no key, as for Shift alone. A release usually gives none either,
  // but letting go of Alt with ü as its character gives 0x81.
  std::optional<PcKey> expected;
};

// googletest prints a parameter through this operator. It has to stand in the namespace of KeyCase
// to be found; otherwise the raw bytes would be shown.
std::ostream& operator<<(std::ostream& out, const KeyCase& test) {
  return out << test.name;
}

class ConsoleKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ConsoleKeys, GiveThePcCodes) {
  std::optional<PcKey> key = PcKeyOfConsoleKey(GetParam().event);
  // Stops this row before an empty optional is read; the other rows still run, being tests of
  // their own.
  ASSERT_EQ(key.has_value(), GetParam().expected.has_value());
  if (key) {
    EXPECT_EQ(key->ascii, GetParam().expected->ascii);
    // The scan code is often not the one in the event: Shift+F10 arrives as 68 and must leave as
    // 93, Alt+F1 arrives as 59 and must leave as 104.
    EXPECT_EQ(key->scan, GetParam().expected->scan);
  }
}

// AltGr is reported as right Alt together with left Ctrl, so its value carries both bits, and @
// typed with it must still come out as text. The enhanced bit marks the grey keys beside the
// keypad, and the keypad's own Enter.
constexpr uint32_t kCtrl = state::kLeftCtrl, kAlt = state::kLeftAlt, kShift = state::kShift,
                   kGrey = state::kEnhanced, kAltGr = state::kRightAlt | state::kLeftCtrl;

// Fields: key down, virtual key, scan code, character, control state.
INSTANTIATE_TEST_SUITE_P(
    WindowsKeys, ConsoleKeys,
    ::testing::Values(
        KeyCase{"Letter", {true, 'A', 30, u'a', 0}, PcKey{'a', 30}},
        KeyCase{"ShiftedLetter", {true, 'H', 35, u'H', kShift}, PcKey{'H', 35}},
        KeyCase{"ReleaseGivesNothing", {false, 'A', 30, u'a', 0}, std::nullopt},
        KeyCase{"GreyUp", {true, 0x26, 72, 0, kGrey}, PcKey{0, 72}},
        KeyCase{"KeypadDownWithoutNumLock", {true, 0x28, 80, 0, 0}, PcKey{0, 80}},
        KeyCase{"CtrlLeft", {true, 0x25, 75, 0, kGrey | kCtrl}, PcKey{0, 115}},
        KeyCase{"KeypadTwoOnWindows", {true, 0x62, 80, u'2', state::kNumLock}, PcKey{'2', 80}},
        // wine gives keypad 2 the main row's key and scan code.
        KeyCase{"KeypadTwoOnWine", {true, '2', 3, u'2', 0}, PcKey{'2', 3}},
        KeyCase{"Enter", {true, 0x0D, 28, u'\r', 0}, PcKey{13, 28}},
        KeyCase{"KeypadEnterOnWindows", {true, 0x0D, 28, u'\r', kGrey}, PcKey{13, 28}},
        // wine gives keypad Enter as Ctrl+Enter, the character 10.
        KeyCase{"KeypadEnterOnWine", {true, 0x0D, 28, u'\n', kCtrl}, PcKey{13, 28}},
        KeyCase{"EscWithoutCharacterOnWine", {true, 0x1B, 1, 0, 0}, PcKey{27, 1}},
        KeyCase{"Backspace", {true, 0x08, 14, u'\b', 0}, PcKey{8, 14}},
        KeyCase{"CtrlBackspace", {true, 0x08, 14, 0x7F, kCtrl}, PcKey{127, 14}},
        KeyCase{"ShiftTab", {true, 0x09, 15, u'\t', kShift}, PcKey{0, 15}},
        KeyCase{"CtrlA", {true, 'A', 30, 1, kCtrl}, PcKey{1, 30}},
        KeyCase{"CtrlS", {true, 'S', 31, 19, kCtrl}, PcKey{19, 31}},
        KeyCase{"F1", {true, 0x70, 59, 0, 0}, PcKey{0, 59}},
        KeyCase{"ShiftF10", {true, 0x79, 68, 0, kShift}, PcKey{0, 93}},
        KeyCase{"AltF1", {true, 0x70, 59, 0, kAlt}, PcKey{0, 104}},
        KeyCase{"F12", {true, 0x7B, 88, 0, 0}, PcKey{0, 134}},
        KeyCase{"CtrlF11", {true, 0x7A, 87, 0, kCtrl}, PcKey{0, 137}},
        KeyCase{"AltLetterByItsPlace", {true, 'A', 30, u'a', kAlt}, PcKey{0, 30}},
        // On a French keyboard the key of the US Q types 'a': Alt goes by the key.
        KeyCase{"AltOnAnotherLayout", {true, 'A', 16, u'a', kAlt}, PcKey{0, 16}},
        KeyCase{"AltDigit", {true, '1', 2, u'1', kAlt}, PcKey{0, 120}},
        KeyCase{"AltEquals", {true, 0xBB, 13, u'=', kAlt}, PcKey{0, 131}},
        KeyCase{"AltGrCharacterAsTyped", {true, 'Q', 16, u'@', kAltGr}, PcKey{'@', 0}},
        KeyCase{"AccentedLetterInCodePage437", {true, 0xDE, 40, u'é', 0}, PcKey{0x82, 40}},
        KeyCase{"CharacterTheCodePageLacks", {true, 'E', 18, u'€', kAltGr}, std::nullopt},
        // Alt+1, 2, 9 on the keypad without NumLock types ü (129) as Alt is let go.
        KeyCase{"AltKeypadDigitOnTheWay", {true, 0x28, 80, 0, kAlt}, std::nullopt},
        KeyCase{"AltKeypadCharacterOnAltRelease", {false, 0x12, 56, u'ü', 0}, PcKey{0x81, 0}},
        KeyCase{"ShiftAlone", {true, 0x10, 42, 0, kShift}, std::nullopt},
        KeyCase{"UnknownKey", {true, 0, 0, 0, 0}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
