// Which answer each request to the web server gets, and which pages may
// open a session.
#include "devices/web/web_http.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using platform::web::AnswerRequest;
using platform::web::HostRules;
using platform::web::HttpAnswer;
using platform::web::HttpRequest;
using platform::web::Pages;
using platform::web::SameOrigin;

// The server of most cases: on 127.0.0.1, no names listed.
const HostRules kLoopback{true, {}};

// One row of the origin table: the Origin field as a browser sends it, scheme included, beside the
// Host field it is compared with, which carries no scheme.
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
    // Both strings go into the failure message, as the rows share one assertion and differ only in
    // these.
    EXPECT_EQ(SameOrigin(c.origin, c.host), c.same) << c.origin << " from " << c.host;
  }
}

// The page's body, the policy sent with it, and the policy sent with plain text answers. The three
// values differ, so a check can tell which of them an answer carried.
const Pages kPages{"<canvas page>", "page policy", "text policy"};

// Gives the value of the first field with this name, compared in exact case.
std::string Header(const HttpAnswer& answer, std::string_view name) {
  for (const auto& [field, value] : answer.headers) {
    if (field == name) return value;
  }
  // A missing field gives a marker and not an empty string, so that a field sent with an empty
  // value can't pass for one left out.
  return "(none)";
}

// One request and the answer due to it. The Host is the same for the whole table, so the origin
// alone decides whether a row comes from our own page.
struct RequestCase {
  std::string_view method;
  std::string_view target;
  // Whether the request asks to become a WebSocket. The same target can get another answer for it:
  // "/ws" is 404 without and 101 with, "/" is 200 without and 404 with.
  bool upgrade;
  std::string_view origin;
  int status;
  std::string_view body;  // "(upgrade)": the WebSocket
};

// The target is judged before the method: POST to "/x" is 404, while POST to "/" is 405. A query
// is ignored at the root, so "/?lang=en" is the page, but "/ws?x" is not the WebSocket's target.
// Methods are matched in exact case, so "get" is refused like PUT.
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
    HttpRequest request{c.method, c.target, c.origin, "127.0.0.1:8080", c.upgrade};
    // A row that asks for an upgrade gets a complete handshake, so its 403 or 404 comes from the
    // origin or the target and not from a missing field, which would be 400.
    if (c.upgrade) {
      request.protocols = "quendal";
      request.websocketKey = "dGhlIHNhbXBsZSBub25jZQ==";
      request.websocketVersion = "13";
    }
    // Whether the server is full or not: a reload at the limit is an
    // applicant's own session, and only the WebSocket's new session is busy.
    const HttpAnswer answer = AnswerRequest(request, kPages, kLoopback);
    const std::string what =
        std::string(c.method) + " " + std::string(c.target) + (c.upgrade ? " upgrade" : "");
    EXPECT_EQ(answer.status, c.status) << what;
    // The marker is not compared with the body. An upgrade answer has its flag checked and skips
    // the checks below, which are for answers that carry a page or a text.
    if (c.body == "(upgrade)") {
      EXPECT_TRUE(answer.upgrade) << what;
      continue;
    }
    EXPECT_FALSE(answer.upgrade) << what;
    EXPECT_EQ(answer.body, c.body) << what;
    // In this table 200 is the HTML page, and what reaches this line with another status is a
    // plain text refusal.
    EXPECT_EQ(Header(answer, "Content-Type"),
              c.status == 200 ? "text/html; charset=utf-8" : "text/plain; charset=utf-8")
        << what;
    // The policy goes with the kind of body: the page needs its own, and a refusal's text gets the
    // other even at the page's own address, as POST to "/" does.
    EXPECT_EQ(Header(answer, "Content-Security-Policy"),
              c.status == 200 ? "page policy" : "text policy")
        << what;
    // Allow belongs to 405 alone; on the other answers the field must be absent, which Header
    // reports as "(none)".
    EXPECT_EQ(Header(answer, "Allow"), c.status == 405 ? "GET, HEAD" : "(none)") << what;
    // Counted from the expected body: 13 for "<canvas page>", 11 for "Not found.\n" with its line
    // feed.
    EXPECT_EQ(Header(answer, "Content-Length"), std::to_string(c.body.size())) << what;
    // Every answer: never cached, never sniffed, framed or followed by a referrer.
    EXPECT_EQ(Header(answer, "Cache-Control"), "no-store") << what;
    EXPECT_EQ(Header(answer, "X-Content-Type-Options"), "nosniff") << what;
    EXPECT_EQ(Header(answer, "X-Frame-Options"), "DENY") << what;
    EXPECT_EQ(Header(answer, "Referrer-Policy"), "no-referrer") << what;
    // One request to a connection: the server doesn't offer to read another after its answer.
    EXPECT_EQ(Header(answer, "Connection"), "close") << what;
  }
}

