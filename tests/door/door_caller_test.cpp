// What the door finds out about a caller before the first screen, over a
// socketpair or a pty on the door's clock: the encoding (a UTF-8 answer, a
// code page 437 one, none), the screen's size from each source, a refusal
// for a small screen; the UTF-8 caller's bytes both ways; and the notices
// before a cut for time.
#include "devices/door/door_caller.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "devices/door/door_device.h"
#include "devices/door/door_encoding.h"
#include "devices/door/door_reading.h"
#include "door/door_call.h"
#include "pc/pc_keys.h"
#include "pc/text_memory.h"
#include "posix/virtual_clock.h"

namespace {

using platform::CallerEncoding;
using platform::CursorReport;
using platform::DoorDevice;
using platform::EncodingChoice;
using platform::PcKey;
using platform::ScreenSize;

constexpr long kMinute = 60000;
constexpr char kIdle[] = "No key for a while: the call ends in a minute unless you type.";

// Keys as DOS hands them out: a character as itself, an extended key as its
// scan code in angle brackets.
std::string Shown(const std::vector<platform::ClientKey>& keys) {
  std::string shown;
  for (const platform::ClientKey& key : keys) {
    shown += key.key.ascii != 0 ? std::string(1, static_cast<char>(key.key.ascii))
                                : "<" + std::to_string(key.key.scan) + ">";
  }
  return shown;
}

TEST(DoorEncoding, AUtf8CallersTextIsThePcsCharacters) {
  const struct {
    const char* what;
    std::vector<std::string> reads;
    std::string expected;
  } cases[] = {
      {"ASCII and a sequence", {"ab\x1b[A\r"}, "ab<72>\r"},
      {"é", {"\xC3\xA9"}, "\x82"},
      {"ß", {"\xC3\x9F"}, "\xE1"},
      {"Å", {"\xC3\x85"}, "\x8F"},
      {"▒ of three bytes", {"\xE2\x96\x92"}, "\xB1"},
      {"€, which the code page lacks, between letters",
       {"a\xE2\x82\xAC"
        "b"},
       "ab"},
      {"an emoji of four bytes", {"\xF0\x9F\x98\x80x"}, "x"},
      {"☺ is no Ctrl-A, ⌂ no Delete", {"\xE2\x98\xBA\xE2\x8C\x82"}, ""},
      {"é split between reads", {"x\xC3", "\xA9y"}, "x\x82y"},
      {"▒ split twice", {"\xE2", "\x96", "\x92"}, "\xB1"},
      {"a sequence broken off by a letter",
       {"\xC3"
        "A\xA9"},
       "A"},
      // C1 A9 would be an i; é is E0 83 A9 in three bytes, F0 80 83 A9 in four.
      {"overlong forms and stray continuations",
       {"\xC1\xA9\xE0\x83\xA9\xF0\x80\x83\xA9\x80\xBF"
        "z"},
       "z"},
      {"bytes no UTF-8 has",
       {"\xFF\xFE"
        "q"},
       "q"},
  };
  for (const auto& test : cases) {
    platform::ClientKeyDecoder decoder;
    decoder.SetHighBytes(platform::HighBytes::Utf8);
    std::vector<platform::ClientKey> keys;
    for (const std::string& read : test.reads) decoder.Feed(read, keys);
    decoder.Flush(keys);
    EXPECT_EQ(Shown(keys), test.expected) << test.what;
  }
}

TEST(DoorEncoding, TheScreenGoesToAUtf8CallerAsTheCodePagesGlyphs) {
  // What the ANSI writer sends: controls, a picture of a control byte, the
  // code page's upper half and the house.
  EXPECT_EQ(platform::Utf8ForCaller("\x1b[0;1;34m\xDB\xB0\x82\x1E\x7F\r\nA \x01"),
            "\x1b[0;1;34m█░é▲⌂\r\nA ☺");
  EXPECT_EQ(platform::EncodingOfProbe(2), CallerEncoding::Utf8);
  for (std::optional<int> column :
       {std::optional<int>(3), std::optional<int>(1), std::optional<int>()}) {
    EXPECT_EQ(platform::EncodingOfProbe(column), CallerEncoding::Cp437);
  }
}

TEST(DoorCaller, TheProbesAnswersAreFoundAlsoWhenSplit) {
  platform::DoorReading reading(false);
  reading.Asked(platform::Question::Encoding, 0);
  reading.Asked(platform::Question::Size, 0);
  EXPECT_TRUE(reading.AwaitingProbe());
  std::vector<platform::ClientKey> keys;
  for (const char* read : {"a\x1b[1;2Rb\x1b[", "30;10", "0R\x1b[5~"}) {
    const platform::CallerBatch batch = reading.Take(read, 0);
    keys.insert(keys.end(), batch.keys.begin(), batch.keys.end());
  }
  EXPECT_EQ(reading.EncodingAnswer(), 2);
  EXPECT_EQ(reading.SizeAnswer(), (CursorReport{30, 100}));
  EXPECT_FALSE(reading.AwaitingProbe());
  EXPECT_EQ(Shown(keys), "ab<73>");
}

// After the probe's wait a report off the probe's row is no answer to it:
// the key with its bytes, in its place among the others.
TEST(DoorCaller, AReportNoOpenQuestionTakesIsTheKeyInItsPlace) {
  platform::DoorReading reading(false);
  reading.Asked(platform::Question::Encoding, 0);
  reading.ProbeWaitOver();
  const platform::CallerBatch batch = reading.Take("a\x1b[1;2Rb\x1b[2;2Rc", 100);
  EXPECT_EQ(Shown(batch.keys), "a<86>bc");
  EXPECT_EQ(reading.EncodingAnswer(), 2);
}

// During the call an answer to the door's question how far behind the
// screen is comes among typed keys: counted, no key, and no typing that
// would keep an idle caller on; a report nobody asked for is a key.
TEST(DoorCaller, AnswersDuringTheCallAreCountedAndAreNoTyping) {
  const struct {
    const char* bytes;
    int answers;
    size_t keys;
    bool typed;
  } cases[] = {
      {"\x1b[1;2R", 1, 0, false},
      {"a\x1b[1;2Rb\x1b[24;80R", 2, 2, true},
      {"\x1b[A", 0, 1, true},
      {"\x1b[1;2", 0, 0, true},                     // no R: held, as a key would be
      {"\x1b[1;2R\x1b[1;2R\x1b[1;2R", 2, 1, true},  // a third is Shift+F3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    platform::DoorReading reading(false);
    reading.Asked(platform::Question::Echo, 0);
    reading.Asked(platform::Question::Echo, 0);
    const platform::CallerBatch batch = reading.Take(c.bytes, 0);
    EXPECT_EQ(batch.answers, c.answers);
    EXPECT_EQ(batch.keys.size(), c.keys);
    EXPECT_EQ(batch.typed, c.typed);
  }
}

TEST(DoorCaller, TheScreensSizeFromTheFirstSourceThatKnows) {
  using platform::SizeSources;
  const ScreenSize telnet{30, 100, "telnet"}, terminal{50, 132, "terminal"};
  const struct {
    const char* what;
    SizeSources sources;
    ScreenSize expected;
  } cases[] = {
      {"none", {}, {24, 80, "assumed"}},
      {"NAWS before all", {telnet, terminal, CursorReport{40, 90}, 25}, telnet},
      {"a NAWS of zero is none", {ScreenSize{0, 0}, terminal, {}, 25}, terminal},
      {"the terminal before the probe", {{}, terminal, CursorReport{40, 90}, 25}, terminal},
      // DOOR.SYS's usual page length, a caller whose 80 x 25 answers the probe.
      {"the probe before the page length", {{}, {}, CursorReport{25, 80}, 23}, {25, 80, "probe"}},
      {"the probe", {{}, {}, CursorReport{40, 90}, {}}, {40, 90, "probe"}},
      {"the page length where the probe got no answer", {{}, {}, {}, 25}, {25, 80, "drop file"}},
      {"or a 1 x 1 one", {{}, {}, CursorReport{1, 1}, 25}, {25, 80, "drop file"}},
      {"a 1 x 1 answer is none", {{}, {}, CursorReport{1, 1}, {}}, {24, 80, "assumed"}},
      {"nor under 10 one way", {{}, {}, CursorReport{40, 9}, {}}, {24, 80, "assumed"}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(platform::ChooseScreenSize(test.sources), test.expected) << test.what;
  }
  for (const auto& [size, fits] : {std::pair{ScreenSize{24, 80}, true},
                                   {ScreenSize{25, 132}, true},
                                   {ScreenSize{23, 80}, false},
                                   {ScreenSize{50, 79}, false}}) {
    EXPECT_EQ(platform::FitsQuestionnaire(size), fits) << size.columns << " x " << size.rows;
  }
  EXPECT_EQ(platform::TooSmallLine({20, 60}),
            "The questionnaire needs 80 x 24; this screen is 60 x 20.");
}

// A caller at the other end of a socketpair, on the door's clock: what the
// door sends is collected as it comes.
class DoorCallerSession : public DoorCall {
 protected:
  void SetUp() override {
    DoorCall::SetUp();
    ReadAlong();
  }
  // The last call's door gone, and what it sent forgotten.
  void Restart() {
    device_.reset();
    Read();
    Forget();
  }
};

constexpr char kEncodingProbe[] = "\x1b[2H\xC3\xA9\x1b[6n\r\x1b[K";
constexpr char kSizeProbe[] = "\x1b[255;255H\x1b[6n\x1b[H";

TEST_F(DoorCallerSession, TheEncodingProbesThreeOutcomes) {
  // The logo's block and an é on the PC's screen.
  platform::CharacterAt(0, 0) = 0xDB;
  platform::AttributeAt(0, 0) = 0x07;
  platform::CharacterAt(1, 0) = 0x82;
  platform::AttributeAt(1, 0) = 0x07;
  const struct {
    const char* what;
    const char* answer;  // nullptr: none
    CallerEncoding expected;
    long long decidedAt;
    const char* screen;  // how the two cells go
  } cases[] = {
      {"UTF-8", "\x1b[2;2R", CallerEncoding::Utf8, 20, "█é"},
      {"code page 437", "\x1b[2;3R", CallerEncoding::Cp437, 20, "\xDB\x82"},
      {"no answer", nullptr, CallerEncoding::Cp437, 1000, "\xDB\x82"},
  };
  for (const auto& test : cases) {
    Restart();
    connection_.encoding = EncodingChoice::Auto;
    const long long start = clock_.NowMs();
    if (test.answer) TypeAt(start + 20, test.answer);
    DoorDevice& door = Start();
    EXPECT_EQ(door.Encoding(), test.expected) << test.what;
    EXPECT_EQ(clock_.NowMs() - start, test.decidedAt) << test.what;
    EXPECT_EQ(Sent(), kEncodingProbe) << test.what;
    door.Present();
    const std::string screen = Sent().substr(std::strlen(kEncodingProbe));
    EXPECT_EQ(screen.find("\x1b[0m\x1b[2J"), 0u) << test.what << ": the probe's line is gone";
    EXPECT_NE(screen.find(test.screen), std::string::npos) << test.what;
    EXPECT_EQ(door.PollKey(), std::nullopt) << test.what << ": the answer is no key";
  }
}

TEST_F(DoorCallerSession, AKeyBeforeTheAnswerIsKeptAndALateAnswerIsNoKey) {
  connection_.encoding = EncodingChoice::Auto;
  connection_.askSize = true;
  TypeAt(10, "x");
  TypeAt(30, "\x1b[2;2R\x1b[30;100R");
  DoorDevice& door = Start();
  EXPECT_EQ(Sent(), std::string(kEncodingProbe) + kSizeProbe);
  EXPECT_EQ(door.Encoding(), CallerEncoding::Utf8);
  EXPECT_EQ(door.Size(), (ScreenSize{30, 100, "probe"}));
  EXPECT_EQ(door.WaitKey(), (PcKey{'x', 0}));
  // A client slower than the probe's wait: its answers come among the keys.
  device_.reset();
  TypeAt(2500,
         "\x1b[2;3R\x1b["
         "40;132R");
  TypeAt(2600, "\xC3\xA9");
  DoorDevice& slow = Start();
  EXPECT_EQ(slow.Encoding(), CallerEncoding::Cp437);
  EXPECT_EQ(slow.Size(), (ScreenSize{24, 80, "assumed"}));
  EXPECT_EQ(slow.WaitKey(), (PcKey{0xC3, 0}));
  EXPECT_EQ(clock_.NowMs(), 2600);
}

TEST(DoorEncoding, WhatOneReadSaysOfATerminalThatAnsweredNothing) {
  using platform::Utf8Evidence;
  const struct {
    const char* what;
    const char* read;
    Utf8Evidence evidence;
  } cases[] = {
      {"é as one key sends it", "\xC3\xA9", Utf8Evidence::ForUtf8},
      {"a word with ß and ▒",
       "Stra\xC3\x9F"
       "e \xE2\x96\x92",
       Utf8Evidence::ForUtf8},
      {"ASCII says nothing", "Nomad\r", Utf8Evidence::None},
      // A board client's ├ and ⌐ come as two keys, two reads.
      {"├ alone", "\xC3", Utf8Evidence::None},
      {"⌐ alone", "\xA9", Utf8Evidence::Against},
      {"code page 437's é",
       "Ren\x82"
       "e",
       Utf8Evidence::Against},
      {"UTF-8 with a code page 437 byte", "\xC3\xA9\x82", Utf8Evidence::Against},
      {"an overlong é", "\xE0\x83\xA9", Utf8Evidence::Against},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(platform::Utf8EvidenceOf(test.read), test.evidence) << test.what;
  }
}

TEST_F(DoorCallerSession, ATerminalThatAnswersNothingIsUtf8ByWhatItTypes) {
  platform::CharacterAt(0, 0) = 0xDB;
  platform::AttributeAt(0, 0) = 0x07;
  connection_.encoding = EncodingChoice::Auto;
  TypeAt(1500,
         "Ren\xC3\xA9"
         "e\r");
  DoorDevice& door = Start();
  EXPECT_EQ(door.Encoding(), CallerEncoding::Cp437);
  door.Present();
  EXPECT_NE(Sent().find("\xDB"), std::string::npos);
  Forget();
  std::string typed;
  for (int key = 0; key < 5; ++key) typed += static_cast<char>(door.WaitKey().value().ascii);
  EXPECT_EQ(typed,
            "Ren\x82"
            "e");
  EXPECT_EQ(door.Encoding(), CallerEncoding::Utf8);
  // The screen again, whole, in UTF-8.
  door.Present();
  EXPECT_EQ(Sent().find("\x1b[0m\x1b[2J"), 0u) << Sent();
  EXPECT_NE(Sent().find("█"), std::string::npos) << Sent();
}

TEST_F(DoorCallerSession, ACodePage437CallerStaysSoWhateverItTypesAfter) {
  const struct {
    const char* what;
    const char* answer;  // to the probe, at 10 ms; nullptr: none
    const char* first;   // typed at 1500
  } cases[] = {
      {"the probe answered code page 437", "\x1b[2;3R", "x"},
      {"no answer, and code page 437's é typed first", nullptr, "\x82"},
      {"a late answer, code page 437", nullptr, "\x1b[2;3R"},
  };
  for (const auto& test : cases) {
    Restart();
    connection_.encoding = EncodingChoice::Auto;
    if (test.answer) TypeAt(clock_.NowMs() + 10, test.answer);
    TypeAt(clock_.NowMs() + 1500, test.first);
    TypeAt(clock_.NowMs() + 1600, "\xC3\xA9");
    DoorDevice& door = Start();
    door.Present();
    std::vector<uint8_t> keys;
    while (keys.size() < 2 || keys.back() != 0xA9) keys.push_back(door.WaitKey().value().ascii);
    EXPECT_EQ(door.Encoding(), CallerEncoding::Cp437) << test.what;
    EXPECT_EQ(keys[keys.size() - 2], 0xC3) << test.what;
  }
}

TEST_F(DoorCallerSession, APositionReportIsAnAnswerOnlyWhileAQuestionIsOpen) {
  // The size asked, answered late, after the caller's Ctrl+Up; then a
  // report no question is open for: Shift+F3.
  connection_.askSize = true;
  TypeAt(1500, "\x1b[1;5A\x1b[30;100R");
  TypeAt(1600, "\x1b[1;2R");
  DoorDevice& door = Start();
  EXPECT_EQ(door.Size(), (ScreenSize{24, 80, "assumed"}));
  EXPECT_EQ(door.WaitKey(), (PcKey{0, platform::keys::kCtrlUp}));
  EXPECT_EQ(door.WaitKey(), (PcKey{0, platform::keys::kShiftF1 + 2}));
  EXPECT_EQ(clock_.NowMs(), 1600);
}

// After the probe's wait, its answer is taken only on its row, and for five
// seconds: a key's report on row 1 (Shift+F3, Ctrl+F3) is the key and
// settles nothing, and the é typed after it still tells UTF-8.
TEST_F(DoorCallerSession, ALateProbeAnswerIsOnTheProbesRowAndAKeysReportIsTheKey) {
  const struct {
    const char* what;
    const char* bytes;
    long long at;
    const char* keys;  // with the é typed 100 ms later
    CallerEncoding encoding;
  } cases[] = {
      {"Shift+F3", "\x1b[1;2R", 1500, "<86>\x82", CallerEncoding::Utf8},
      {"Ctrl+F3", "\x1b[1;5R", 1500, "<96>\x82", CallerEncoding::Utf8},
      {"the late answer, code page 437", "\x1b[2;3R", 1500, "\xC3\xA9", CallerEncoding::Cp437},
      {"an answer after the question closed", "\x1b[2;3R", 6500, "\x82", CallerEncoding::Utf8},
  };
  for (const auto& test : cases) {
    Restart();
    connection_.encoding = EncodingChoice::Auto;
    const long long start = clock_.NowMs();
    TypeAt(start + test.at, test.bytes);
    TypeAt(start + test.at + 100, "\xC3\xA9");
    DoorDevice& door = Start();
    std::vector<platform::ClientKey> keys;
    while (keys.empty() || (keys.back().key.ascii != 0x82 && keys.back().key.ascii != 0xA9)) {
      const auto key = door.WaitKey();
      if (!key) break;
      keys.push_back({*key});
    }
    EXPECT_EQ(Shown(keys), test.keys) << test.what;
    EXPECT_EQ(door.Encoding(), test.encoding) << test.what;
  }
}

// A read that the keyboard's room cuts inside é: the door's own cut says
// nothing against UTF-8, and the whole é is one key.
TEST_F(DoorCallerSession, ACharacterTheRoomCutsIsJudgedWhole) {
  for (const bool telnet : {false, true}) {
    Restart();
    connection_.encoding = EncodingChoice::Auto;
    connection_.telnet = telnet;
    // Fourteen keys and é: room for fifteen keys is fifteen bytes.
    TypeAt(clock_.NowMs() + 1800, std::string(14, 'a') + "\xC3\xA9");
    DoorDevice& door = Start();
    door.Sleep(1000);  // past the probe's wait (and telnet's before it)
    std::vector<platform::ClientKey> keys;
    while (const auto key = door.PollKey()) keys.push_back({*key});
    EXPECT_EQ(Shown(keys), std::string(14, 'a') + "\x82") << telnet;
    EXPECT_EQ(door.Encoding(), CallerEncoding::Utf8) << telnet;
  }
}

TEST_F(DoorCallerSession, AUtf8CallersEIsThePcsE) {
  connection_.encoding = EncodingChoice::Utf8;
  TypeAt(10, "\xC3");
  TypeAt(20,
         "\xA9\xE2\x82\xAC"
         "a");
  DoorDevice& door = Start();
  EXPECT_EQ(Sent(), "") << "no probe where the encoding is given";
  EXPECT_EQ(door.WaitKey(), (PcKey{0x82, 0}));
  EXPECT_EQ(door.WaitKey(), (PcKey{'a', 0}));
}

TEST_F(DoorCallerSession, TheSizeIsAskedWhereNeitherTelnetNorTheTerminalKnows) {
  connection_.askSize = true;
  const struct {
    const char* what;
    std::optional<int> pageLength;
    const char* answer;
    ScreenSize expected;
  } cases[] = {
      {"the probe's answer before the page length", 23, "\x1b[25;80R", {25, 80, "probe"}},
      {"the page length, no answer", 25, nullptr, {25, 80, "drop file"}},
      {"the probe's answer", std::nullopt, "\x1b[50;132R", {50, 132, "probe"}},
      {"a 1 x 1 answer", std::nullopt, "\x1b[1;1R", {24, 80, "assumed"}},
      {"a small client", std::nullopt, "\x1b[20;60R", {20, 60, "probe"}},
  };
  for (const auto& test : cases) {
    Restart();
    connection_.pageLength = test.pageLength;
    if (test.answer) TypeAt(clock_.NowMs() + 5, test.answer);
    DoorDevice& door = Start();
    EXPECT_EQ(door.Size(), test.expected) << test.what;
    EXPECT_EQ(Sent(), kSizeProbe) << test.what;
  }
}

TEST_F(DoorCallerSession, APseudoTerminalsOwnSizeComesBeforeTheDropFile) {
  int master = -1;
  int slave = -1;
  ASSERT_NO_FATAL_FAILURE(OpenRawPty(master, slave));
  winsize window{};
  window.ws_row = 40;
  window.ws_col = 100;
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &window), 0);
  connection_.input = connection_.output = slave;
  connection_.askSize = true;
  connection_.pageLength = 25;
  EXPECT_EQ(Start().Size(), (ScreenSize{40, 100, "terminal"}));
  device_.reset();
  close(slave);
  close(master);
}

