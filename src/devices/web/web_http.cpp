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

HttpAnswer AnswerRequest(const HttpRequest& request, const Pages& pages) {
  if (request.upgrade) {
    if (request.target != "/ws") return Answer(404, Kind::kText, "Not found.\n", pages.textPolicy);
    if (!SameOrigin(request.origin, request.host)) {
      return Answer(403, Kind::kText, "Forbidden.\n", pages.textPolicy);
    }
    HttpAnswer answer;
    answer.status = 101;
    answer.upgrade = true;
    return answer;
  }
  if (request.target != "/" && !request.target.starts_with("/?")) {
    return Answer(404, Kind::kText, "Not found.\n", pages.textPolicy);
  }
  // HEAD as GET without the body (what a monitor asks to see the server is up).
  const bool headOnly = request.method == "HEAD";
  if (request.method != "GET" && !headOnly) {
    return Answer(405, Kind::kText, "Only GET and HEAD.\n", pages.textPolicy);
  }
  HttpAnswer answer = Answer(200, Kind::kPage, pages.page, pages.pagePolicy);
  if (headOnly) answer.body = {};
  return answer;
}

SessionAsk ReadSessionAsk(std::string_view protocols) {
  SessionAsk ask;
  while (!protocols.empty()) {
    const size_t comma = protocols.find(',');
    std::string_view name = protocols.substr(0, comma);
    protocols = comma == std::string_view::npos ? std::string_view() : protocols.substr(comma + 1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name == "quendal") {
      ask.ours = true;
    } else if (name.starts_with("token.")) {
      ask.resume = true;
      ask.token = name.substr(6);
    }
  }
  return ask;
}

}  // namespace platform::web