// HEAD is compared with the GET of the same target, field by field, so a header that is added to
// one and not to the other fails here.
TEST(WebHttp, HeadIsGetWithoutTheBody) {
  for (const std::string_view target : {"/", "/?lang=en"}) {
    const HttpAnswer get =
        AnswerRequest({"GET", target, "", "127.0.0.1:8080", false}, kPages, kLoopback);
    const HttpAnswer head =
        AnswerRequest({"HEAD", target, "", "127.0.0.1:8080", false}, kPages, kLoopback);
    EXPECT_EQ(head.status, get.status) << target;
    EXPECT_EQ(head.headers, get.headers) << target;
    EXPECT_EQ(head.body, "") << target;
    // The length is that of the body GET would send, 13 here, although HEAD's own body is empty.
    EXPECT_EQ(Header(head, "Content-Length"), std::to_string(get.body.size())) << target;
    // Guards the test itself: with an empty page, the checks that HEAD drops the body but keeps
    // its length would hold without proving anything.
    EXPECT_FALSE(get.body.empty());
  }
}

// One Host field set against a server's rules: whether it listens on loopback, and which names it
// lists.
struct HostCase {
  std::string_view host;
  bool loopback;  // the server's address
  // Names in the form HostName gives: lower case, no port, an IPv6 address in brackets and in its
  // short spelling.
  std::vector<std::string> names;
  bool allowed;
};

// The Host must first parse as a name or address with an optional port; if it doesn't, it is
// refused under any rules, as the empty one is off loopback too. Then a loopback name or a listed
// one is allowed. What is left, such as evil.example, passes only off loopback with an empty list:
// adding board.example to that list turns the same Host from allowed to refused.
TEST(WebHttp, AServerOnLoopbackAnswersLoopbackNamesAndTheListedOnes) {
  // The IPv6 entry is there to show that addresses are compared by value: the row with
  // [2001:DB8:0::1]:8443 matches it despite the capitals, the extra zero group and the port.
  const std::vector<std::string> board = {"board.example", "[2001:db8::1]"};
  const HostCase cases[] = {
      {"127.0.0.1:8080", true, {}, true},
      {"127.0.0.1", true, {}, true},
      {"127.0.0.2:8080", true, {}, true},
      {"localhost:8080", true, {}, true},
      {"LocalHost", true, {}, true},
      {"[::1]:8080", true, {}, true},
      {"[::1]", true, {}, true},
      {"[0:0:0:0:0:0:0:1]:80", true, {}, true},
      // DNS rebinding: a name of the attacker's that leads to 127.0.0.1.
      {"evil.example", true, {}, false},
      {"evil.example:8080", true, {}, false},
      {"localhost.evil.example", true, {}, false},
      {"127.0.0.1.evil.example", true, {}, false},
      {"10.0.0.1:8080", true, {}, false},
      {"[2001:db8::2]:8080", true, {}, false},
      // Not a name and a port at all.
      {"", true, {}, false},
      {"127.0.0.1:80x", true, {}, false},
      {"127.0.0.1:8080:80", true, {}, false},
      {"::1", true, {}, false},
      {"[::1", true, {}, false},
      {"[::1]x", true, {}, false},
      {"[localhost]", true, {}, false},
      {"local_host", true, {}, false},
      {"evil.example/", true, {}, false},
      {"user@127.0.0.1", true, {}, false},
      // The names the sysop lists (the proxy passes the public one), with
      // or without a port, in any case; the loopback ones as well.
      {"board.example", true, board, true},
      {"Board.Example:443", true, board, true},
      {"[2001:DB8:0::1]:8443", true, board, true},
      {"evil.example", true, board, false},
      {"board.example.evil.example", true, board, false},
      {"localhost:8080", true, board, true},
      // On any other address any name, unless the sysop lists some.
      {"evil.example", false, {}, true},
      {"203.0.113.5:8080", false, {}, true},
      {"", false, {}, false},
      {"evil example", false, {}, false},
      {"evil.example", false, board, false},
      {"board.example:8080", false, board, true},
      {"127.0.0.1:8080", false, board, true},
  };
  for (const HostCase& c : cases) {
    // The rules are built anew for each row from its address kind and its names, so no row depends
    // on the one before.
    EXPECT_EQ(platform::web::HostAllowed(c.host, {c.loopback, c.names}), c.allowed)
        << "\"" << c.host << "\" on " << (c.loopback ? "loopback" : "another address") << ", "
        << c.names.size() << " names";
  }
}