TEST_F(DoorCallerSession, NoticesBeforeTheCutLeaveTheAnswerAsTyped) {
  connection_.idleMilliseconds = 5 * kMinute;
  connection_.sessionMilliseconds = 6 * kMinute;
  const char kFiveLeft[] = "5 minutes of your time on the board are left.";
  // "ab" before the notice, "c" while it shows, "d" after it went.
  TypeAt(100, "ab");
  TypeAt(kMinute + 1000, "c");
  TypeAt(kMinute + 9000, "d");
  DoorDevice& door = Start();
  door.Present();
  std::string typed;
  auto type = [&] {
    auto got = door.WaitKey();
    ASSERT_TRUE(got);
    typed += static_cast<char>(got->ascii);
  };
  type(), type(), type();
  EXPECT_EQ(SentAt(kFiveLeft), kMinute);
  // Put back at the key ("c"), whole, and only then: no second drawing at 5 s.
  std::string all = Sent();
  const size_t notice = all.find(kFiveLeft);
  ASSERT_NE(notice, std::string::npos);
  EXPECT_NE(all.find("\x1b[2J", notice), std::string::npos);
  type();
  EXPECT_EQ(typed, "abcd");
  all = Sent();
  EXPECT_EQ(all.find("\x1b[2J", all.find("\x1b[2J", notice) + 1), std::string::npos);
  // The board's time ends at 6:00, its notices on the way, and the idle
  // notice at 1:09 + 4:00, a minute before the idle cut that never comes.
  EXPECT_EQ(door.WaitKey(), std::nullopt);
  EXPECT_EQ(clock_.NowMs(), 6 * kMinute);
  EXPECT_EQ(SentAt("3 minutes of your time"), 3 * kMinute);
  EXPECT_EQ(SentAt("1 minute of your time"), 5 * kMinute);
  EXPECT_EQ(SentAt(kIdle), 5 * kMinute + 9000);
}

