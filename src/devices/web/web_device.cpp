#include "devices/web/web_device.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "devices/posix/clock.h"
#include "devices/posix/signals.h"
#include "devices/session/session_end.h"
#include "devices/session/time_warnings.h"
#include "devices/web/web_frames.h"
#include "devices/web/web_keys.h"

namespace platform::web {
namespace {

constexpr long kWarningMs = 60 * 1000;

}  // namespace

WebDevice::WebDevice(int socket, long idleMilliseconds, posix::Clock& clock)
    : socket_(socket), idleMilliseconds_(idleMilliseconds), clock_(clock) {}

long WebDevice::Now() {
  return static_cast<long>(clock_.NowMs());
}

bool WebDevice::Start(std::string& error) {
  if (!signals::Install(error)) return false;
  running_ = true;
  lastKey_ = Now();
  return true;
}

void WebDevice::Send(char kind, const std::string& bytes) {
  if (linkGone_) return;
  std::string message(1, kind);
  message += bytes;
  ssize_t sent;
  do {
    sent = send(socket_, message.data(), message.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // The server is gone: nobody is left to answer.
  if (sent < 0) linkGone_ = hungUp_ = true;
}

long WebDevice::Deadline() const {
  return idleMilliseconds_ > 0 ? lastKey_ + idleMilliseconds_ : LONG_MAX;
}

void WebDevice::Notice(const std::string& text) {
  Send(kNotice, text);
}

void WebDevice::Taken(int count) {
  if (count > 0) Send(kTaken, std::string(1, static_cast<char>(count)));
}

bool WebDevice::ReadMessage(bool keep) {
  char bytes[64];
  ssize_t count;
  do {
    count = recv(socket_, bytes, sizeof bytes, MSG_DONTWAIT);
  } while (count < 0 && errno == EINTR);
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (count <= 0) {
    linkGone_ = hungUp_ = true;
    return false;
  }
  if (bytes[0] == kHangUp) {
    hungUp_ = true;
    return false;
  }
  if (bytes[0] != kKey || count != 3) return true;
  const PcKey key{static_cast<uint8_t>(bytes[1]), static_cast<uint8_t>(bytes[2])};
  lastKey_ = Now();
  if (warned_) {
    warned_ = false;
    Notice("");
  }
  // Ctrl-Break is no key in the buffer: it acts however full the buffer is.
  if (IsBreak(key)) {
    breakRequested_ = true;
    Taken(1);
  } else if (!keep || !keys_.Push(key)) {
    Taken(1);
  }
  return true;
}

void WebDevice::Receive(long milliseconds) {
  if (hungUp_) return;
  pollfd waits[2] = {{socket_, POLLIN, 0}, {signals::WakeDescriptor(), POLLIN, 0}};
  int ready = clock_.PollMs(waits, 2, milliseconds);
  if (ready <= 0) return;
  if (waits[1].revents & POLLIN) {
    signals::DrainWake();
    (void)signals::TakeResize();
    (void)signals::TakeSuspend();
    (void)signals::TakeContinue();
  }
  if (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    while (ReadMessage(true)) {
    }
  }
}

void WebDevice::Present() {
  if (hungUp_) return;
  if (waitingShown_) {
    waitingShown_ = false;
    Notice(warned_ ? SessionIdleNotice(idleMilliseconds_) : "");
  }
  pacer_.Update(CurrentPicture());
  if (pacer_.Due()) Send(kFrame, EncodeFrame(pacer_.Take()));
}

std::optional<PcKey> WebDevice::PollKey() {
  if (keys_.Empty()) Receive(0);
  std::optional<PcKey> key = keys_.Pop();
  if (key) Taken(1);
  return key;
}

std::optional<PcKey> WebDevice::WaitKey() {
  for (;;) {
    if (auto key = PollKey()) return key;
    if (PendingStop() != StopRequest::None) return std::nullopt;
    const long now = Now();
    // -1: no end. A time already past is no wait, never no end.
    long wait = Deadline() == LONG_MAX ? -1 : std::max(Deadline() - now, 0L);
    if (!warned_ && wait >= 0) {
      const long warnIn = wait - kWarningMs;
      if (warnIn <= 0) {
        warned_ = true;
        Notice(SessionIdleNotice(idleMilliseconds_));
      } else {
        wait = warnIn;
      }
    }
    Receive(wait);
  }
}

void WebDevice::Sleep(int milliseconds) {
  const long until = Now() + milliseconds;
  for (long left = milliseconds; left > 0; left = until - Now()) {
    if (hungUp_) {
      clock_.Poll(nullptr, 0, left * 1000000LL);
      return;
    }
    Receive(left);
  }
}

Stop WebDevice::PendingStop() {
  if (const int signal = signals::TerminateSignal()) return {StopRequest::Terminate, signal};
  if (hungUp_) return {StopRequest::Terminate, kHangUpSignal};
  if (!timedOut_ && running_ && Now() >= Deadline()) timedOut_ = true;
  if (timedOut_) return {StopRequest::Terminate, kTimeOutSignal};
  if (breakRequested_ || signals::BreakRequested()) return {StopRequest::Break, 0};
  return {};
}

void WebDevice::DropTypeahead() {
  int dropped = static_cast<int>(KeyboardBuffer::kKeys - keys_.Room());
  keys_.Clear();
  Taken(dropped);
  // What has come and not been read yet was typed ahead as well.
  while (!hungUp_ && ReadMessage(false)) {
  }
}

void WebDevice::ShowWaiting(std::string_view text) {
  waitingShown_ = true;
  Notice(std::string(text));
}

void WebDevice::Close(bool showFinalScreen) {
  if (showFinalScreen) Present();
}

void WebDevice::Finish(bool received, const std::string& how) {
  Send(kEnded, std::string(1, received ? '1' : '0') + how);
  if (running_) signals::Uninstall();
  running_ = false;
}

}  // namespace platform::web
