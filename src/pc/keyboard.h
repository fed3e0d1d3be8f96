// The PC's keyboard as every device fills it: the BIOS's buffer of typed-
// ahead keys, and what Alt makes of a key for devices whose users send Alt
// as Esc before the key.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "pc/device.h"

namespace platform {

// The BIOS keeps typed-ahead keys in a ring of 16 words, one of which always
// stays free: 15 keys. A device takes in from where its keys come (a
// terminal's input queue, a connection, a console's events) no more than the
// buffer has room for, and leaves the rest there: nothing typed is lost, and
// however much is pasted, the program holds 15 keys of it.
class KeyboardBuffer {
 public:
  static constexpr size_t kKeys = 15;

  size_t Room() const { return kKeys - count_; }
  bool Empty() const { return count_ == 0; }
  // False, and the key is not kept, when the buffer is full: a device that
  // reads no more than Room() never sees that.
  bool Push(PcKey key);
  std::optional<PcKey> Pop();
  void Clear() { count_ = 0; }

 private:
  std::array<PcKey, kKeys> keys_{};
  size_t first_ = 0, count_ = 0;
};

// The key the PC gives for Alt held down with key, given as the key is
// without Alt: the letters (either case), the digits of the main row, '-'
// and '=', Backspace, Enter and Tab have Alt combinations of their own;
// nothing for any other key.
std::optional<PcKey> AltKeyOf(PcKey key);

}  // namespace platform
