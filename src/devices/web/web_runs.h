// The server's side of the runs: a page's WebSocket request, once read, goes
// where the session table says: to a new run's process, to the run that
// holds the session (which drops the connection it had), or it is told
// "busy" or "refused" by the server itself. A connection handed to a run is
// the run's alone: the server relays nothing. The server reaps each run's
// process and logs how it ended; asked to end, it ends every run and kills
// one that does not end within a few seconds.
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

#include "devices/web/web_child.h"
#include "devices/web/web_sessions.h"

namespace platform::web {

struct RunLink;

class Runs {
 public:
  // Runs are started with times; each one's end goes to log.
  Runs(boost::asio::io_context& io, SessionTable& sessions, RunTimes times,
       std::function<void(const RunEnd&)> log);

  // A page's WebSocket request from address, read by asked (the connection
  // arrived at arrived); read: what came after the request.
  void Connect(boost::asio::ip::tcp::socket socket, std::string address,
               boost::beast::http::request<boost::beast::http::empty_body> request,
               std::string read, ServerTime arrived);

  // Asked to end: each run is continued (a stopped one too) and ends as on
  // SIGTERM, its answered lines written; one that has not ended after
  // kEndGrace is killed. The server's loop stops once the last is gone.
  void EndEveryRun();
  static constexpr std::chrono::seconds kEndGrace{5};

 private:
  void Start(const std::string& token, int socket, const std::string& key, std::string read);
  void ReadLink(const std::shared_ptr<RunLink>& run);
  void WaitForChildren();
  void Reap();

  boost::asio::io_context& io_;
  SessionTable& sessions_;
  RunTimes times_;
  std::function<void(const RunEnd&)> log_;
  // The runs whose process goes on, by token and by process.
  std::map<std::string, std::shared_ptr<RunLink>> links_;
  std::map<pid_t, std::string> tokens_;
  boost::asio::signal_set children_;
  boost::asio::steady_timer grace_;
};

}  // namespace platform::web
