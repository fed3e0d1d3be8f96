#include "devices/web/web_device.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "devices/posix/signals.h"
#include "devices/session/session_end.h"
#include "devices/session/time_warnings.h"
#include "devices/web/web_frames.h"
#include "devices/web/web_handover.h"
#include "devices/web/web_keys.h"
#include "pc/cp437.h"
#include "pc/view.h"

namespace platform::web {

namespace {

// How long the run waits for the server to hand it its first connection,
// which the server sends as it starts the run.
constexpr long kFirstConnectionMs = 5000;
// While a frame is held back because the connection is full, how often the
// run looks whether the page has taken what it holds.
constexpr long kQueueLookMs = 20;

}  // namespace

// The idle notice stays under the screen until a key: the page shows it
// beside the screen, not over it, so even a short idle time gets it.
WebDevice::WebDevice(int control, long idleMilliseconds, long resumeMilliseconds,
                     posix::Clock& clock)
    : SessionDevice({idleMilliseconds, std::nullopt},
                    TimeWarnings(SessionIdleNotice(idleMilliseconds), true), -1),
      control_(control),
      clock_(clock),
      resumeMs_(resumeMilliseconds),
      session_(resumeMilliseconds) {}

long WebDevice::Now() {
  return static_cast<long>(clock_.NowMs());
}

bool WebDevice::Start(std::string& error) {
  if (!signals::Install(error)) return false;
  running_ = true;
  StartClock();
  const long until = Now() + kFirstConnectionMs;
  while (!page_ && !serverGone_ && Now() < until && TerminateSignal() == 0) {
    pollfd wait{control_, POLLIN, 0};
    clock_.PollMs(&wait, 1, until - Now());
    TakeConnection();
  }
  if (!page_) {
    error = "no connection from the server";
    return false;
  }
  return true;
}

int WebDevice::TerminateSignal() {
  return signals::TerminateSignal();
}

bool WebDevice::BreakSignalled() {
  return signals::BreakRequested();
}

void WebDevice::TakeConnection() {
  if (control_ < 0) return;
  bool gone = false;
  std::optional<HandedConnection> handed = TakeHandedConnection(control_, gone);
  if (gone) {
    // Nobody can hand the page back any more.
    serverGone_ = true;
    close(control_);
    control_ = -1;
    if (!page_) hungUp_ = true;
    return;
  }
  if (!handed) return;
  const long now = Now();
  auto connection =
      std::make_unique<PageConnection>(handed->socket, std::move(handed->read), handed->key, now);
  const Session::Attached attached = session_.Attach(now);
  if (attached.connection == 0) {
    // Too late: the run waits for its page no more.
    connection->SendText("refused");
    return Leave(std::move(connection), kCloseNormal);
  }
  token_ = handed->token;
  if (page_) Leave(std::move(page_), kCloseReplaced);
  page_ = std::move(connection);
  texts_.clear();
  // The page is told how long the run waits for it to come back after a drop.
  texts_.push_back("session " + token_ + " " + std::to_string(session_.LastKey()) + " " +
                   std::to_string(resumeMs_) + " " + std::to_string(steadyGlow_));
  if (!notice_.empty()) texts_.push_back("notice " + notice_);
  ackDue_ = false;
  pacer_.ForgetPeer();
  rowTexts_ = {};
  Pump();
}

void WebDevice::Leave(std::unique_ptr<PageConnection> connection, uint16_t code) {
  connection->Close(code, Now(), code == kCloseReplaced ? "replaced" : "");
  leaving_.push_back(std::move(connection));
}

void WebDevice::DropPage(uint16_t code) {
  Leave(std::move(page_), code);
  session_.Detach(session_.Current(), Now());
}

void WebDevice::OnMessage(const Message& message) {
  // A key: its sequence number (four bytes, most significant first), the
  // character and the scan code.
  const std::string& bytes = message.payload;
  if (message.opcode != kBinaryFrame || bytes.size() != 6) return DropPage(kClosePolicy);
  const uint32_t seq = static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) << 24 |
                       static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 8 |
                       static_cast<uint8_t>(bytes[3]);
  if (session_.Key(seq) == Session::KeyVerdict::kClose) return DropPage(kClosePolicy);
  const PcKey key{static_cast<uint8_t>(bytes[4]), static_cast<uint8_t>(bytes[5])};
  KeyCame();
  if (IsBreak(key)) {
    BreakCame();
  } else {
    keys_.Push(key);
  }
  ackDue_ = true;
}

