#include "devices/web/web_requests.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "devices/web/web_request_head.h"

namespace platform::web {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Once asked, how long an answer may take to go out: the page may take a
// slow line a while.
constexpr auto kAnswerTime = std::chrono::seconds(20);
// After an answer, what the client still sends is read and dropped for a
// while before the connection is closed: closed with bytes unread, the
// kernel resets it, and the reset can overtake the answer on its way.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kLingerBytes = 64 * 1024;

class Request : public std::enable_shared_from_this<Request> {
 public:
  Request(tcp::socket socket, const Pages& pages, const NetworkRules& network,
          const SessionTable& sessions, Runs& runs)
      : stream_(std::move(socket)),
        pages_(pages),
        network_(network),
        sessions_(sessions),
        runs_(runs) {
    boost::system::error_code error;
    auto peer = stream_.socket().remote_endpoint(error);
    peer_ = error ? "-" : peer.address().to_string();
  }

  void Read() {
    stream_.expires_at(sessions_.AskBy(arrived_));
    ReadMore();
  }

 private:
  // Up to one byte past the longest head, so that FrameHead can tell.
  void ReadMore() {
    stream_.async_read_some(buffer_.prepare(kHeadLimit + 1 - buffer_.size()),
                            [self = shared_from_this()](beast::error_code error, size_t read) {
                              if (error) return;
                              self->buffer_.commit(read);
                              self->Received();
                            });
  }

  void Received() {
    const auto bytes = buffer_.data();
    const HeadRead head =
        ReadHead({static_cast<const char*>(bytes.data()), bytes.size()}, parser_, words_);
    if (head.more) return ReadMore();
    Answer(head.status != 0 ? Refusal(head.status, pages_)
                            : AnswerRequest(words_, pages_, network_.hosts));
  }

  void Answer(const HttpAnswer& answer) {
    if (answer.upgrade) {
      stream_.expires_never();
      const std::string address = ApplicantAddress(peer_, Forwarded(parser_), network_.proxies);
      // What came after the request's head goes with the connection.
      const std::string received = beast::buffers_to_string(buffer_.data());
      std::string after = received.substr(FrameHead(received).size);
      return runs_.Connect(stream_.release_socket(), address, parser_.release(), std::move(after),
                           arrived_);
    }
    stream_.expires_after(kAnswerTime);
    response_.result(answer.status);
    response_.version(11);
    for (const auto& [name, value] : answer.headers) response_.set(name, value);
    response_.body() = answer.body;
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code, size_t) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      self->stream_.expires_after(kLingerTime);
      self->Drain(0);
    });
  }

  void Drain(size_t drained) {
    if (drained > kLingerBytes) return;
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this(), drained](
                                                       beast::error_code error, size_t read) {
      if (!error) self->Drain(drained + read);
    });
  }

  beast::tcp_stream stream_;
  const Pages& pages_;
  const NetworkRules& network_;
  const SessionTable& sessions_;
  Runs& runs_;
  const ServerTime arrived_ = std::chrono::steady_clock::now();
  beast::flat_buffer buffer_;
  HeadParser parser_;
  HttpRequest words_;
  http::response<http::string_body> response_;
  std::string peer_;
};

}  // namespace

void AnswerConnection(tcp::socket socket, const Pages& pages, const NetworkRules& network,
                      const SessionTable& sessions, Runs& runs) {
  std::make_shared<Request>(std::move(socket), pages, network, sessions, runs)->Read();
}

}  // namespace platform::web