TEST_F(DoorCallerSession, TheIdleNoticeComesAMinuteBeforeTheCutAndAKeyStartsTheTimeAgain) {
  connection_.idleMilliseconds = 5 * kMinute;
  TypeAt(4 * kMinute + 30000, "z");
  DoorDevice& door = Start();
  door.Present();
  EXPECT_EQ(door.WaitKey(), (PcKey{'z', 0}));
  EXPECT_EQ(SentAt(kIdle), 4 * kMinute);
  Forget();
  EXPECT_EQ(door.WaitKey(), std::nullopt);
  EXPECT_EQ(clock_.NowMs(), 9 * kMinute + 30000);
  EXPECT_EQ(SentAt(kIdle), 8 * kMinute + 30000);
  // The screen came back after a few seconds without a key.
  EXPECT_EQ(SentAt("\x1b[2J"), 8 * kMinute + 35000);
}

TEST_F(DoorCallerSession, TheMenusGlowShowsTheNoticeAndKeepsItItsTime) {
  connection_.idleMilliseconds = 5 * kMinute;
  DoorDevice& door = Start();
  door.Present();
  // The glow: a frame, a pause, a look for a key; the frames change the
  // screen (the highlighted option in its next colour).
  for (int frame = 0; clock_.NowMs() < 4 * kMinute + 20000; ++frame) {
    platform::AttributeAt(0, 0) = static_cast<uint8_t>(frame % 2 ? 0x07 : 0x0F);
    door.Present();
    door.Sleep(60);
    ASSERT_EQ(door.PollKey(), std::nullopt);
  }
  EXPECT_EQ(SentAt(kIdle), 4 * kMinute);
  // Drawn again whole once its 5 seconds are over, and not before.
  const std::string all = Sent();
  const size_t notice = all.find(kIdle);
  ASSERT_NE(notice, std::string::npos);
  size_t afresh = all.find("\x1b[2J", notice);
  ASSERT_NE(afresh, std::string::npos);
  EXPECT_GE(SentAt(all.substr(0, afresh + 4)), 4 * kMinute + 5000);
  EXPECT_LT(SentAt(all.substr(0, afresh + 4)), 4 * kMinute + 5000 + 60);
}

}  // namespace