void WebDevice::Serve(long milliseconds, bool takeKeys) {
  const long now = Now();
  long wait = milliseconds;
  auto waitAtMost = [&](long limit) {
    if (limit >= 0) wait = wait < 0 ? limit : std::min(wait, limit);
  };
  std::vector<pollfd>& waits = waits_;
  waits.clear();
  waits.push_back({signals::WakeDescriptor(), POLLIN, 0});
  const bool control = control_ >= 0 && !ending_;
  if (control) waits.push_back({control_, POLLIN, 0});
  const size_t firstPage = waits.size();
  if (page_) {
    waits.push_back(page_->Wait(!takeKeys || keys_.Room() > 0));
    waitAtMost(page_->TimeLeft(now));
  }
  for (auto& leaving : leaving_) {
    waits.push_back(leaving->Wait(true));
    waitAtMost(leaving->TimeLeft(now));
  }
  if (const auto deadline = session_.Deadline()) waitAtMost(std::max(*deadline - now, 0L));
  if (frameHeld_) waitAtMost(kQueueLookMs);
  const int ready = clock_.PollMs(waits.data(), static_cast<int>(waits.size()), wait);
  quiet_ = takeKeys && ready == 0 && wait > 0;

  if (waits[0].revents & POLLIN) {
    signals::DrainWake();
    (void)signals::TakeResize();
    (void)signals::TakeSuspend();
    (void)signals::TakeContinue();
  }
  const long then = Now();
  size_t at = firstPage;
  if (page_) page_->Service(waits[at++].revents, then);
  for (auto& leaving : leaving_) leaving->Service(waits[at++].revents, then);
  std::erase_if(leaving_, [](const auto& leaving) { return leaving->Gone(); });
  if (control && (waits[1].revents & (POLLIN | POLLHUP | POLLERR))) TakeConnection();
  // The page's messages, a key only when the buffer has room: the rest
  // waits in the connection.
  while (page_ && (!takeKeys || keys_.Room() > 0)) {
    std::optional<Message> message = page_->Next();
    if (!message) break;
    if (takeKeys) OnMessage(*message);
  }
  if (page_ && page_->Gone()) {
    page_.reset();
    session_.Detach(session_.Current(), then);
    if (serverGone_) hungUp_ = true;
  }
  if (session_.Expire(then)) hungUp_ = true;
  Pump();
}

void WebDevice::Receive(long milliseconds) {
  if (hungUp_) return;
  Serve(milliseconds, true);
}

void WebDevice::Pump() {
  while (page_ && !page_->Sending() && !page_->Closing()) {
    if (!texts_.empty()) {
      page_->SendText(texts_.front());
      texts_.erase(texts_.begin());
    } else if (ackDue_) {
      ackDue_ = false;
      page_->SendText("ack " + std::to_string(session_.LastKey()));
    } else if (drawn_ && pacer_.Due()) {
      frameHeld_ = !pace_.MaySend(page_->Queued(), Now(), true);
      if (frameHeld_) return;
      const std::string frame = EncodeFrame(pacer_.Take());
      pace_.Sent(frame.size(), Now(), true);
      page_->SendBinary(frame);
      SayRowTexts();
    } else if (ending_) {
      page_->SendText(end_);
      page_->Close(kCloseNormal, Now());
    } else {
      return;
    }
  }
  frameHeld_ = false;
}

