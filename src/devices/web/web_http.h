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

// The page, with its Content-Security-Policy, and the policy of the plain
// text answers.
struct Pages {
  std::string_view page;
  std::string_view pagePolicy;
  std::string_view textPolicy;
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

// The page is always answered: a reload at the limit is the applicant's
// own session coming back, and only a new session can be busy.
HttpAnswer AnswerRequest(const HttpRequest& request, const Pages& pages);

// What a page's WebSocket asks for, in its Sec-WebSocket-Protocol (a
// browser's WebSocket sends no header of its own, and the protocols are not
// in the address, which proxies log): the page's protocol, "quendal", and
// with it "token.T" to come back to the session under token T. Without the
// protocol it is not our page.
struct SessionAsk {
  bool ours = false;
  bool resume = false;
  std::string token;
};
SessionAsk ReadSessionAsk(std::string_view protocols);

}  // namespace platform::web
