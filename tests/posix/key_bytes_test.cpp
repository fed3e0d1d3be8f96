// What a terminal's keyboard sends, as the PC keys the program reads.
#include "devices/posix/key_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Keys written the way DOS hands them out: a character as itself, an
// extended key as its scan code in angle brackets.
std::string Shown(const std::vector<platform::PcKey>& keys) {
  std::string out;
  for (const platform::PcKey& key : keys) {
    if (key.ascii != 0) {
      out += static_cast<char>(key.ascii);
    } else {
      out += '<';
      out += std::to_string(key.scan);
      out += '>';
    }
  }
  return out;
}

struct Case {
  const char* what;
  std::string bytes;
  std::string keys;
};

void ExpectDecoded(const std::vector<Case>& cases, bool timedOut) {
  for (const Case& test : cases) {
    platform::DecodedKeys decoded = platform::DecodeKeys(test.bytes, timedOut);
    EXPECT_EQ(Shown(decoded.keys), test.keys) << test.what;
    EXPECT_EQ(decoded.used, test.bytes.size()) << test.what;
  }
}

TEST(KeyDecoder, CursorAndFunctionKeysInEveryFormTerminalsSend) {
  ExpectDecoded(
      {
          {"arrows, normal mode", "\x1b[A\x1b[B\x1b[D\x1b[C", "<72><80><75><77>"},
          {"arrows, application mode", "\x1bOA\x1bOB\x1bOD\x1bOC", "<72><80><75><77>"},
          {"home and end, three forms", "\x1b[H\x1bOH\x1b[1~\x1b[F\x1bOF\x1b[4~\x1b[7~\x1b[8~",
           "<71><71><71><79><79><79><71><79>"},
          {"insert, delete, page keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "<82><83><73><81>"},
          {"keypad 5 without NumLock", "\x1b[E\x1bOE\x1b[G", "<76><76><76>"},
          {"F1-F4 both forms", "\x1bOP\x1bOS\x1b[P\x1b[11~\x1b[14~", "<59><62><59><59><62>"},
          {"F5-F12", "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~", "<63><64><68><133><134>"},
          {"Linux console F1 and F5", "\x1b[[A\x1b[[E", "<59><63>"},
          {"Ctrl and Alt with arrows", "\x1b[1;5A\x1b[1;5D\x1b[1;3B\x1bO5C\x1b[1;2A",
           "<141><115><160><116><72>"},
          {"rxvt's Shift and Ctrl arrows", "\x1b[a\x1bOd\x1b[5^", "<72><115><132>"},
          {"Ctrl+Delete, Shift+F5, Alt+F12", "\x1b[3;5~\x1b[15;2~\x1b[24;3~", "<147><88><140>"},
          {"Shift+F3 has the bytes of a position report", "\x1b[1;2R", "<86>"},
          {"Shift+Tab", "\x1b[Z", "<15>"},
          {"SyncTERM's End, PageUp, PageDown and Insert", "\x1b[K\x1b[V\x1b[U\x1b[@",
           "<79><73><81><82>"},
      },
      false);
}

TEST(KeyDecoder, PositionReportsAreAnswersWhileAnswersAreAwaited) {
  // Two questions asked: the first two reports answer them, the third is a key.
  const platform::DecodedKeys decoded =
      platform::DecodeKeys("a\x1b[1;2R\x1b[24;80Rb\x1b[1;2R\x1b[30;100R", false,
                           {platform::HighBytes::Utf8, false, SIZE_MAX, 2});
  EXPECT_EQ(Shown(decoded.keys), "ab<86>");
  EXPECT_EQ(decoded.answers, (std::vector<platform::CursorReport>{{1, 2}, {24, 80}}));
  // Split between reads, it waits for its end as any sequence does.
  EXPECT_EQ(
      platform::DecodeKeys("x\x1b[1;", false, {platform::HighBytes::Utf8, false, SIZE_MAX, 1}).used,
      1u);
}

TEST(KeyDecoder, KeypadGivesItsCharactersAndEnterInApplicationMode) {
  ExpectDecoded(
      {
          {"digits", "\x1bOp\x1bOq\x1bOr\x1bOx\x1bOy", "01289"},
          {"operators and point", "\x1bOk\x1bOm\x1bOj\x1bOo\x1bOn", "+-*/."},
          {"keypad Enter", "ab\x1bOM", "ab\r"},
          {"digits and Enter without application mode", "28\r", "28\r"},
      },
      false);
}

TEST(KeyDecoder, SequencesThatAreNotKeysAreDroppedWhole) {
  ExpectDecoded(
      {
          {"bracketed paste markers", "ab\x1b[200~cd\x1b[201~", "abcd"},
          {"focus in and out", "a\x1b[I\x1b[Ob", "ab"},
          {"X10 mouse report", "a\x1b[M !!b", "ab"},
          {"SGR mouse report", "a\x1b[<0;12;5Mb\x1b[<0;12;5m", "ab"},
          {"OSC ended by BEL and by ST",
           "a\x1b]11;rgb:0/0/0\x07"
           "b\x1b]0;t\x1b\\c",
           "abc"},
          {"DCS and APC", "\x1bP1$r0m\x1b\\x\x1b_k\x1b\\y", "xy"},
          {"unknown CSI with a private marker", "\x1b[?1;2c\x1b[>0;95;0c", ""},
          {"a sequence broken off by a control", "\x1b[1;\ra", "\ra"},
      },
      false);
}

// Among the reads of Arrived, a pause of the escape wait with nothing new.
const std::string kPause;

// The keys of bytes as they come, read by read, decoded as the device does.
std::string Arrived(const std::vector<std::string>& reads) {
  std::string pending, keys;
  bool inString = false;
  for (const std::string& read : reads) {
    pending += read;
    platform::DecodedKeys decoded =
        platform::DecodeKeys(pending, read.empty(), {platform::HighBytes::Utf8, inString});
    keys += Shown(decoded.keys);
    pending.erase(0, decoded.used);
    inString = decoded.inString;
  }
  if (!pending.empty()) keys.append("[left: ").append(pending).append("]");
  return keys;
}

TEST(KeyDecoder, AStringTooLongToWaitForIsDroppedUpToItsEnd) {
  // Longer than any reply worth waiting for: given up, but not typed.
  const std::string osc = std::string("\x1b]").append(300, 'x'), longer(300, 'y');
  const std::string a = "a", bel = "\x07", st = "\x1b\\";
  const struct {
    const char* what;
    std::vector<std::string> reads;
    std::string keys;
  } cases[] = {
      {"ended by BEL", {a + osc + bel + "b"}, "ab"},
      {"ended by ST", {a + osc + st + "b"}, "ab"},
      {"ended by BEL reads later", {a + osc, longer, bel + "b"}, "ab"},
      {"ST split between reads", {a + osc, "\x1b", "\\b"}, "ab"},
      {"cut short by a key", {a + osc, "\x1b[Ab"}, "a<72>b"},
      {"a DCS", {std::string("\x1bP").append(longer), bel + "b"}, "b"},
      {"cut off by a pause", {a + osc, kPause, "b"}, "ab"},
      {"an ESC, then a pause", {a + osc + "\x1b", kPause, "b"}, "ab"},
  };
  for (const auto& test : cases) EXPECT_EQ(Arrived(test.reads), test.keys) << test.what;
}

TEST(KeyDecoder, AltCombinationsAndTheEscKey) {
  ExpectDecoded(
      {
          {"Alt+letters and digits",
           "\x1b"
           "a\x1bQ\x1b"
           "1\x1b=",
           "<30><16><120><131>"},
          {"Esc before a key that has no Alt form", "\x1b!\x1b\x01", "\x1b!\x1b\x01"},
          // Not Esc (which clears the answer) and then the key.
          {"Alt+Backspace both ways, Alt+Enter with CR and LF, Alt+Tab",
           "\x1b\x7f\x1b\x08\x1b\r\x1b\n\x1b\t", "<14><14><28><28><165>"},
          {"Esc Esc", "\x1b\x1b[A", "\x1b<72>"},
      },
      false);
}

TEST(KeyDecoder, AnUnfinishedKeyWaitsForItsRestThenTimesOut) {
  const struct {
    std::string bytes;
    size_t used;       // before the wait is over
    std::string keys;  // after it
  } cases[] = {
      {"\x1b", 0, "\x1b"},                             // the Esc key itself
      {"a\x1b", 1, "a\x1b"},   {"\x1b[", 0, "\x1b["},  // Esc, then '['
      {"\x1bO", 0, "<24>"},                            // Alt+O
      {"\x1bP", 0, "<25>"},                            // Alt+P, not a DCS
      {"\x1b[1;5", 0, ""},                             // a cut-off sequence is dropped
      {"\x1b]0;title", 0, ""},                         // an OSC that never ends
      {"\x1b[M !", 0, ""},                             // a cut-off mouse report
      {"x\xc3", 1, "x"},                               // half a UTF-8 character
  };
  for (const auto& test : cases) {
    platform::DecodedKeys waiting = platform::DecodeKeys(test.bytes, false);
    EXPECT_EQ(waiting.used, test.used) << test.bytes;
    platform::DecodedKeys given = platform::DecodeKeys(test.bytes, true);
    EXPECT_EQ(Shown(given.keys), test.keys) << test.bytes;
    EXPECT_EQ(given.used, test.bytes.size()) << test.bytes;
  }
}

TEST(KeyDecoder, CharactersBecomeCodePage437) {
  ExpectDecoded(
      {
          {"Enter, Ctrl-J, both Backspaces", "\r\n\x7f\x08", "\r\r\x08\x08"},
          {"control keys reach the line editor", "\x01\x04\x06\x13", "\x01\x04\x06\x13"},
          {"UTF-8 letters and a block", "\xc3\xa9\xe2\x96\x88", "\x82\xdb"},
          {"no code page 437 form, a C1 control, stray bytes", "\xe2\x82\xac\xc2\x9b\xff\x80", ""},
          {"Ctrl-Space", std::string(1, '\0'), "<3>"},
      },
      false);
  ExpectDecoded(
      {
          {"shortest forms only: an overlong é of three and of four bytes, an overlong i, a "
           "surrogate",
           "\xe0\x83\xa9\xf0\x80\x83\xa9\xc1\xa9\xed\xa0\x80z", "z"},
          {"☺ is no Ctrl-A, ⌂ no Delete", "\xe2\x98\xba\xe2\x8c\x82", ""},
      },
      false);
  EXPECT_EQ(Shown(platform::DecodeKeys("a\xe9", false, {platform::HighBytes::Ignored}).keys), "a");
  // A board client's bytes are the code page's characters already.
  EXPECT_EQ(
      Shown(platform::DecodeKeys("\x82\xe1\x9b\xc3\xa9", false, {platform::HighBytes::Cp437}).keys),
      "\x82\xe1\x9b\xc3\xa9");
}

}  // namespace

namespace {

// A device asks for no more keys than its keyboard buffer has room for; the
// bytes of the rest stay unused, a sequence among them whole.
TEST(KeyDecoder, StopsAfterTheKeysThereIsRoomFor) {
  const std::string bytes = "ab\x1b[A\x1b[1;5Dc";
  const struct {
    size_t most;
    const char* keys;
    size_t used;
  } cases[] = {
      {0, "", 0}, {1, "a", 1}, {3, "ab<72>", 5}, {4, "ab<72><115>", 11}, {9, "ab<72><115>c", 12}};
  for (const auto& test : cases) {
    const platform::DecodedKeys decoded =
        platform::DecodeKeys(bytes, false, {platform::HighBytes::Utf8, false, test.most});
    EXPECT_EQ(Shown(decoded.keys), test.keys) << test.most;
    EXPECT_EQ(decoded.used, test.used) << test.most;
  }
}

}  // namespace
