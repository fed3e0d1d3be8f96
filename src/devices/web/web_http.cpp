#include "devices/web/web_http.h"

#include <string>

namespace platform::web {

bool SameOrigin(std::string_view origin, std::string_view host) {
  if (origin.empty() || host.empty()) return false;
  return origin == "http://" + std::string(host) || origin == "https://" + std::string(host);
}

namespace {

enum class Kind { kPage, kText };

HttpAnswer Answer(int status, Kind kind, std::string_view body, std::string_view policy) {
  HttpAnswer answer;
  answer.status = status;
  answer.headers = {
      {"Server", "quendal-web"},
      {"Content-Type",
       kind == Kind::kPage ? "text/html; charset=utf-8" : "text/plain; charset=utf-8"},
      {"Cache-Control", "no-store"},
      {"Content-Security-Policy", std::string(policy)},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
  };
  if (status == 405) answer.headers.emplace_back("Allow", "GET, HEAD");
  // One request a connection: the page opens its WebSocket on a new one.
  answer.headers.emplace_back("Connection", "close");
  answer.headers.emplace_back("Content-Length", std::to_string(body.size()));
  answer.body = body;
  return answer;
}

}  // namespace

HttpAnswer AnswerRequest(const HttpRequest& request, bool busy, const Pages& pages) {
  if (request.upgrade) {
    if (request.target != "/ws") return Answer(404, Kind::kText, "Not found.\n", pages.busyPolicy);
    if (!SameOrigin(request.origin, request.host)) {
      return Answer(403, Kind::kText, "Forbidden.\n", pages.busyPolicy);
    }
    HttpAnswer answer;
    answer.status = 101;
    answer.upgrade = true;
    return answer;
  }
  if (request.target != "/" && !request.target.starts_with("/?")) {
    return Answer(404, Kind::kText, "Not found.\n", pages.busyPolicy);
  }
  // HEAD as GET without the body (what a monitor asks to see the server is up).
  const bool headOnly = request.method == "HEAD";
  if (request.method != "GET" && !headOnly) {
    return Answer(405, Kind::kText, "Only GET and HEAD.\n", pages.busyPolicy);
  }
  HttpAnswer answer = busy ? Answer(503, Kind::kPage, pages.busy, pages.busyPolicy)
                           : Answer(200, Kind::kPage, pages.page, pages.pagePolicy);
  if (headOnly) answer.body = {};
  return answer;
}

}  // namespace platform::web
