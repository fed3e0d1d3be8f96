// A request's head read from the bytes a connection sent, as far as they go:
// framed as web_http.h says, then through Beast's parser, and made into the
// words the server's answer is decided from. No I/O: the caller reads.
#pragma once

#include <boost/beast/http.hpp>
#include <cstddef>
#include <string>
#include <string_view>

#include "devices/web/web_http.h"

namespace platform::web {

using HeadParser = boost::beast::http::request_parser<boost::beast::http::empty_body>;

struct HeadRead {
  bool more = false;  // nothing decided yet: read on
  int status = 0;     // a refusal's, when the head cannot make a request
};

// received: every byte the connection has sent. A whole head goes into
// parser (new for each connection; it must outlive words, which point into
// it) and words; what comes after the head is not read: no request here has
// a body.
HeadRead ReadHead(std::string_view received, HeadParser& parser, HttpRequest& words);

// The X-Forwarded-For fields of a parsed request, joined with commas.
std::string Forwarded(const HeadParser& parser);

}  // namespace platform::web
