// Which answer each request to the web server gets, and which pages may
// open a session.
#include "devices/web/web_http.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using platform::web::AnswerRequest;
using platform::web::HttpAnswer;
using platform::web::HttpRequest;
using platform::web::Pages;
using platform::web::SameOrigin;

struct OriginCase {
  std::string_view origin;
  std::string_view host;
  bool same;
};

TEST(WebHttp, OnlyThePagesOwnOriginMayOpenASession) {
  const OriginCase cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"https://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"http://board.example", "board.example", true},
      {"http://[::1]:8080", "[::1]:8080", true},
      // Another name that merely ends or begins like ours.
      {"http://evil127.0.0.1:8080", "127.0.0.1:8080", false},
      {"https://x.127.0.0.1:8080", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8080.evil.example", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
      {"http://127.0.0.1", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8080", "127.0.0.1", false},
      {"http://127.0.0.1:8080/", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8080/ws", "127.0.0.1:8080", false},
      {"ws://127.0.0.1:8080", "127.0.0.1:8080", false},
      {"127.0.0.1:8080", "127.0.0.1:8080", false},
      // A sandboxed frame or a file says "null".
      {"null", "127.0.0.1:8080", false},
      {"", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8080", "", false},
      {"http://", "", false},
      // Word for word: browsers write the origin in lower case.
      {"HTTP://127.0.0.1:8080", "127.0.0.1:8080", false},
      {"http://Board.example", "board.example", false},
      {"http://board.example", "Board.example", false},
  };
  for (const OriginCase& c : cases) {
    EXPECT_EQ(SameOrigin(c.origin, c.host), c.same) << c.origin << " from " << c.host;
  }
}

const Pages kPages{"<canvas page>", "page policy", "<busy page>", "busy policy"};

std::string Header(const HttpAnswer& answer, std::string_view name) {
  for (const auto& [field, value] : answer.headers) {
    if (field == name) return value;
  }
  return "(none)";
}

struct RequestCase {
  std::string_view method;
  std::string_view target;
  bool upgrade;
  std::string_view origin;
  bool busy;
  int status;
  std::string_view body;  // "(upgrade)": the WebSocket
};

TEST(WebHttp, ThePageAtTheRootTheWebSocketAtWsAndNothingElse) {
  const std::string_view kOurs = "http://127.0.0.1:8080";
  const RequestCase cases[] = {
      {"GET", "/", false, "", false, 200, "<canvas page>"},
      {"GET", "/?lang=en", false, "", false, 200, "<canvas page>"},
      {"GET", "/?", false, "", false, 200, "<canvas page>"},
      {"GET", "/index.html", false, "", false, 404, "Not found.\n"},
      {"GET", "/QUENDAL.TXT", false, "", false, 404, "Not found.\n"},
      {"GET", "/../QUENDAL.TXT", false, "", false, 404, "Not found.\n"},
      {"GET", "//", false, "", false, 404, "Not found.\n"},
      {"GET", "/ws", false, kOurs, false, 404, "Not found.\n"},
      {"POST", "/", false, "", false, 405, "Only GET and HEAD.\n"},
      {"PUT", "/", false, "", false, 405, "Only GET and HEAD.\n"},
      {"get", "/", false, "", false, 405, "Only GET and HEAD.\n"},
      {"POST", "/x", false, "", false, 404, "Not found.\n"},
      {"GET", "/ws", true, kOurs, false, 101, "(upgrade)"},
      {"GET", "/ws", true, "https://127.0.0.1:8080", false, 101, "(upgrade)"},
      {"GET", "/ws", true, "http://evil.example", false, 403, "Forbidden.\n"},
      {"GET", "/ws", true, "", false, 403, "Forbidden.\n"},
      {"GET", "/", true, kOurs, false, 404, "Not found.\n"},
      {"GET", "/other", true, kOurs, false, 404, "Not found.\n"},
      {"GET", "/ws?x", true, kOurs, false, 404, "Not found.\n"},
      // Full or stopping: the page says so; a page already open still
      // reaches the relay, which tells it "busy" itself.
      {"GET", "/", false, "", true, 503, "<busy page>"},
      {"GET", "/?lang=en", false, "", true, 503, "<busy page>"},
      {"GET", "/ws", true, kOurs, true, 101, "(upgrade)"},
      {"POST", "/", false, "", true, 405, "Only GET and HEAD.\n"},
      {"GET", "/index.html", false, "", true, 404, "Not found.\n"},
  };
  for (const RequestCase& c : cases) {
    const HttpRequest request{c.method, c.target, c.origin, "127.0.0.1:8080", c.upgrade};
    const HttpAnswer answer = AnswerRequest(request, c.busy, kPages);
    const std::string what = std::string(c.method) + " " + std::string(c.target) +
                             (c.upgrade ? " upgrade" : "") + (c.busy ? " busy" : "");
    EXPECT_EQ(answer.status, c.status) << what;
    if (c.body == "(upgrade)") {
      EXPECT_TRUE(answer.upgrade) << what;
      continue;
    }
    EXPECT_FALSE(answer.upgrade) << what;
    EXPECT_EQ(answer.body, c.body) << what;
    const bool page = c.status == 200 || c.status == 503;
    EXPECT_EQ(Header(answer, "Content-Type"),
              page ? "text/html; charset=utf-8" : "text/plain; charset=utf-8")
        << what;
    EXPECT_EQ(Header(answer, "Content-Security-Policy"),
              c.status == 200 ? "page policy" : "busy policy")
        << what;
    EXPECT_EQ(Header(answer, "Allow"), c.status == 405 ? "GET, HEAD" : "(none)") << what;
    EXPECT_EQ(Header(answer, "Content-Length"), std::to_string(c.body.size())) << what;
    // Every answer: never cached, never sniffed, framed or followed by a referrer.
    EXPECT_EQ(Header(answer, "Cache-Control"), "no-store") << what;
    EXPECT_EQ(Header(answer, "X-Content-Type-Options"), "nosniff") << what;
    EXPECT_EQ(Header(answer, "X-Frame-Options"), "DENY") << what;
    EXPECT_EQ(Header(answer, "Referrer-Policy"), "no-referrer") << what;
    EXPECT_EQ(Header(answer, "Connection"), "close") << what;
  }
}

TEST(WebHttp, HeadIsGetWithoutTheBody) {
  for (const bool busy : {false, true}) {
    for (const std::string_view target : {"/", "/?lang=en"}) {
      const HttpAnswer get =
          AnswerRequest({"GET", target, "", "127.0.0.1:8080", false}, busy, kPages);
      const HttpAnswer head =
          AnswerRequest({"HEAD", target, "", "127.0.0.1:8080", false}, busy, kPages);
      EXPECT_EQ(head.status, get.status) << target;
      EXPECT_EQ(head.headers, get.headers) << target;
      EXPECT_EQ(head.body, "") << target;
      EXPECT_EQ(Header(head, "Content-Length"), std::to_string(get.body.size())) << target;
      EXPECT_FALSE(get.body.empty());
    }
  }
}

}  // namespace
