// What passes between the server and a run's process, on a socket pair of
// their own (one message a datagram):
//   to the run:     C token SP key LF read, with the page's connection: the
//                   session's token, the upgrade request's Sec-WebSocket-Key
//                   and what the server read after the request
//   to the server:  E how: how the run ended, in the words of the log
// The server hands a connection over and forgets it; the run answers it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::web {

struct HandedConnection {
  int socket = -1;
  std::string token;
  std::string key;
  std::string read;
};

// Sends the connection's descriptor and its words to the run; false when
// the run's socket does not take them (the run is gone, or stuck).
bool HandOver(int link, const HandedConnection& connection);

// The next message on the link, without waiting: a connection, or nothing
// (none waiting, or another message). gone: the other end is closed.
std::optional<HandedConnection> TakeHandedConnection(int link, bool& gone);

// The run's last message to the server.
void TellEnded(int link, const std::string& how);
// The words of an E message; nothing for any other.
std::optional<std::string> EndedHow(std::string_view message);

}  // namespace platform::web
