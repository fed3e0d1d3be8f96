// What a caller's client sends, as the PC's keys: the ANSI key sequences of
// BBS clients and terminals, Enter in its telnet forms, telnet's commands.
#include "devices/door/door_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/door/door_telnet.h"
#include "pc/pc_keys.h"

namespace {

using platform::ClientKey;
using platform::ClientKeyDecoder;
using platform::PcKey;
using platform::TelnetSession;
namespace keys = platform::keys;
using namespace std::string_literals;

ClientKey X(uint8_t scan) {
  return {PcKey{0, scan}};
}
ClientKey C(uint8_t character) {
  return {PcKey{character, 0}};
}
const ClientKey kEnter{PcKey{13, keys::kEnterScan}};
const ClientKey kBackspace{PcKey{8, keys::kBackspaceScan}};
const ClientKey kEsc{PcKey{27, keys::kEscScan}};
const ClientKey kBreak{PcKey{}, true};
const ClientKey kRedraw{PcKey{}, false, true};

// The keys of the pieces fed one after the other, then of a pause.
std::vector<ClientKey> Decode(std::vector<std::string> pieces) {
  ClientKeyDecoder decoder;
  std::vector<ClientKey> out;
  for (const std::string& piece : pieces) decoder.Feed(piece, out);
  decoder.Flush(out);
  return out;
}

TEST(DoorInput, ClientBytesArePcKeys) {
  struct Case {
    std::string bytes;
    std::vector<ClientKey> keys;
  };
  const Case cases[] = {
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {X(keys::kUp), X(keys::kDown), X(keys::kRight), X(keys::kLeft)}},
      {"\x1bOA\x1bOD", {X(keys::kUp), X(keys::kLeft)}},
      {"\x1b[1;5A\x1b[1;2C\x1b[1;3D", {X(keys::kCtrlUp), X(keys::kRight), X(keys::kAltLeft)}},
      {"\x1bOP\x1b[15~\x1b[24;5~", {X(keys::kF1), X(keys::kF1 + 4), X(keys::kCtrlF11 + 1)}},
      // Home/End/PgUp/PgDn/Ins/Del as SyncTERM, xterm and the VT220 send them.
      {"\x1b[H\x1b[K\x1b[V\x1b[U\x1b[@",
       {X(keys::kHome), X(keys::kEnd), X(keys::kPageUp), X(keys::kPageDown), X(keys::kInsert)}},
      {"\x1b[F\x1bOH\x1bOF", {X(keys::kEnd), X(keys::kHome), X(keys::kEnd)}},
      {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
       {X(keys::kHome), X(keys::kInsert), X(keys::kDelete), X(keys::kEnd), X(keys::kPageUp),
        X(keys::kPageDown), X(keys::kHome), X(keys::kEnd)}},
      {"\x1bOp\x1bOy\x1bOM", {C('0'), C('9'), kEnter}},  // the keypad in application mode
      {"\x1b[99~\x1b[?1;2c", {}},                        // no key: ignored whole
      // Enter as CR, CR LF, telnet's CR NUL, LF CR and a bare LF; two of
      // one form are two Enters.
      {"a\rb\r\nc\r\0d\r\r"s,
       {C('a'), kEnter, C('b'), kEnter, C('c'), kEnter, C('d'), kEnter, kEnter}},
      {"a\nb\n\rc\n\n\n\r\n\r"s,
       {C('a'), kEnter, C('b'), kEnter, C('c'), kEnter, kEnter, kEnter, kEnter}},
      {"\x0c", {kRedraw}},  // Ctrl-L: no key, the screen drawn anew
      {"\x7f\x08", {kBackspace, kBackspace}},
      {"\x03", {kBreak}},
      {"\x82\xe1\xff\x01", {C(0x82), C(0xE1), C(0xFF), C(0x01)}},  // code page 437 as typed
      {std::string("\0", 1), {}},
      // Esc alone, Esc before a sequence.
      {"\x1b", {kEsc}},
      {"\x1b\x1b[A", {kEsc, X(keys::kUp)}},
      // Alt with a key comes as Esc before it: the PC's Alt keys.
      {"\x1bx\x1b"
       "A\x1bz",
       {X(keys::kLetterScan['x' - 'a']), X(keys::kLetterScan[0]), X(44)}},
      {"\x1b"
       "1\x1b"
       "9\x1b"
       "0\x1b-\x1b=",
       {X(keys::kAlt1), X(keys::kAlt1 + 8), X(keys::kAlt1 + 9), X(keys::kAlt1 + 10),
        X(keys::kAlt1 + 11)}},
      {"\x1b\x08\x1b\x7f\x1b\t", {X(14), X(14), X(165)}},
      // Alt+Enter in each telnet form, and as Esc LF as terminals send it.
      {"\x1b\r\n\x1b\r\0\x1b\na"s, {X(28), X(28), X(28), C('a')}},
      {"\x1bO", {X(keys::kLetterScan['o' - 'a'])}},
      {"\x1b\x1b", {kEsc, kEsc}},
      {"\x1b!", {kEsc, C('!')}},  // no Alt key on the PC
      {"\x1b[", {kEsc, C('[')}},
      {"\x1b[3\r", {kEnter}},  // a control cuts a sequence off
  };
  for (const Case& test : cases) EXPECT_EQ(Decode({test.bytes}), test.keys) << test.bytes;
}

