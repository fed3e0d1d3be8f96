// One request on each new connection, read and answered as web_http.h
// decides: the page, a refusal, or the connection handed to the runs as a
// page's WebSocket. A connection that has not asked within the session
// table's time is closed.
#pragma once

// Boost 1.74's asio uses std::exchange without including <utility>.
// clang-format off
#include <utility>
#include <boost/asio.hpp>
// clang-format on

#include "devices/web/web_http.h"
#include "devices/web/web_runs.h"
#include "devices/web/web_sessions.h"

namespace platform::web {

// pages, network, sessions and runs outlive the connection.
void AnswerConnection(boost::asio::ip::tcp::socket socket, const Pages& pages,
                      const NetworkRules& network, const SessionTable& sessions, Runs& runs);

}  // namespace platform::web
