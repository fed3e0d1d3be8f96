// What the caller's bytes mean, batch by batch: telnet's commands taken out
// and answered, the window's size as the client tells it, the answers to the
// door's probes, and the keys, an escape sequence held until it is whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/door/door_caller.h"
#include "devices/door/door_encoding.h"
#include "devices/door/door_input.h"
#include "devices/door/door_telnet.h"

namespace platform {

// What one batch of the caller's bytes brought.
struct CallerBatch {
  std::string reply;  // telnet's answers, for the line
  // The window's rows, where telnet told a new size and they are known.
  std::optional<int> rows;
  // The window was resized during the call (the first size the client tells
  // is no resize).
  bool resized = false;
  // The window's size from telnet, where it knows both and neither is 0.
  std::optional<ScreenSize> size;
  // Telnet put text of its own on the client's screen.
  bool touched = false;
  std::vector<ClientKey> keys;
  bool typed = false;  // the caller typed anything (telnet's commands are not typing)
  // Answers to the door's questions during the call of how far behind the
  // caller's screen is.
  int answers = 0;
  size_t used = 0;  // the bytes taken; the rest is for the next batch
  // The caller's terminal turned out to take UTF-8 (the probe's answer came
  // late, or the caller typed UTF-8): the screen goes in UTF-8 from now on.
  bool nowUtf8 = false;
};

// The questions the door asks the caller's terminal, each answered by a
// cursor position report, in the order asked.
enum class Question { Encoding, Size, Echo };

// The row the encoding probe is written on. A key's report (Shift+F3 as
// ESC [ 1 ; 2 R, Ctrl+F3 as ESC [ 1 ; 5 R) is always on row 1: a late answer
// on the probe's row is no key.
inline constexpr int kProbeRow = 2;

class DoorReading {
 public:
  explicit DoorReading(bool telnet) : telnet_(telnet) {}

  // The bytes of one read, at now (ms on the door's clock), as far as they
  // make mostKeys keys at most (each data byte makes one at most); how many
  // it took is in batch.used.
  CallerBatch Take(std::string_view bytes, long now, size_t mostKeys = SIZE_MAX);
  // A telnet subnegotiation has begun and not ended: what comes is the
  // client's, not keys, and may be read however full the keyboard is.
  bool InSubnegotiation() const { return telnet_ && session_.InSubnegotiation(); }

  // The caller's terminal, as the probe found it: a UTF-8 caller's
  // characters become code page 437 bytes from then on. mayLearn: the probe
  // got no answer, and the answer coming late, or UTF-8 the caller types
  // (Utf8EvidenceOf), may still make it UTF-8.
  void SetEncoding(CallerEncoding encoding, bool mayLearn = false) {
    encoding_ = encoding;
    decoder_.SetHighBytes(encoding == CallerEncoding::Utf8 ? HighBytes::Utf8 : HighBytes::Cp437);
    mayLearnUtf8_ = mayLearn && encoding == CallerEncoding::Cp437;
  }

  // A question went to the caller's terminal at now. It stays open until its
  // answer comes, however late (a slow line's buffers may hold the answer
  // longer than the door waits for it): the latest 16 questions, the
  // probe's for kProbeOpenMs.
  void Asked(Question question, long now);
  // The door has stopped waiting for the probe's answers: from now on one
  // is taken only on the row its question puts the cursor on.
  void ProbeWaitOver() { probeLate_ = true; }
  static constexpr long kProbeOpenMs = 5000;
  // Probe questions are not answered yet.
  bool AwaitingProbe() const;
  // The answers to the probe's questions, where they came.
  std::optional<int> EncodingAnswer() const { return encodingAnswer_; }
  std::optional<CursorReport> SizeAnswer() const { return sizeAnswer_; }
  // How a caller's terminal was found to take UTF-8 after the probe's wait:
  // "typed", "answered late" (empty: it was not).
  std::string_view LearnedBy() const { return learnedBy_; }

  // The telnet greeting, and whether the client has answered the request for
  // its window size.
  std::string Greeting() { return session_.Greeting(); }
  bool SizeAnswered() const { return session_.SizeAnswered(); }
  // The window's size as NAWS last told it, where both are known.
  std::optional<ScreenSize> TelnetSize() const;

  // The decoder holds bytes that may start a sequence, since when (ms).
  bool Holding() const { return decoder_.Holding(); }
  long HeldSince() const { return heldSince_; }
  // The held bytes, as keys: the rest of the sequence will not come now.
  std::vector<ClientKey> TakeHeldBytes();

  // When a subnegotiation the client left open is given up, a pause after
  // the last of it came (0: none open).
  long SubnegotiationEnd() const;
  // Gives up a subnegotiation that has paused too long.
  void TakeTimers(long now);

 private:
  // Whether report answers a question still open (the first it can be the
  // answer to), taken into batch; false: it is a key.
  bool Answer(const CursorReport& report, CallerBatch& batch);
  bool Fits(Question question, const CursorReport& report) const;
  void CloseOldQuestions(long now);
  // The taken data bytes cut one UTF-8 character short of its end by
  // mostKeys, and the rest of it is in bytes at used: the whole of it is
  // judged (the cut is the door's, no sign of the caller's terminal), and
  // taken where it makes the read UTF-8.
  void TakeWholeCharacter(std::string_view bytes, std::string& data, CallerBatch& batch);

  bool telnet_;
  TelnetSession session_;
  ClientKeyDecoder decoder_;
  CallerEncoding encoding_ = CallerEncoding::Cp437;
  struct Open {
    Question question;
    long askedAt;
  };
  std::vector<Open> asked_;  // the questions not answered yet, oldest first
  bool probeLate_ = false;
  std::optional<int> encodingAnswer_;
  std::optional<CursorReport> sizeAnswer_;
  bool mayLearnUtf8_ = false;
  std::string_view learnedBy_;
  long heldSince_ = 0;  // when the decoder began holding a possible sequence
  // An open telnet subnegotiation: since when, when the last of it came, and
  // how many bytes it has had.
  bool subOpen_ = false;
  long subSince_ = 0, subLast_ = 0;
  size_t subBytes_ = 0;
};

}  // namespace platform