TEST(DoorInput, SequencesAndEnterMayBeSplitAcrossReads) {
  EXPECT_EQ(Decode({"\x1b", "[", "B"}), std::vector<ClientKey>{X(keys::kDown)});
  EXPECT_EQ(Decode({"\x1b[", "6~"}), std::vector<ClientKey>{X(keys::kPageDown)});
  EXPECT_EQ(Decode({"\r", "\n", "x"}), (std::vector<ClientKey>{kEnter, C('x')}));
  EXPECT_EQ(Decode({"\r", std::string("\0", 1)}), std::vector<ClientKey>{kEnter});
  EXPECT_EQ(Decode({"\n", "\r", "x"}), (std::vector<ClientKey>{kEnter, C('x')}));
}

TEST(DoorInput, AnEscIsHeldUntilThePauseSaysItWasAlone) {
  ClientKeyDecoder decoder;
  std::vector<ClientKey> out;
  decoder.Feed("\x1b", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(decoder.Holding());
  decoder.Flush(out);
  EXPECT_EQ(out, std::vector<ClientKey>{kEsc});
  EXPECT_FALSE(decoder.Holding());
}

// --- telnet --------------------------------------------------------------

constexpr char kIac = '\xff', kWill = '\xfb', kWont = '\xfc', kDo = '\xfd', kDont = '\xfe',
               kSb = '\xfa', kSe = '\xf0';

std::string Command(char verb, int option) {
  return {kIac, verb, static_cast<char>(option)};
}

TEST(DoorTelnet, TheDoorOffersToEchoAndAsksForCharactersAndTheWindowSize) {
  TelnetSession telnet;
  EXPECT_EQ(telnet.Greeting(), Command(kWill, 1) + Command(kWill, 3) + Command(kWill, 0) +
                                   Command(kDo, 3) + Command(kDo, 0) + Command(kDo, 31));
}

TEST(DoorTelnet, CommandsAreAnsweredOnceAndTakenOutOfTheData) {
  struct Case {
    std::string bytes, data, reply;
  };
  const Case cases[] = {
      {"a\xff\xff"
       "b",
       "a\xff"
       "b",
       ""},  // IAC IAC is the byte 255
      // The client agrees to what the door asked: nothing more to say.
      {Command(kDo, 1) + Command(kDo, 3) + Command(kWill, 3) + Command(kWill, 31) + "x", "x", ""},
      // What the door does not do, or does not let the client do, is refused.
      {Command(kDo, 24) + Command(kWill, 1) + Command(kWill, 39), "",
       Command(kWont, 24) + Command(kDont, 1) + Command(kDont, 39)},
      // Refusals of unknown options need no answer.
      {Command(kWont, 24) + Command(kDont, 5), "", ""},
      {std::string{kIac, '\xf4'}, "\x03", ""},    // Interrupt Process: Ctrl-Break
      {std::string{kIac, '\xf1', 'q'}, "q", ""},  // NOP and the like vanish
      {std::string{kIac, kSb, 24, 0, 'x', kIac, kSe, 'z'}, "z", ""},  // a subnegotiation we ignore
  };
  for (const Case& test : cases) {
    TelnetSession telnet;
    telnet.Greeting();
    std::string reply;
    EXPECT_EQ(telnet.Receive(test.bytes, reply), test.data);
    EXPECT_EQ(reply, test.reply);
  }
}

TEST(DoorTelnet, AnOptionTurnedOffIsConfirmedOnceWithoutLooping) {
  TelnetSession telnet;
  telnet.Greeting();
  std::string reply;
  telnet.Receive(Command(kDo, 1), reply);
  telnet.Receive(Command(kDont, 1), reply);
  EXPECT_EQ(reply, Command(kWont, 1));
  telnet.Receive(Command(kDont, 1), reply);
  EXPECT_EQ(reply, Command(kWont, 1));
  // Asked again later, the door agrees again.
  telnet.Receive(Command(kDo, 1), reply);
  EXPECT_EQ(reply, Command(kWont, 1) + Command(kWill, 1));
}

TEST(DoorTelnet, WindowSizeComesFromNaws) {
  TelnetSession telnet;
  telnet.Greeting();
  std::string reply;
  EXPECT_FALSE(telnet.SizeAnswered());
  // Split over three reads, a width of 255 sent as IAC IAC.
  const std::string naws =
      Command(kWill, 31) + std::string{kIac, kSb, 31, 0, kIac, kIac, 0, 24, kIac, kSe};
  std::string data = telnet.Receive(naws.substr(0, 5), reply);
  data += telnet.Receive(naws.substr(5, 4), reply);
  data += telnet.Receive(naws.substr(9) + "k", reply);
  EXPECT_EQ(data, "k");
  EXPECT_TRUE(telnet.SizeAnswered());
  EXPECT_EQ(telnet.Columns(), 255);
  EXPECT_EQ(telnet.Rows(), 24);
  // A client that will not tell has answered too.
  TelnetSession other;
  other.Greeting();
  other.Receive(Command(kWont, 31), reply);
  EXPECT_TRUE(other.SizeAnswered());
  EXPECT_FALSE(other.Rows());
}

TEST(DoorTelnet, OutgoingByte255IsDoubled) {
  EXPECT_EQ(TelnetSession::Escape("a\xff"
                                  "b"),
            "a\xff\xff"
            "b");
}

}  // namespace
