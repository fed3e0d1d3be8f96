// How a device whose output crosses a slow line keeps pace with it: a frame
// is built only when the line has taken the last one, so what the user sees
// is at most about one frame behind the text memory, however slowly the far
// end reads. A frame held back is not lost: the next one is built from the
// text memory as it is then, the latest screen, and carries every change
// since. The shimmer may look slower on a slow line; the keys do not, since
// no queue of old frames stands before the frame that answers a key.
//
// Two measures, together: the bytes still queued on the line (what the
// device can ask the kernel), and, where the line's rate is known, a budget
// of bytes per second, which also keeps the far end's own buffers from
// filling. The budget may run into debt by one frame; the next waits for it.
// Where nobody tells the rate, LineGauge learns it from the line itself. And
// where buffers the device cannot see stand between (a relay), ScreenEcho
// measures how far behind the far end's screen is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace platform {

class OutputPacer {
 public:
  // bytesPerSecond: what the line carries (0: no budget, the queue alone).
  explicit OutputPacer(long bytesPerSecond = 0) : rate_(bytesPerSecond) {}

  // Whether a frame may be built now. queued: the bytes sent and not yet
  // taken by the line; answersKey: the frame would show what a key did,
  // which may spend the budget's reserve that the shimmer leaves alone.
  bool MaySend(long queued, long long nowMs, bool answersKey) {
    Refill(nowMs);
    if (queued > OneFrame()) return false;
    if (rate_ <= 0) return true;
    // A learned rate may be lower than the line's: it slows the shimmer,
    // never a key.
    if (answersKey) return learned_ || credit_ >= 0;
    return credit_ >= Reserve();
  }

  // How long until the budget allows a frame (0: now, or no budget); the
  // queue's draining the device must watch for itself.
  long long WaitMs(long long nowMs, bool answersKey) {
    Refill(nowMs);
    if (rate_ <= 0 || (answersKey && learned_)) return 0;
    const long long need = static_cast<long long>(answersKey ? 0 : Reserve()) - credit_;
    return need <= 0 ? 0 : (need * 1000 + rate_ - 1) / rate_;
  }

  // The line's rate, learned where nobody told it (bytes a second), and what
  // the far end held then, a debt the shimmer waits for (the far end's one
  // buffer: a debt still owed is not owed twice). Only a rate lower than the
  // one in use is taken.
  void Learn(long bytesPerSecond, long farEndHolds, long long nowMs) {
    if (bytesPerSecond <= 0 || (rate_ > 0 && bytesPerSecond >= rate_)) return;
    Refill(nowMs);
    if (!started_) {
      started_ = true;
      at_ = nowMs;
    }
    // A rate the board told stays the keys' budget as well.
    if (rate_ <= 0) learned_ = true;
    rate_ = bytesPerSecond;
    credit_ = std::min(credit_, -std::max(farEndHolds, 0L));
  }
  long Rate() const { return rate_; }

  // A frame of bytes was sent at nowMs. The shimmer's frames count a
  // quarter more than they are: it takes at most four fifths of the line,
  // and what the far end still holds drains in the fifth left over.
  void Sent(size_t bytes, long long nowMs, bool answersKey) {
    Refill(nowMs);
    const long size = static_cast<long>(bytes);
    last_ = size;
    if (rate_ > 0) credit_ -= answersKey ? size : size + size / 4;
  }

  // About one frame: the last one's size, and never less than a small
  // frame's (one option's colour, the cursor moved) so that a single small
  // frame does not stop the next.
  long OneFrame() const { return std::max(last_, kSmallFrame); }

  static constexpr long kSmallFrame = 64;

 private:
  // A quarter of a second of the line kept for the frames that answer keys.
  long Reserve() const { return rate_ / 4; }

  void Refill(long long nowMs) {
    if (rate_ <= 0) return;
    if (started_) {
      const long long elapsed = std::max(0LL, nowMs - at_);
      // Whole bytes only; the rest of a millisecond's share waits.
      const long long earned = elapsed * rate_ / 1000;
      if (earned > 0) {
        credit_ = static_cast<long>(std::min<long long>(credit_ + earned, Capacity()));
        at_ += earned * 1000 / rate_;
      }
    } else {
      started_ = true;
      at_ = nowMs;
      credit_ = Capacity();
    }
    if (credit_ >= Capacity()) at_ = nowMs;
  }
  // Half a second of the line: more would let a burst of frames fill the far
  // end's buffers after a pause.
  long Capacity() const { return std::max(rate_ / 2, Reserve() + 1); }

