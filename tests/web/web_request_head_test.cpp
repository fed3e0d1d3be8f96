// Requests as the bytes a client sends, through the frame, Beast's parser
// and the answer: the status each gets, or that it is still being read.
#include "devices/web/web_request_head.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::web::HeadParser;
using platform::web::HeadRead;
using platform::web::HostRules;
using platform::web::HttpRequest;

const platform::web::Pages kPages{"<canvas page>", "page policy", "text policy"};

// 0: not decided yet.
int Status(const std::string& received) {
  // A fresh parser and fresh words for each call, so no row sees what an earlier one left behind.
  HeadParser parser;
  HttpRequest words;
  const HeadRead head = platform::web::ReadHead(received, parser, words);
  // Asked first: while more bytes are needed, neither the status nor the words are consulted. 0 is
  // free to stand for this since no HTTP status has that value.
  if (head.more) return 0;
  // ReadHead itself has refused the bytes, so AnswerRequest is not asked about such a request.
  if (head.status != 0) return head.status;
  return AnswerRequest(words, kPages, HostRules{true, {}}).status;
}

struct BytesCase {
  const char* what;
  std::string bytes;
  int status;
};

// Where a request breaks two rules, its row fixes which status it gets: a POST with a body is 405,
// for the method, and a GET with a body 413. Some rows are decided before the blank line that ends
// a head, such as "GET / HTTP/2.0", which gets 505 after its first line.
TEST(WebRequestHead, EachMalformedRequestGetsItsStatus) {
  const std::string host = "Host: 127.0.0.1:8080\r\n";
  // Left without its closing blank line, so that a row can add more fields before ending the head.
  const std::string ws =
      "GET /ws HTTP/1.1\r\n" + host +
      "Origin: http://127.0.0.1:8080\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Protocol: quendal\r\n";
  // A literal holding a NUL needs its length given, or the string would stop there: "GET /" and
  // the NUL are 6 bytes, " HTTP/1.1" and the line end 11 more, 17 in all. Two Content-Lengths are
  // refused even when both are 0, though a single 0 gets 200.
  const BytesCase cases[] = {
      {"the page", "GET / HTTP/1.1\r\n" + host + "\r\n", 200},
      {"the page, HTTP/1.0", "GET / HTTP/1.0\r\n" + host + "\r\n", 200},
      {"the WebSocket", ws + "\r\n", 101},
      {"not yet whole", "GET / HTTP/1.1\r\n" + host, 0},
      {"a POST with a body", "POST / HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 405},
      {"a POST with a body sent later", "POST / HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\n",
       405},
      {"a GET with a body", "GET / HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 413},
      {"a GET chunked", "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       413},
      {"the WebSocket with a body", ws + "Content-Length: 2\r\n\r\nhi", 413},
      {"a GET with Content-Length 0", "GET / HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n",
       200},
      {"an 8 KiB header",
       "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(8192, 'a') + "\r\n\r\n", 431},
      {"a 9,000-byte URL", "GET /?" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
       414},
      {"Content-Length with Transfer-Encoding",
       "POST / HTTP/1.1\r\n" + host + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
       400},
      {"Transfer-Encoding with Content-Length",
       "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n",
       400},
      {"Transfer-Encoding gzip with Content-Length",
       "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\n", 400},
      {"two Content-Lengths",
       "GET / HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
      {"two equal Content-Lengths",
       "GET / HTTP/1.1\r\n" + host + "Content-Length: 0\r\nContent-Length: 0\r\n\r\n", 400},
      {"a Content-Length list", "GET / HTTP/1.1\r\n" + host + "Content-Length: 0, 0\r\n\r\n", 400},
      {"a Content-Length that is no number",
       "GET / HTTP/1.1\r\n" + host + "Content-Length: five\r\n\r\n", 400},
      {"a NUL in the target", std::string("GET /\0 HTTP/1.1\r\n", 17) + host + "\r\n", 400},
      {"a NUL in the target, the line not finished", std::string("GET /\0", 6), 400},
      {"HTTP/0.9", "GET /\r\n", 400},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n", 505},
      {"no Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET / HTTP/1.1\r\n" + host + host + "\r\n", 400},
      {"a space in the target", "GET / x HTTP/1.1\r\n" + host + "\r\n", 400},
      {"no target", "GET  HTTP/1.1\r\n" + host + "\r\n", 400},
      {"a field without a colon", "GET / HTTP/1.1\r\n" + host + "Nonsense\r\n\r\n", 400},
      {"a space before the colon", "GET / HTTP/1.1\r\n" + host + "Origin : x\r\n\r\n", 400},
      {"a method that is no token", "G(T / HTTP/1.1\r\n" + host + "\r\n", 400},
      {"a lower-case method", "get / HTTP/1.1\r\n" + host + "\r\n", 405},
      {"an absolute target", "GET http://127.0.0.1:8080/ HTTP/1.1\r\n" + host + "\r\n", 404},
      {"another name", "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", 421},
  };
  for (const BytesCase& c : cases) EXPECT_EQ(Status(c.bytes), c.status) << c.what;
}

TEST(WebRequestHead, TheWordsAreTheRequestsOwn) {
  // Must live on after ReadHead, as Forwarded reads the X-Forwarded-For fields from it below.
  HeadParser parser;
  HttpRequest words;
  const std::string bytes =
      "GET /?lang=en HTTP/1.1\r\nHost: board.example\r\nOrigin: https://board.example\r\n"
      "X-Forwarded-For: 1.2.3.4, 198.51.100.9\r\nUser-Agent: x\r\nX-Forwarded-For: 10.0.0.2\r\n"
      "Content-Length: 0\r\n\r\n";
  const HeadRead head = platform::web::ReadHead(bytes, parser, words);
  // The words are worth checking only for a whole head that was not refused, so the test stops
  // here otherwise.
  ASSERT_FALSE(head.more);
  ASSERT_EQ(head.status, 0);
  EXPECT_EQ(words.method, "GET");
  EXPECT_EQ(words.target, "/?lang=en");
  EXPECT_EQ(words.host, "board.example");
  EXPECT_EQ(words.origin, "https://board.example");
  EXPECT_FALSE(words.upgrade);
  EXPECT_EQ(words.hostFields, 1u);
  // Counts the fields, not their value: "Content-Length: 0" makes this 1.
  EXPECT_EQ(words.contentLengthFields, 1u);
  EXPECT_EQ(words.transferEncodingFields, 0u);
  // Both fields are joined in the order received, with a bare comma between them; the space inside
  // the first one stays. The User-Agent between them changes nothing.
  EXPECT_EQ(platform::web::Forwarded(parser), "1.2.3.4, 198.51.100.9,10.0.0.2");

  // A WebSocket's: what it asks for, its key and version.
  HeadParser again;
  const std::string ws =
      "GET /ws HTTP/1.1\r\nHost: board.example\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Protocol: quendal, token.0123\r\n\r\n";
  // A new parser but the words of the first request, so upgrade has to be overwritten from false
  // to true.
  ASSERT_EQ(platform::web::ReadHead(ws, again, words).status, 0);
  EXPECT_TRUE(words.upgrade);
  // The whole list as sent, not split at its comma.
  EXPECT_EQ(words.protocols, "quendal, token.0123");
  EXPECT_EQ(words.websocketKey, "dGhlIHNhbXBsZSBub25jZQ==");
  EXPECT_EQ(words.websocketVersion, "13");
}

}  // namespace