// HostName turns a configured name into the one spelling used for comparing, and gives an empty
// string for what it refuses. A port is refused rather than cut off, an IPv6 address needs its
// brackets, and brackets may hold nothing but an address. [2001:DB8:0:0::1] becomes [2001:db8::1].
TEST(WebHttp, HostTakesANameOrAnAddressWithoutAPort) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"board.example", "board.example"},
      {"Board.Example", "board.example"},
      {"203.0.113.5", "203.0.113.5"},
      {"[2001:DB8:0:0::1]", "[2001:db8::1]"},
      {"board.example:443", ""},
      {"2001:db8::1", ""},
      {"[board.example]", ""},
      {"[::ffff:127.0.0.1]", ""},
      {"", ""},
      {"board example", ""},
      {"board.example/apply", ""},
  };
  // The empty result is the refusal itself, so a caller has to test for it before using the name.
  for (const auto& [text, name] : cases) EXPECT_EQ(platform::web::HostName(text), name) << text;
}

// A connection's peer, the forwarded field that came with it, and the address the applicant is
// then known by. These addresses have no brackets, unlike those in a Host.
struct ForwardedCase {
  std::string_view peer;
  std::string_view forwarded;  // X-Forwarded-For, the fields joined with commas
  std::string_view address;
};

TEST(WebHttp, TheApplicantsAddressIsTheOneAListedProxyForwards) {
  // Three proxies, so that an entry in the field can name a listed proxy other than the peer, and
  // one is IPv6 to be matched from a longer spelling.
  const std::vector<std::string> proxies = {"127.0.0.1", "10.0.0.2", "2001:db8::7"};
  const ForwardedCase cases[] = {
      {"203.0.113.5", "", "203.0.113.5"},
      // From anyone but a listed proxy, the field is the client's own word.
      {"203.0.113.5", "198.51.100.9", "203.0.113.5"},
      {"10.0.0.3", "198.51.100.9", "10.0.0.3"},
      // The listed proxy's word: the entry it added, at the end.
      {"127.0.0.1", "198.51.100.9", "198.51.100.9"},
      {"127.0.0.1", " 198.51.100.9 ", "198.51.100.9"},
      {"127.0.0.1", "1.2.3.4, 198.51.100.9", "198.51.100.9"},
      {"127.0.0.1", "1.2.3.4,198.51.100.9", "198.51.100.9"},
      {"127.0.0.1", "2001:DB8::9", "2001:db8::9"},
      // One hop: an entry that names a listed proxy is that proxy's client
      // (a user on the proxy's machine), not a proxy to take the word of.
      {"127.0.0.1", "198.51.100.9, 127.0.0.1", "127.0.0.1"},
      {"127.0.0.1", "1.2.3.4, 198.51.100.9, 10.0.0.2", "10.0.0.2"},
      {"127.0.0.1", "1.2.3.4, 10.0.0.2", "10.0.0.2"},
      // A proxy that forwards nothing, or nothing an address: its own.
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "unknown", "127.0.0.1"},
      {"127.0.0.1", "198.51.100.9:4711", "127.0.0.1"},
      {"127.0.0.1", "1.2.3.4, x", "127.0.0.1"},
      {"127.0.0.1", "198.51.100.9,", "127.0.0.1"},
      // A dual-stack socket's peers, in one spelling with the proxies'.
      {"::ffff:127.0.0.1", "198.51.100.9", "198.51.100.9"},
      {"::ffff:203.0.113.5", "198.51.100.9", "203.0.113.5"},
      {"2001:db8:0::7", "198.51.100.9", "198.51.100.9"},
      {"-", "198.51.100.9", "-"},
  };
  for (const ForwardedCase& c : cases) {
    EXPECT_EQ(platform::web::ApplicantAddress(c.peer, c.forwarded, proxies), c.address)
        << c.peer << " forwarding \"" << c.forwarded << "\"";
  }
  EXPECT_EQ(platform::web::ApplicantAddress("127.0.0.1", "198.51.100.9", {}), "127.0.0.1");
}