  long rate_;
  bool learned_ = false;
  long credit_ = 0;
  long last_ = 0;
  long long at_ = 0;
  bool started_ = false;
};

// Learns a line's rate where nobody told it, from what a reliable
// connection says of its far end: how many bytes it has taken so far, and
// whether it is full (its receive window shut). A slow reader's buffers fill
// and empty in turns; between two moments they are full, the far end has
// read exactly what it took, so that over a few seconds of such turns the
// bytes taken are the line's rate. A far end that reads as fast as it is sent
// to is never full, and nothing is learned; one that only stopped a while
// (its terminal paused) gives a span unlike the next, and two spans in a row
// must agree before a rate is given.
class LineGauge {
 public:
  // A look at the line at nowMs. A rate (bytes a second) when a span of
  // turns has just given one, else 0.
  long Look(long long nowMs, std::uint64_t taken, bool full) {
    long rate = 0;
    if (full && !wasFull_) {
      const long long span = nowMs - fullAt_;
      if (anchored_ && span > kLongestSpanMs) {
        anchored_ = false;
        last_ = 0;
      }
      if (anchored_ && span >= kShortestSpanMs && taken > takenAt_) {
        const long measured =
            static_cast<long>((taken - takenAt_) * 1000 / static_cast<std::uint64_t>(span));
        // Within a quarter of the one before: the lower of the two, so that
        // the far end drains rather than holds.
        const long higher = std::max(measured, last_);
        if (last_ > 0 && std::abs(measured - last_) <= higher / 4) rate = std::min(measured, last_);
        last_ = measured;
        anchored_ = false;
      }
      if (!anchored_) {
        anchored_ = true;
        fullAt_ = nowMs;
        takenAt_ = taken;
      }
    }
    wasFull_ = full;
    return rate;
  }

  // Turns further apart than this are not one slow line but a pause (the
  // caller's terminal stopped reading a while).
  static constexpr long long kLongestSpanMs = 20000;
  static constexpr long long kShortestSpanMs = 2000;

 private:
  bool wasFull_ = false;
  bool anchored_ = false;
  long last_ = 0;  // the span before's rate
  long long fullAt_ = 0;
  std::uint64_t takenAt_ = 0;
};

// How far behind the far end's screen is, through every buffer between,
// which neither the kernel's queue nor the far end's window shows (a relay,
// a gateway to a modem): the device asks the far end's terminal something
// only it answers, once it has drawn everything before the question (a
// cursor position request), and while the answer has not come the shimmer
// waits. So at most one frame is on its way, however deep the buffers; a
// key's frame never waits for it. A far end that has never answered gets
// the shimmer at a slow line's pace instead (kUnknownLineRate), which no
// line worth pacing is slower than.
class ScreenEcho {
 public:
  // Whether the frame going out now should carry a question: none is on its
  // way, or the last one was given up.
  bool ShouldAsk(long long nowMs) const { return !asking_ || nowMs - askedAt_ >= kGiveUpMs; }
  void Asked(long long nowMs) {
    asking_ = true;
    askedAt_ = nowMs;
  }
  // An answer came. One that nobody asked for is a key with the same bytes
  // (Shift+F3 on some terminals is ESC [ 1 ; 2 R), and tells nothing.
  void Answered(long long nowMs) {
    if (!asking_) return;
    asking_ = false;
    answers_ = true;
    roundTripMs_ = nowMs - askedAt_;
  }
  // The far end is still drawing what came before the question: no shimmer
  // frame now. Given up after kGiveUpMs (an answer lost, a terminal that
  // stopped answering), when the slow line's pace takes over.
  bool Behind(long long nowMs) const { return asking_ && answers_ && nowMs - askedAt_ < kGiveUpMs; }
  // The far end has answered, and still does.
  bool Answers(long long nowMs) const {
    return answers_ && !(asking_ && nowMs - askedAt_ >= kGiveUpMs);
  }
  long long RoundTripMs() const { return roundTripMs_; }

  // Longer than a frame takes at any rate worth pacing, through any buffer
  // the echo keeps from filling.
  static constexpr long long kGiveUpMs = 5000;
  // 1,200 bps: ten bits a byte. The shimmer takes four fifths of it.
  static constexpr long kUnknownLineRate = 120;

 private:
  bool asking_ = false;
  bool answers_ = false;
  long long askedAt_ = 0;
  long long roundTripMs_ = -1;
};

}  // namespace platform
