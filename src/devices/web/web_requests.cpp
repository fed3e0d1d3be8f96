#include "devices/web/web_requests.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <memory>
#include <string>
#include <string_view>

namespace platform::web {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr auto kAnswerTime = std::chrono::seconds(20);

std::string_view Words(beast::string_view text) {
  return {text.data(), text.size()};
}

class Request : public std::enable_shared_from_this<Request> {
 public:
  Request(tcp::socket socket, const Pages& pages, const SessionTable& sessions, Runs& runs)
      : stream_(std::move(socket)), pages_(pages), sessions_(sessions), runs_(runs) {
    boost::system::error_code error;
    auto peer = stream_.socket().remote_endpoint(error);
    address_ = error ? "-" : peer.address().to_string();
  }

  void Read() {
    parser_.header_limit(8 * 1024);
    parser_.body_limit(0);
    stream_.expires_at(sessions_.AskBy(arrived_));
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](beast::error_code error, size_t) {
                       if (!error) self->Answer();
                     });
  }

 private:
  void Answer() {
    auto& request = parser_.get();
    const HttpRequest words{Words(request.method_string()), Words(request.target()),
                            Words(request[http::field::origin]), Words(request[http::field::host]),
                            beast::websocket::is_upgrade(request)};
    const HttpAnswer answer = AnswerRequest(words, pages_);
    if (answer.upgrade) {
      stream_.expires_never();
      const std::string read = beast::buffers_to_string(buffer_.data());
      return runs_.Connect(stream_.release_socket(), address_, parser_.release(), read, arrived_);
    }
    // The page may take a slow line a while; the time to ask was the request's.
    stream_.expires_after(kAnswerTime);
    response_.result(answer.status);
    response_.version(11);
    for (const auto& [name, value] : answer.headers) response_.set(name, value);
    response_.body() = answer.body;
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code, size_t) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
  }

  beast::tcp_stream stream_;
  const Pages& pages_;
  const SessionTable& sessions_;
  Runs& runs_;
  const ServerTime arrived_ = std::chrono::steady_clock::now();
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  http::response<http::string_body> response_;
  std::string address_;
};

}  // namespace

void AnswerConnection(tcp::socket socket, const Pages& pages, const SessionTable& sessions,
                      Runs& runs) {
  std::make_shared<Request>(std::move(socket), pages, sessions, runs)->Read();
}

}  // namespace platform::web
