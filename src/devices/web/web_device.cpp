#include "devices/web/web_device.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "devices/posix/clock.h"
#include "devices/posix/signals.h"
#include "devices/session/session_end.h"
#include "devices/session/time_warnings.h"
#include "devices/web/web_frames.h"
#include "devices/web/web_keys.h"

namespace platform::web {

// The idle notice stays under the screen until a key: the page shows it
// beside the screen, not over it, so even a short idle time gets it.
WebDevice::WebDevice(int socket, long idleMilliseconds, posix::Clock& clock)
    : SessionDevice({idleMilliseconds, std::nullopt},
                    TimeWarnings(SessionIdleNotice(idleMilliseconds), true), -1),
      socket_(socket),
      clock_(clock) {}

long WebDevice::Now() {
  return static_cast<long>(clock_.NowMs());
}

bool WebDevice::Start(std::string& error) {
  if (!signals::Install(error)) return false;
  running_ = true;
  StartClock();
  return true;
}

int WebDevice::TerminateSignal() {
  return signals::TerminateSignal();
}

bool WebDevice::BreakSignalled() {
  return signals::BreakRequested();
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
  KeyCame();
  if (IsBreak(key)) {
    BreakCame();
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
    Notice(NoticeShown());
  }
  pacer_.Update(CurrentPicture());
  if (pacer_.Due()) Send(kFrame, EncodeFrame(pacer_.Take()));
}

std::optional<PcKey> WebDevice::NextKey() {
  if (keys_.Empty()) Receive(0);
  std::optional<PcKey> key = keys_.Pop();
  if (key) Taken(1);
  return key;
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
