// The server's side of each run: what passes between a page's WebSocket
// and its run's process. Keys go to the run as the session table allows;
// the run's pictures go into the latest screen and on to the page as its
// connection takes them, with the line under the screen and, at the end,
// how the run ended. A page that drops leaves its run waiting for it.
#pragma once

// Boost 1.74's asio uses std::exchange without including <utility>.
// clang-format off
#include <utility>
#include <boost/asio.hpp>
// clang-format on
#include <boost/beast/http.hpp>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "devices/web/web_child.h"
#include "devices/web/web_sessions.h"

namespace platform::web {

struct RunLink;

class Relay {
 public:
  // Runs are started as program says; each one's end goes to log.
  Relay(boost::asio::io_context& io, SessionTable& sessions, RunProgram program,
        std::function<void(const RunEnd&)> log);

  // A page's WebSocket, its upgrade request read: the connection is the
  // page's from here on.
  void Connect(boost::asio::ip::tcp::socket socket, std::string address,
               boost::beast::http::request<boost::beast::http::empty_body> request);

  // Asked to end: each run ends as on SIGTERM (its answered lines written),
  // and the server's loop stops once the last has.
  void EndEveryRun();

 private:
  friend class Peer;
  std::shared_ptr<RunLink> Start(const std::string& token);
  void ReadLink(const std::shared_ptr<RunLink>& link);
  // One message from the run (web_frames.h lists them).
  void FromRun(RunLink& run, std::string_view message);
  void Gone(const std::shared_ptr<RunLink>& link);
  void WaitForPage(const std::shared_ptr<RunLink>& link, ServerTime deadline);

  boost::asio::io_context& io_;
  SessionTable& sessions_;
  RunProgram program_;
  std::function<void(const RunEnd&)> log_;
  // The runs whose process goes on, by token.
  std::map<std::string, std::shared_ptr<RunLink>> links_;
};

}  // namespace platform::web