void WebDevice::Say(const std::string& text) {
  if (!page_) return;
  // A notice waiting is replaced by a newer one, never queued behind it.
  if (text.starts_with("notice ")) {
    std::erase_if(texts_,
                  [](const std::string& waiting) { return waiting.starts_with("notice "); });
  }
  texts_.push_back(text);
  Pump();
}

void WebDevice::SayRowTexts() {
  const ScreenPicture& picture = pacer_.Latest();
  std::string rows;
  for (int row = 0; row < kScreenRows; ++row) {
    std::string text;
    for (char character : VisibleRowText(picture.cells.data(), row)) {
      AppendUtf8(text, GlyphOf(static_cast<uint8_t>(character)));
    }
    if (text == rowTexts_[row]) continue;
    rows += (rows.empty() ? "rows " : "\n") + std::to_string(row) + " " + text;
    rowTexts_[row] = std::move(text);
  }
  if (!rows.empty()) texts_.push_back(std::move(rows));
}

void WebDevice::Notice(const std::string& text) {
  notice_ = text;
  Say("notice " + text);
}

void WebDevice::Present() {
  if (hungUp_) return;
  if (waitingShown_) {
    waitingShown_ = false;
    Notice(NoticeShown());
  }
  pacer_.Update(CurrentPicture());
  drawn_ = true;
  Pump();
}

std::optional<PcKey> WebDevice::NextKey() {
  if (keys_.Empty() && !quiet_) Receive(0);
  quiet_ = false;
  return keys_.Pop();
}

void WebDevice::DropTypeahead() {
  keys_.Clear();
  // What has come and not been read yet was typed ahead as well.
  while (page_ && !hungUp_) {
    Receive(0);
    if (keys_.Empty()) break;
    keys_.Clear();
  }
}

void WebDevice::ShowWaiting(std::string_view text) {
  waitingShown_ = true;
  Notice(std::string(text));
}

void WebDevice::Close(bool showFinalScreen) {
  if (showFinalScreen) Present();
}

namespace {

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t at = 0; at < bytes.size(); at += 3) {
    uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 16;
    if (at + 1 < bytes.size())
      group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
    if (at + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[at + 2]);
    out += kDigits[group >> 18 & 63];
    out += kDigits[group >> 12 & 63];
    out += at + 1 < bytes.size() ? kDigits[group >> 6 & 63] : '=';
    out += at + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return out;
}

}  // namespace

void WebDevice::Finish(const std::string& logHow, const Ending& ending) {
  // The server first, so that it hands no more connections to a run that is over.
  if (control_ >= 0) {
    TellEnded(control_, logHow);
    close(control_);
    control_ = -1;
  }
  if (!ending.lastWords.empty()) Say("last " + ending.lastWords);
  // The copy's exact bytes: code page 437 is not UTF-8, which a text message must be.
  if (!ending.copy.empty()) Say("copy " + Base64(ending.copy));
  // The contact lines are code page 437, as the screen shows them: sent as
  // UTF-8, as the rows are.
  std::string contacts;
  for (const std::string& line : ending.contacts) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    if (!contacts.empty()) contacts += '\n';
    for (char character : std::string_view(line).substr(start)) {
      AppendUtf8(contacts, GlyphOf(static_cast<uint8_t>(character)));
    }
  }
  if (!contacts.empty()) Say("contacts " + contacts);
  end_ = "end " + ending.reason + " " + std::to_string(ending.linesWritten);
  ending_ = true;
  Pump();
  // Only the page attached is waited for: a connection replaced or closed
  // has had its word.
  long until = Now() + kLastWordsMs;
  while (page_ && Now() < until) {
    // Asked to end: the page gets a moment, no more.
    if (TerminateSignal() != 0) until = std::min(until, Now() + kHurriedLastWordsMs);
    Serve(until - Now(), false);
  }
  page_.reset();
  leaving_.clear();
  if (running_) signals::Uninstall();
  running_ = false;
}

}  // namespace platform::web
