#include "devices/web/web_request_head.h"

#include <boost/beast/websocket/rfc6455.hpp>

namespace platform::web {

namespace {

namespace http = boost::beast::http;

std::string_view Words(boost::beast::string_view text) {
  return {text.data(), text.size()};
}

}  // namespace

HeadRead ReadHead(std::string_view received, HeadParser& parser, HttpRequest& words) {
  const HeadSoFar head = FrameHead(received);
  if (head.status != 0) return {false, head.status};
  if (head.size == 0) return {true, 0};
  // The frame has measured the head already; the parser's own limit would
  // only say 431 where the frame said it fits.
  parser.header_limit(2 * kHeadLimit);
  // Whatever the fields say, no body is read: one is refused once the
  // request's words are known.
  parser.skip(true);
  boost::beast::error_code error;
  parser.put(boost::asio::buffer(received.data(), head.size), error);
  // Anything the parser finds wrong is the request's fault: a method, a
  // target, a field or a Content-Length that is no such thing, or framing
  // fields that contradict each other.
  if (error) return {false, 400};
  const auto& request = parser.get();
  words.method = Words(request.method_string());
  words.target = Words(request.target());
  words.origin = Words(request[http::field::origin]);
  words.host = Words(request[http::field::host]);
  words.upgrade = boost::beast::websocket::is_upgrade(request);
  words.protocols = Words(request[http::field::sec_websocket_protocol]);
  words.websocketKey = Words(request[http::field::sec_websocket_key]);
  words.websocketVersion = Words(request[http::field::sec_websocket_version]);
  words.hostFields = request.count(http::field::host);
  // A list in one field ("5, 5") counts as the fields it stands for.
  words.contentLengthFields = request.count(http::field::content_length);
  if (Words(request[http::field::content_length]).find(',') != std::string_view::npos) {
    ++words.contentLengthFields;
  }
  words.transferEncodingFields = request.count(http::field::transfer_encoding);
  words.contentLength = parser.content_length().value_or(0);
  return {false, 0};
}

std::string Forwarded(const HeadParser& parser) {
  std::string forwarded;
  const auto fields = parser.get().equal_range("X-Forwarded-For");
  for (auto field = fields.first; field != fields.second; ++field) {
    if (!forwarded.empty()) forwarded += ",";
    forwarded += Words(field->value());
  }
  return forwarded;
}

}  // namespace platform::web