// Some bytes as received so far and what FrameHead makes of them. The strings are owned, not
// views, because many rows are put together from temporaries that end with the table's
// initialisation.
struct HeadCase {
  std::string what;
  std::string received;
  // Counts through the blank line that ends the head and not beyond it, so what follows in the
  // buffer can be told apart from it.
  size_t size;  // a whole head's
  int status;   // a refusal's; both zero: more to read
};

// FrameHead is given the whole buffer each time and has three results: a size for a finished head,
// a status for a refusal, or zero in both while more bytes could still make a request. A refusal
// doesn't wait for the end of the head, so a peer can't make the server hold a growing buffer for
// a request that is already lost.
TEST(WebHttp, AHeadIsRefusedAsSoonAsItCannotMakeARequest) {
  // 35 bytes: 16 for the request line, 15 for the Host field, 4 for the two line ends. The row
  // with POST after it still gives 35.
  const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // A finished request line of 16 bytes, line end included. Rows that add to it test the fields
  // alone.
  const std::string line = "GET / HTTP/1.1\r\n";
  // Five bytes past the line limit, since "GET /" stands before a run that is already as long as
  // the limit.
  const std::string longTarget = "GET /" + std::string(platform::web::kLineLimit, 'a');
  // Longer than the whole head may be, even before the request line is put in front of it.
  const std::string field = "X: " + std::string(platform::web::kHeadLimit, 'a');
  // The line limit leaves out the line end: 5 bytes of "GET /", the limit less 14, and 9 of "
  // HTTP/1.1" make exactly the limit, and the four bytes of CR LF CR LF give the size. The head
  // limit counts everything: 16 + 3 + (limit - 23) + 4 is the limit itself. Rows with a NUL pass
  // an explicit length, as the literal would otherwise be cut there. A final CR is no error yet,
  // because its LF may still come.
  const HeadCase cases[] = {
      {"whole", get, get.size(), 0},
      {"whole, a body after it", get + "POST", get.size(), 0},
      {"no fields", "GET / HTTP/1.0\r\n\r\n", 18, 0},
      {"nothing yet", "", 0, 0},
      {"half a line", "GET / HT", 0, 0},
      {"a line ending", "GET / HTTP/1.1\r", 0, 0},
      {"a line", line, 0, 0},
      {"fields", line + "Host: a\r\nOrigin: b\r\n\r", 0, 0},
      {"HTTP/0.9", "GET /\r\n", 0, 400},
      {"no target", "GET\r\n", 0, 400},
      {"not HTTP", "GET / FTP/1.1\r\n", 0, 400},
      {"HTTP/1.10", "GET / HTTP/1.10\r\n", 0, 400},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n", 0, 505},
      {"HTTP/0.9 with a version", "GET / HTTP/0.9\r\n", 0, 505},
      {"NUL in the target, the line unfinished", std::string("GET /\0", 6), 0, 400},
      {"NUL in a field", line + std::string("Host: a\0", 8), 0, 400},
      {"ESC in the target", "GET /\x1b[2J HTTP/1.1\r\n\r\n", 0, 400},
      {"DEL", "GET /\x7f HTTP/1.1\r\n\r\n", 0, 400},
      {"a bare LF", "GET / HTTP/1.1\n", 0, 400},
      {"a bare CR", "GET / HTTP/1.1\rHost: a", 0, 400},
      {"a tab in a field", line + "Host:\t127.0.0.1\r\n\r\n", line.size() + 19, 0},
      {"a line at the limit",
       "GET /" + std::string(platform::web::kLineLimit - 14, 'a') + " HTTP/1.1\r\n\r\n",
       platform::web::kLineLimit + 4, 0},
      {"a line past the limit, unfinished", longTarget, 0, 414},
      {"a line past the limit", longTarget + " HTTP/1.1\r\n\r\n", 0, 414},
      {"a line at the limit, unfinished", std::string(platform::web::kLineLimit, 'a') + "\r", 0, 0},
      {"a field past the limit, unfinished", line + field, 0, 431},
      {"a field past the limit", line + field + "\r\n\r\n", 0, 431},
      {"a head at the limit",
       line + "X: " + std::string(platform::web::kHeadLimit - line.size() - 7, 'a') + "\r\n\r\n",
       platform::web::kHeadLimit, 0},
      {"a head one past the limit",
       line + "X: " + std::string(platform::web::kHeadLimit - line.size() - 6, 'a') + "\r\n\r\n", 0,
       431},
  };
  for (const HeadCase& c : cases) {
    const platform::web::HeadSoFar head = platform::web::FrameHead(c.received);
    // Both numbers are compared in each row, so a refusal that also reports a size fails, as does
    // a finished head that carries a status.
    EXPECT_EQ(head.size, c.size) << c.what;
    EXPECT_EQ(head.status, c.status) << c.what;
  }
}

