/*
 * Keeps typed-ahead keys in a ring that Push fills behind the oldest key and Pop empties from it,
 * and turns a plain key into its Alt form: character 0 with a scan code.
 */
#include "pc/keyboard.h"

#include "pc/pc_keys.h"

namespace platform {

bool KeyboardBuffer::Push(PcKey key) {
  if (count_ == kKeys) return false;
  // With first_ at 13 and four keys held, the new one lands in slot 17 % 15 = 2, and first_ stays
  // on the oldest.
  keys_[(first_ + count_++) % kKeys] = key;
  return true;
}

std::optional<PcKey> KeyboardBuffer::Pop() {
  if (count_ == 0) return std::nullopt;
  const PcKey key = keys_[first_];
  first_ = (first_ + 1) % kKeys;
  --count_;
  return key;
}

std::optional<PcKey> AltKeyOf(PcKey key) {
  using namespace keys;
  auto extended = [](int scan) { return PcKey{0, static_cast<uint8_t>(scan)}; };
  const uint8_t character = key.ascii;
  if (character >= 'a' && character <= 'z') return extended(kLetterScan[character - 'a']);
  if (character >= 'A' && character <= 'Z') return extended(kLetterScan[character - 'A']);
  // Alt+1 ... Alt+9, Alt+0, Alt+-, Alt+= follow the keys along the row.
  if (character >= '1' && character <= '9') return extended(kAlt1 + (character - '1'));
  switch (character) {
    case '0':
      return extended(kAlt1 + 9);
    case '-':
      return extended(kAlt1 + 10);
    case '=':
      return extended(kAlt1 + 11);
    case kBackspace:
      return extended(kAltBackspace);
    case kEnter:
      return extended(kAltEnter);
    case kTab:
      return extended(kAltTab);
    default:
      return std::nullopt;
  }
}

}  // namespace platform
