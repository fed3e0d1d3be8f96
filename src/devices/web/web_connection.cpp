#include "devices/web/web_connection.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::web {

namespace {

// A page's messages are a key (six bytes) or a few words.
constexpr size_t kLargestPageMessage = 256;
// The most read ahead of what the run takes: a few hundred keys.
constexpr size_t kReadAhead = 4096;
// How long a close may take: the last words out, and the page's answer.
constexpr long kCloseMs = 5000;

}  // namespace

PageConnection::PageConnection(int socket, std::string read, std::string_view key, long now)
    : socket_(socket),
      outbox_(
          [socket](const char* data, size_t size) {
            return send(socket, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
          },
          [socket] {
            // SIOCOUTQ: the bytes the page has not taken yet.
            int queued = 0;
            return ioctl(socket, SIOCOUTQ, &queued) == 0 ? long{queued} : 0L;
          }),
      reader_(kLargestPageMessage),
      in_(std::move(read)),
      heardAt_(now) {
  // An answer to a key is a few small messages (the acknowledgement, the
  // frame): each goes at once rather than after the page's acknowledgement.
  const int on = 1;
  setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  outbox_.Send(HandshakeAnswer(key));
}

PageConnection::~PageConnection() {
  close(socket_);
}

void PageConnection::SendText(std::string_view text) {
  if (!closing_ && !done_) outbox_.Send(Frame(kTextFrame, text));
}

void PageConnection::SendBinary(std::string_view bytes) {
  if (!closing_ && !done_) outbox_.Send(Frame(kBinaryFrame, bytes));
}

void PageConnection::Close(uint16_t code, long now, std::string_view reason) {
  if (closing_ || done_) return;
  outbox_.Send(CloseFrame(code, reason));
  closing_ = true;
  closeBy_ = now + kCloseMs;
}

bool PageConnection::Gone() const {
  return done_ || outbox_.Left() || (answered_ && outbox_.Empty());
}

std::optional<Message> PageConnection::Next() {
  Message message;
  while (!done_ && !answered_ && reader_.Failure() == 0) {
    const FrameReader::Result result = reader_.Next(in_, message);
    if (result == FrameReader::Result::kMore) return std::nullopt;
    if (result == FrameReader::Result::kFailed) {
      // Nothing more is read as frames: the page's answer to the close is
      // waited for as the end of its stream.
      Close(reader_.Failure(), heardAt_);
      in_.clear();
      return std::nullopt;
    }
    switch (message.opcode) {
      case kPing:
        // A page that pings and never reads would have its pongs pile up
        // in the outbox: while it holds bytes, only the latest ping is
        // answered, once it has drained (as a pong may answer the last).
        if (closing_) break;
        if (outbox_.Empty()) {
          outbox_.Send(Frame(kPong, message.payload));
        } else {
          pong_ = message.payload;
        }
        break;
      case kPong:
        break;
      case kCloseFrame:
        // The page closes: its code back, and nothing more either way.
        if (!closing_) {
          outbox_.Send(Frame(kCloseFrame, message.payload.substr(0, 2)));
          closing_ = true;
          closeBy_ = heardAt_ + kCloseMs;
        }
        answered_ = true;
        in_.clear();
        return std::nullopt;
      default:
        if (!closing_) return message;
        break;
    }
  }
  return std::nullopt;
}

pollfd PageConnection::Wait(bool mayRead) {
  // Past a fault or a close, what the page still sends is read and dropped
  // until it closes: a socket closed with input unread is reset, and the
  // reset can beat the last words to the page.
  const bool dropping = answered_ || reader_.Failure() != 0;
  reading_ = !done_ && (dropping || (mayRead && in_.size() < kReadAhead));
  short events = reading_ ? POLLIN : 0;
  if (!outbox_.Empty()) events |= POLLOUT;
  return {socket_, events, 0};
}

long PageConnection::TimeLeft(long now) const {
  if (done_) return -1;
  if (closing_) return std::max(closeBy_ - now, 0L);
  return std::max(heardAt_ + (pinged_ ? 2 : 1) * kQuietMs - now, 0L);
}

void PageConnection::Read(long now) {
  char bytes[kReadAhead];
  const size_t room = answered_ || reader_.Failure() != 0 ? sizeof bytes : kReadAhead - in_.size();
  ssize_t count;
  do {
    count = recv(socket_, bytes, std::min(room, sizeof bytes), MSG_DONTWAIT);
  } while (count < 0 && errno == EINTR);
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (count <= 0) {
    done_ = true;
    return;
  }
  heardAt_ = now;
  pinged_ = false;
  if (!answered_ && reader_.Failure() == 0) in_.append(bytes, static_cast<size_t>(count));
}

void PageConnection::Service(short revents, long now) {
  if (done_) return;
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    if (reading_) {
      Read(now);
    } else if (revents & (POLLHUP | POLLERR)) {
      done_ = true;
    }
  }
  if (revents & POLLOUT) outbox_.Flush();
  if (pong_ && outbox_.Empty() && !closing_) {
    outbox_.Send(Frame(kPong, *pong_));
    pong_.reset();
  }
  // While the run has no room for what the page sent, the page is waiting
  // on the run, not silent.
  if (!reading_ && !closing_) heardAt_ = now;
  if (closing_) {
    if (now >= closeBy_) done_ = true;
  } else if (now >= heardAt_ + 2 * kQuietMs) {
    done_ = true;
  } else if (!pinged_ && now >= heardAt_ + kQuietMs) {
    outbox_.Send(Frame(kPing, ""));
    pinged_ = true;
  }
  if (outbox_.Left()) done_ = true;
}

}  // namespace platform::web
