// Which answer each HTTP request to the server gets: the page at "/" (a
// query after it changes nothing), the page's WebSocket at "/ws" from the
// page's own origin alone, and little else. Decided from the request's words
// and whether the server has room, so that the server's code only reads
// requests and writes what it is told.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::web {

// A page elsewhere may not open a session. The browser names the page's
// origin as it was asked for, scheme and Host, so the origin of our own page
// is "http://" or "https://" (behind a proxy) and the Host word for word.
bool SameOrigin(std::string_view origin, std::string_view host);

struct HttpRequest {
  std::string_view method;  // as sent: "GET"
  std::string_view target;  // "/?lang=en"
  std::string_view origin;  // empty: the request has none
  std::string_view host;
  bool upgrade = false;  // a GET asking for a WebSocket
};

// The two pages the server has, each with its Content-Security-Policy.
struct Pages {
  std::string_view page;
  std::string_view pagePolicy;
  std::string_view busy;
  std::string_view busyPolicy;
};

struct HttpAnswer {
  int status = 0;
  // The connection becomes the page's WebSocket: nothing of the rest is sent.
  bool upgrade = false;
  // Every header, in the order sent; Content-Length is the body's length
  // even where the body is not sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string_view body;
};

// busy: the server is stopping or has as many sessions as it may.
HttpAnswer AnswerRequest(const HttpRequest& request, bool busy, const Pages& pages);

}  // namespace platform::web
