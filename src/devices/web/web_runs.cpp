#include "devices/web/web_runs.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>

#include "devices/web/web_handover.h"
#include "devices/web/web_http.h"
#include "devices/web/web_socket.h"

namespace platform::web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// One run's process as the server holds it: what it hands connections on
// and hears the run's end from.
struct RunLink {
  explicit RunLink(const net::any_io_executor& executor) : link(executor) {}
  pid_t pid = -1;
  std::string token;
  net::posix::stream_descriptor link;
};

namespace {

// How long a page told "busy" or "refused" has to take the word.
constexpr auto kRefusalTime = std::chrono::seconds(5);

// The page is told the word by the server itself, on a WebSocket of its
// own (the page reads its words from a WebSocket alone), then closed.
class Refusal : public std::enable_shared_from_this<Refusal> {
 public:
  Refusal(tcp::socket socket, std::string word) : ws_(std::move(socket)), word_(std::move(word)) {}

  void Answer(http::request<http::empty_body> request) {
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = kRefusalTime;
    timeout.idle_timeout = kRefusalTime;
    ws_.set_option(timeout);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, "quendal-web");
      response.set(http::field::sec_websocket_protocol, std::string(kProtocol));
    }));
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->ws_.text(true);
      self->ws_.async_write(net::buffer(self->word_), [self](beast::error_code error, size_t) {
        if (error) return;
        self->ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {});
      });
    });
  }

 private:
  websocket::stream<beast::tcp_stream> ws_;
  std::string word_;
};

void Refuse(tcp::socket socket, http::request<http::empty_body> request, const char* word) {
  std::make_shared<Refusal>(std::move(socket), word)->Answer(std::move(request));
}

// How long a proxy, or anyone, is asked to wait before asking a full
// instance again for a new session.
constexpr int kRetryAfterSeconds = 5;

// A full instance among several says so before the upgrade, in HTTP, where
// a proxy sees it (nginx's proxy_next_upstream http_503) and tries the next
// instance: a "busy" inside the WebSocket would reach the applicant instead.
class Unavailable : public std::enable_shared_from_this<Unavailable> {
 public:
  explicit Unavailable(tcp::socket socket) : stream_(std::move(socket)) {}

  void Answer(unsigned version) {
    answer_.version(version);
    answer_.result(http::status::service_unavailable);
    answer_.set(http::field::server, "quendal-web");
    answer_.set(http::field::retry_after, std::to_string(kRetryAfterSeconds));
    answer_.set(http::field::content_type, "text/plain; charset=utf-8");
    answer_.set(http::field::cache_control, "no-store");
    answer_.keep_alive(false);
    answer_.body() = "busy\n";
    answer_.prepare_payload();
    stream_.expires_after(kRefusalTime);
    http::async_write(stream_, answer_, [self = shared_from_this()](beast::error_code, size_t) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
  }

 private:
  beast::tcp_stream stream_;
  http::response<http::string_body> answer_;
};

// No room for a new session: told inside the WebSocket by an instance alone
// (the page words it), in HTTP by one among several.
void Busy(const SessionTable& sessions, tcp::socket socket,
          http::request<http::empty_body> request) {
  if (sessions.Instance().empty()) return Refuse(std::move(socket), std::move(request), "busy");
  std::make_shared<Unavailable>(std::move(socket))->Answer(request.version());
}

// The connection's descriptor, the server's no more: asio lets go of it,
// out of its event loop, without closing it; the server's copy is closed
// once the run has its own.
int Release(tcp::socket& socket) {
  beast::error_code ignored;
  return socket.release(ignored);
}

std::string Words(beast::string_view text) {
  return {text.data(), text.size()};
}

}  // namespace

Runs::Runs(net::io_context& io, SessionTable& sessions, RunTimes times,
           std::function<void(const RunEnd&)> log)
    : io_(io),
      sessions_(sessions),
      times_(times),
      log_(std::move(log)),
      children_(io, SIGCHLD),
      grace_(io) {
  WaitForChildren();
}

