/*
 * Moves a page's connection between two processes as one message holding a text line and, in its
 * ancillary data, the socket's descriptor, and carries a second kind of message back. HandOver and
 * TakeHandedConnection are the two ends of the first, TellEnded and EndedHow of the second, told
 * apart by a leading 'C' or 'E'. Handing over and taking never wait; TellEnded has no such flag
 * and may.
 */
#include "devices/web/web_handover.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::web {

namespace {

// The request's words and what came after them are below the server's
// header limit.
constexpr size_t kLargestHandOver = 16 * 1024;

}  // namespace

bool HandOver(int link, const HandedConnection& connection) {
  // The receiver cuts at the first space and the first newline, so the token may hold neither and
  // the key no newline; what was read comes last and may hold both.
  const std::string words = "C" + connection.token + " " + connection.key + "\n" + connection.read;
  if (words.size() > kLargestHandOver) return false;
  iovec part{const_cast<char*>(words.data()), words.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(rights), &connection.socket, sizeof(int));
  ssize_t sent;
  do {
    sent = sendmsg(link, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(words.size());
}

std::optional<HandedConnection> TakeHandedConnection(int link, bool& gone) {
  static char words[kLargestHandOver];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  iovec part{words, sizeof words};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t size;
  do {
    size = recvmsg(link, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (size < 0 && errno == EINTR);
  if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
  if (size <= 0) {
    gone = true;
    return std::nullopt;
  }
  int socket = -1;
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
    if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_RIGHTS &&
        part->cmsg_len == CMSG_LEN(sizeof(int))) {
      std::memcpy(&socket, CMSG_DATA(part), sizeof(int));
    }
  }
  const std::string_view text(words, static_cast<size_t>(size));
  const size_t space = text.find(' ');
  const size_t line = text.find('\n');
  if (socket < 0 || text[0] != 'C' || space == std::string_view::npos ||
      line == std::string_view::npos || line < space || (message.msg_flags & MSG_TRUNC)) {
    // By now the kernel has opened the descriptor in this process, so refusing the message without
    // closing it would leak it.
    if (socket >= 0) close(socket);
    return std::nullopt;
  }
  // "Cabc k==\nxyz" has its space at 4 and its newline at 8: the token is the 3 bytes from 1, the
  // key the 3 from 5, and "xyz" the rest. The caller now owns the socket.
  return HandedConnection{socket, std::string(text.substr(1, space - 1)),
                          std::string(text.substr(space + 1, line - space - 1)),
                          std::string(text.substr(line + 1))};
}

void TellEnded(int link, const std::string& how) {
  const std::string message = "E" + how;
  ssize_t sent;
  do {
    sent = send(link, message.data(), message.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
}

std::optional<std::string> EndedHow(std::string_view message) {
  if (message.empty() || message[0] != 'E') return std::nullopt;
  return std::string(message.substr(1));
}

}  // namespace platform::web