// A request changed in one respect, the rules of the server it reaches, and the status that must
// follow.
struct FramingCase {
  std::string_view what;
  HttpRequest request;
  HostRules hosts;
  int status;
};

// Shows which check wins when several could apply. Repeated or contradictory framing fields are
// 400, ahead of the 413 for a body. The method comes before the body, so POST with 5 bytes is 405.
// A Host the server doesn't answer to is 421 even when the Origin agrees with it, and an Origin
// that differs from an allowed Host is 403.
TEST(WebHttp, ARequestFramedTwoWaysOrForAnotherNameIsRefused) {
  const std::string_view kOurs = "http://127.0.0.1:8080";
  // The counts of fields are left at their defaults, which stand for an ordinary request: one Host
  // and no body. The first row proves that it is answered with 200.
  const HttpRequest page{"GET", "/", "", "127.0.0.1:8080"};
  // Takes the request by value and returns the changed copy, so page and ws stay as they are and
  // each row differs from an accepted request only by its own change.
  const auto with = [](HttpRequest request, auto change) {
    change(request);
    return request;
  };
  // A handshake that is accepted as it stands. The rows below take away or alter one part at a
  // time, so the part named in the row is what the refusal is for.
  const HttpRequest ws =
      with(HttpRequest{"GET", "/ws", kOurs, "127.0.0.1:8080", true}, [](HttpRequest& r) {
        r.protocols = "quendal, token.0123";
        r.websocketKey = "dGhlIHNhbXBsZSBub25jZQ==";
        r.websocketVersion = "13";
      });
  // On loopback with one listed name, so board.example is allowed for being listed and not because
  // any name would do.
  const HostRules board{true, {"board.example"}};
  const FramingCase cases[] = {
      {"the page", page, kLoopback, 200},
      {"the WebSocket", ws, kLoopback, 101},
      {"two Hosts", with(page, [](HttpRequest& r) { r.hostFields = 2; }), kLoopback, 400},
      {"no Host", with(page, [](HttpRequest& r) { r.hostFields = 0; }), kLoopback, 400},
      {"an empty Host", with(page, [](HttpRequest& r) { r.host = ""; }), kLoopback, 400},
      {"two Content-Lengths", with(page, [](HttpRequest& r) { r.contentLengthFields = 2; }),
       kLoopback, 400},
      {"Content-Length and Transfer-Encoding",
       with(page,
            [](HttpRequest& r) {
              // One of each, so neither field is repeated: it is the pair that is refused. The two
              // could put the end of the body in different places. A single Transfer-Encoding is
              // 413 instead.
              r.contentLengthFields = 1;
              r.transferEncodingFields = 1;
            }),
       kLoopback, 400},
      {"two Transfer-Encodings", with(page, [](HttpRequest& r) { r.transferEncodingFields = 2; }),
       kLoopback, 400},
      {"GET with a body",
       with(page,
            [](HttpRequest& r) {
              r.contentLengthFields = 1;
              // The length makes this 413, not the presence of the field: the next row has the
              // field with a length of zero and gets the page.
              r.contentLength = 5;
            }),
       kLoopback, 413},
      {"GET with an empty body", with(page, [](HttpRequest& r) { r.contentLengthFields = 1; }),
       kLoopback, 200},
      {"GET chunked", with(page, [](HttpRequest& r) { r.transferEncodingFields = 1; }), kLoopback,
       413},
      {"the WebSocket with a body", with(ws, [](HttpRequest& r) { r.contentLength = 5; }),
       kLoopback, 413},
      // Not our page's WebSocket: no session for it (once it was held open
      // for ever, waiting for a word).
      {"a WebSocket without the page's protocol",
       with(ws, [](HttpRequest& r) { r.protocols = ""; }), kLoopback, 400},
      {"a WebSocket of another protocol", with(ws, [](HttpRequest& r) { r.protocols = "chat"; }),
       kLoopback, 400},
      {"a WebSocket without its key", with(ws, [](HttpRequest& r) { r.websocketKey = ""; }),
       kLoopback, 400},
      {"a WebSocket of another version", with(ws, [](HttpRequest& r) { r.websocketVersion = "8"; }),
       kLoopback, 400},
      {"POST with a body",
       with(page,
            [](HttpRequest& r) {
              r.method = "POST";
              r.contentLengthFields = 1;
              r.contentLength = 5;
            }),
       kLoopback, 405},
      // DNS rebinding: the attacker's page asks for its own name, so the
      // Origin matches the Host, and only the name tells.
      {"the page for evil.example", with(page, [](HttpRequest& r) { r.host = "evil.example"; }),
       kLoopback, 421},
      {"the WebSocket for evil.example",
       with(ws,
            [](HttpRequest& r) {
              // Host and Origin change together, so the origin check alone would let this through
              // and the 421 can only come from the host rules.
              r.host = "evil.example";
              r.origin = "http://evil.example";
            }),
       kLoopback, 421},
      {"the WebSocket for evil.example on another address",
       with(ws,
            [](HttpRequest& r) {
              // The same request as in the row before. Off loopback with an empty list any
              // well-formed name is answered, and since the Origin matches, the session opens.
              r.host = "evil.example";
              r.origin = "http://evil.example";
            }),
       HostRules{false, {}}, 101},
      {"the WebSocket for the listed name",
       with(ws,
            [](HttpRequest& r) {
              r.host = "board.example";
              // The Host has no scheme to compare, so https is as good as http here, as when a
              // proxy takes the encrypted connection.
              r.origin = "https://board.example";
            }),
       board, 101},
      {"the listed name, another page's WebSocket",
       with(ws,
            [](HttpRequest& r) {
              // The Host is listed and passes, which leaves the differing Origin as the reason for
              // the 403.
              r.host = "board.example";
              r.origin = "https://evil.example";
            }),
       board, 403},
      // Everywhere the Origin, when there is one, is the Host's.
      {"the page from a script elsewhere",
       with(page, [](HttpRequest& r) { r.origin = "http://evil.example"; }), kLoopback, 403},
      {"the page from its own origin",
       with(page, [](HttpRequest& r) { r.origin = "http://127.0.0.1:8080"; }), kLoopback, 200},
  };
  for (const FramingCase& c : cases) {
    EXPECT_EQ(AnswerRequest(c.request, kPages, c.hosts).status, c.status) << c.what;
  }
}

