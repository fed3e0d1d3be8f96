// One page's connection as the run's process holds it: the TCP connection
// the server handed over, after the upgrade request it read. The run answers
// the handshake and speaks the WebSocket on it (web_socket.h) without ever
// waiting on it: what goes out waits in an outbox (posix/outbox.h), and the
// page's frames are read only while the run has room for what they carry, so
// that a flood waits in the connection. A ping goes out after a while
// without a word from the page; a page that does not answer it is gone.
#pragma once

#include <poll.h>

#include <optional>
#include <string>
#include <string_view>

#include "devices/posix/outbox.h"
#include "devices/web/web_socket.h"

namespace platform::web {

class PageConnection {
 public:
  // socket: the connection, its handshake not yet answered; read: what the
  // server read after the upgrade request; key: its Sec-WebSocket-Key.
  PageConnection(int socket, std::string read, std::string_view key, long now);
  ~PageConnection();
  PageConnection(const PageConnection&) = delete;
  PageConnection& operator=(const PageConnection&) = delete;

  // Sends a message; nothing once the connection is closing or gone.
  void SendText(std::string_view text);
  void SendBinary(std::string_view bytes);
  // Says the last word at now: a close frame with code. The connection is
  // gone once the page has answered it, or left, or after a few seconds.
  void Close(uint16_t code, long now, std::string_view reason = {});

  // The connection is gone: the page left, failed, or the close is over.
  bool Gone() const;
  bool Closing() const { return closing_; }
  // What the page has not taken yet, here and in the kernel, at most.
  long Queued() { return outbox_.QueuedAtMost(kSmallQueue); }
  bool Sending() const { return !outbox_.Empty(); }

  // The page's next message (a key, a text), when the run has room for it:
  // nothing when none has come whole. Pings are answered, a close is
  // answered and ends the connection, and a fault closes it with its code.
  std::optional<Message> Next();

  // What to wait for (mayRead: the run would take a message now), and how
  // long at most until Service has something to do (-1: nothing).
  pollfd Wait(bool mayRead);
  long TimeLeft(long now) const;
  // After the wait: reads what came (when asked for), writes what waits,
  // and keeps the connection alive or finds it gone.
  void Service(short revents, long now);

  // After this long without a word from the page a ping goes out, and a
  // page that says nothing for as long again is gone: a proxy's idle
  // connections (nginx closes one after 60 s) and throttled background tabs
  // stay connected.
  static constexpr long kQuietMs = 25000;
  static constexpr long kSmallQueue = 64;

 private:
  void Read(long now);

  int socket_;
  posix::Outbox outbox_;
  std::optional<std::string> pong_;  // the latest ping, answered once the outbox drains
  FrameReader reader_;
  std::string in_;  // read, not yet made into messages
  long heardAt_;    // when the page last said anything
  bool pinged_ = false;
  bool reading_ = false;  // Wait asked for what the page sends
  bool closing_ = false;  // a close frame went out, until closeBy_
  long closeBy_ = 0;
  bool answered_ = false;  // the page's close came
  bool done_ = false;      // the page left, failed, or took too long
};

}  // namespace platform::web
