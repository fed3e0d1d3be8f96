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

const Pages kPages{"<canvas page>", "page policy", "text policy"};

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
  int status;
  std::string_view body;  // "(upgrade)": the WebSocket
};

TEST(WebHttp, ThePageAtTheRootTheWebSocketAtWsAndNothingElse) {
  const std::string_view kOurs = "http://127.0.0.1:8080";
  const RequestCase cases[] = {
      {"GET", "/", false, "", 200, "<canvas page>"},
      {"GET", "/?lang=en", false, "", 200, "<canvas page>"},
      {"GET", "/?", false, "", 200, "<canvas page>"},
      {"GET", "/index.html", false, "", 404, "Not found.\n"},
      {"GET", "/QUENDAL.TXT", false, "", 404, "Not found.\n"},
      {"GET", "/../QUENDAL.TXT", false, "", 404, "Not found.\n"},
      {"GET", "//", false, "", 404, "Not found.\n"},
      {"GET", "/ws", false, kOurs, 404, "Not found.\n"},
      {"POST", "/", false, "", 405, "Only GET and HEAD.\n"},
      {"PUT", "/", false, "", 405, "Only GET and HEAD.\n"},
      {"get", "/", false, "", 405, "Only GET and HEAD.\n"},
      {"POST", "/x", false, "", 404, "Not found.\n"},
      {"GET", "/ws", true, kOurs, 101, "(upgrade)"},
      {"GET", "/ws", true, "https://127.0.0.1:8080", 101, "(upgrade)"},
      {"GET", "/ws", true, "http://evil.example", 403, "Forbidden.\n"},
      {"GET", "/ws", true, "", 403, "Forbidden.\n"},
      {"GET", "/", true, kOurs, 404, "Not found.\n"},
      {"GET", "/other", true, kOurs, 404, "Not found.\n"},
      {"GET", "/ws?x", true, kOurs, 404, "Not found.\n"},
  };
  for (const RequestCase& c : cases) {
    const HttpRequest request{c.method, c.target, c.origin, "127.0.0.1:8080", c.upgrade};
    // Whether the server is full or not: a reload at the limit is an
    // applicant's own session, and only the WebSocket's new session is busy.
    const HttpAnswer answer = AnswerRequest(request, kPages);
    const std::string what =
        std::string(c.method) + " " + std::string(c.target) + (c.upgrade ? " upgrade" : "");
    EXPECT_EQ(answer.status, c.status) << what;
    if (c.body == "(upgrade)") {
      EXPECT_TRUE(answer.upgrade) << what;
      continue;
    }
    EXPECT_FALSE(answer.upgrade) << what;
    EXPECT_EQ(answer.body, c.body) << what;
    EXPECT_EQ(Header(answer, "Content-Type"),
              c.status == 200 ? "text/html; charset=utf-8" : "text/plain; charset=utf-8")
        << what;
    EXPECT_EQ(Header(answer, "Content-Security-Policy"),
              c.status == 200 ? "page policy" : "text policy")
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
  for (const std::string_view target : {"/", "/?lang=en"}) {
    const HttpAnswer get = AnswerRequest({"GET", target, "", "127.0.0.1:8080", false}, kPages);
    const HttpAnswer head = AnswerRequest({"HEAD", target, "", "127.0.0.1:8080", false}, kPages);
    EXPECT_EQ(head.status, get.status) << target;
    EXPECT_EQ(head.headers, get.headers) << target;
    EXPECT_EQ(head.body, "") << target;
    EXPECT_EQ(Header(head, "Content-Length"), std::to_string(get.body.size())) << target;
    EXPECT_FALSE(get.body.empty());
  }
}

TEST(WebHttp, TheWebSocketSaysWhatItAsksForInItsProtocols) {
  struct Case {
    std::string_view protocols;
    bool ours;
    bool resume;
    std::string_view token;
  };
  const Case cases[] = {
      {"quendal", true, false, ""},
      {"quendal, token.0123abcd", true, true, "0123abcd"},
      {"token.0123abcd,quendal", true, true, "0123abcd"},
      {" quendal ,\ttoken.ff ", true, true, "ff"},
      {"quendal, token.", true, true, ""},
      // Not our page: a WebSocket without the protocol, or with another.
      {"", false, false, ""},
      {"token.0123abcd", false, true, "0123abcd"},
      {"chat, superchat", false, false, ""},
      {"quendalx", false, false, ""},
  };
  for (const Case& c : cases) {
    const platform::web::SessionAsk ask = platform::web::ReadSessionAsk(c.protocols);
    EXPECT_EQ(ask.ours, c.ours) << c.protocols;
    EXPECT_EQ(ask.resume, c.resume) << c.protocols;
    EXPECT_EQ(ask.token, c.token) << c.protocols;
  }
}

}  // namespace