// Refusal is called directly, so statuses that come from FrameHead, such as 414, 431 and 505, are
// covered along with those that AnswerRequest gives.
TEST(WebHttp, EveryRefusalSaysWhyInPlainText) {
  for (const int status : {400, 403, 404, 405, 413, 414, 421, 431, 505}) {
    const HttpAnswer answer = platform::web::Refusal(status, kPages);
    EXPECT_EQ(answer.status, status);
    EXPECT_FALSE(answer.upgrade);
    EXPECT_EQ(Header(answer, "Content-Type"), "text/plain; charset=utf-8") << status;
    EXPECT_EQ(Header(answer, "Connection"), "close") << status;
    // Measured on the body actually sent, so the wording can change without this test, but the
    // length has to follow it.
    EXPECT_EQ(Header(answer, "Content-Length"), std::to_string(answer.body.size())) << status;
    EXPECT_TRUE(answer.body.ends_with(".\n")) << status;
    // Only 400 may use the general text. A status without words of its own that fell back to "Bad
    // request.\n" would fail here.
    EXPECT_TRUE(status == 400 || answer.body != "Bad request.\n") << status;
  }
}

// ReadSessionAsk splits the list at commas, trims spaces and tabs, and takes the entries in any
// order. "quendal" must be a whole entry, so "quendalx" is not ours. An entry that begins with
// "token." asks to resume, and the rest of it is the token.
TEST(WebHttp, TheWebSocketSaysWhatItAsksForInItsProtocols) {
  struct Case {
    std::string_view protocols;
    // Independent of resume: a token without "quendal" beside it is still read, but the ask is not
    // ours. A caller has to look at both.
    bool ours;
    // Kept apart from the token, because "token." with nothing after it still asks to resume, only
    // with an empty token; without this flag it would look like a request for a new session.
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