void Runs::Connect(tcp::socket socket, std::string address, http::request<http::empty_body> request,
                   std::string read, ServerTime arrived) {
  // Our page's, as AnswerRequest has found.
  const SessionAsk ask = ReadSessionAsk(Words(request[http::field::sec_websocket_protocol]));
  const std::string key = Words(request[http::field::sec_websocket_key]);
  const ServerTime now = std::chrono::steady_clock::now();
  if (ask.resume) {
    switch (sessions_.Resume(ask.token, arrived, now)) {
      case SessionTable::Verdict::kHandOver: {
        const auto found = links_.find(ask.token);
        if (found == links_.end()) return Refuse(std::move(socket), std::move(request), "refused");
        // A run that does not take it (stuck) leaves the page to try again.
        const int connection = Release(socket);
        HandOver(found->second->link.native_handle(),
                 {connection, ask.token, key, std::move(read)});
        close(connection);
        return;
      }
      case SessionTable::Verdict::kTooLate:
        return;
      default:
        return Refuse(std::move(socket), std::move(request), "refused");
    }
  }
  const auto token = NewSessionToken(sessions_.Instance());
  const SessionTable::Verdict verdict =
      token ? sessions_.Begin(*token, address, arrived, now) : SessionTable::Verdict::kBusy;
  if (verdict == SessionTable::Verdict::kTooLate) return;
  if (verdict != SessionTable::Verdict::kStart) {
    return Busy(sessions_, std::move(socket), std::move(request));
  }
  const std::optional<Child> child = StartRun(times_);
  if (!child) {
    sessions_.Withdraw(*token);
    return Busy(sessions_, std::move(socket), std::move(request));
  }
  auto run = std::make_shared<RunLink>(io_.get_executor());
  run->pid = child->pid;
  run->token = *token;
  run->link.assign(child->link);
  links_[*token] = run;
  tokens_[child->pid] = *token;
  // The run's socket is new and empty: the connection always fits.
  const int connection = Release(socket);
  HandOver(child->link, {connection, *token, key, std::move(read)});
  close(connection);
  ReadLink(run);
}

void Runs::ReadLink(const std::shared_ptr<RunLink>& run) {
  run->link.async_wait(
      net::posix::stream_descriptor::wait_read, [this, run](beast::error_code error) {
        if (error) return;
        // One buffer for every run: a message is read at once, and the
        // largest is a record's lines.
        static char message[16 * 1024];
        ssize_t size;
        do {
          size = recv(run->link.native_handle(), message, sizeof message, MSG_DONTWAIT);
        } while (size < 0 && errno == EINTR);
        if (size == 0 || (size < 0 && errno != EAGAIN)) {
          // The run's process is ending: its end comes with SIGCHLD.
          boost::system::error_code ignored;
          run->link.close(ignored);
          return Reap();
        }
        if (size > 0) {
          if (auto how = EndedHow({message, static_cast<size_t>(size)})) {
            sessions_.Ended(run->token, *how);
          }
        }
        ReadLink(run);
      });
}

void Runs::WaitForChildren() {
  children_.async_wait([this](beast::error_code error, int) {
    if (error) return;
    Reap();
    WaitForChildren();
  });
}

void Runs::Reap() {
  int status = 0;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    const auto found = tokens_.find(pid);
    if (found == tokens_.end()) continue;
    const std::string token = found->second;
    tokens_.erase(found);
    if (auto run = links_.find(token); run != links_.end()) {
      boost::system::error_code ignored;
      run->second->link.close(ignored);
      links_.erase(run);
    }
    log_(sessions_.Gone(token, status));
  }
  if (sessions_.Stopping() && sessions_.Empty()) {
    grace_.cancel();
    io_.stop();
  }
}

void Runs::EndEveryRun() {
  for (const auto& [pid, token] : tokens_) {
    kill(pid, SIGTERM);
    // A run stopped (SIGSTOP, SIGTTIN) takes the request once continued.
    kill(pid, SIGCONT);
  }
  grace_.expires_after(kEndGrace);
  grace_.async_wait([this](beast::error_code error) {
    if (error) return;
    for (const auto& [pid, token] : tokens_) {
      sessions_.Killed(token, "killed: it did not end within " + std::to_string(kEndGrace.count()) +
                                  " s of SIGTERM");
      kill(pid, SIGKILL);
    }
  });
  Reap();
}

}  // namespace platform::web
