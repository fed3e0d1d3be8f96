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

constexpr auto kRequestTime = std::chrono::seconds(20);

std::string_view Words(beast::string_view text) {
  return {text.data(), text.size()};
}

class Request : public std::enable_shared_from_this<Request> {
 public:
  Request(tcp::socket socket, const Pages& pages, const SessionTable& sessions, Relay& relay)
      : stream_(std::move(socket)), pages_(pages), sessions_(sessions), relay_(relay) {
    boost::system::error_code error;
    auto peer = stream_.socket().remote_endpoint(error);
    address_ = error ? "-" : peer.address().to_string();
  }

  void Read() {
    parser_.header_limit(8 * 1024);
    parser_.body_limit(0);
    stream_.expires_after(kRequestTime);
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
    const HttpAnswer answer = AnswerRequest(words, sessions_.Busy(), pages_);
    if (answer.upgrade) {
      stream_.expires_never();
      return relay_.Connect(stream_.release_socket(), address_, parser_.release());
    }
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
  Relay& relay_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  http::response<http::string_body> response_;
  std::string address_;
};

}  // namespace

void AnswerConnection(tcp::socket socket, const Pages& pages, const SessionTable& sessions,
                      Relay& relay) {
  std::make_shared<Request>(std::move(socket), pages, sessions, relay)->Read();
}

}  // namespace platform::web
