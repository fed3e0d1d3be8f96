// Which answer each HTTP request to the server gets: the page at "/" (a
// query after it changes nothing), the page's WebSocket at "/ws" from the
// page's own origin alone, and little else. Decided from the request's words
// and whether the server has room, so that the server's code only reads
// requests and writes what it is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::web {

// A page elsewhere may not open a session. The browser names the page's
// origin as it was asked for, scheme and Host, so the origin of our own page
// is "http://" or "https://" (behind a proxy) and the Host word for word.
bool SameOrigin(std::string_view origin, std::string_view host);

// Which names the server answers to. A page elsewhere can point a name of
// its own at 127.0.0.1 (DNS rebinding): its scripts are then of the same
// origin as that name, and the Origin check alone lets them in. So the
// server always answers loopback names (localhost, 127.x.x.x, [::1]), which
// no page elsewhere can have, and the names the sysop lists, each with or
// without a port; any other name only on an address that is not loopback
// and while the sysop lists none.
struct HostRules {
  bool loopback = false;           // the server listens on a loopback address
  std::vector<std::string> names;  // --host, as NAME or a bracketed IPv6 address
};

// host: the Host field as sent ("board.example:8443", "[::1]:8080").
bool HostAllowed(std::string_view host, const HostRules& rules);

// A name as --host takes it: letters, digits, '-' and '.', or an IPv4
// address, or an IPv6 one in brackets; no port. Lower case; empty when it is
// none of those.
std::string HostName(std::string_view text);

// An IP address in one spelling: IPv4 dotted, IPv6 as inet_ntop writes it,
// an IPv4 address mapped into IPv6 (a dual-stack socket's peer) as IPv4;
// empty when the text is not an address.
std::string CanonicalAddress(std::string_view text);
bool LoopbackAddress(std::string_view address);

// The applicant's address. Behind a proxy every connection comes from the
// proxy, which says whom it carries by adding that address at the end of
// X-Forwarded-For; whatever comes before it is the client's own word. So
// from a proxy the sysop lists the last entry counts, and from anyone else
// the field counts for nothing. One hop only: were a listed proxy's entry
// walked past, a client on the proxy's own machine could name itself.
// forwarded: the X-Forwarded-For fields, joined with commas.
std::string ApplicantAddress(std::string_view peer, std::string_view forwarded,
                             const std::vector<std::string>& proxies);

// What the sysop says of the server's place on the network: the names it
// answers to and the proxies in front of it (--proxy, each address as
// CanonicalAddress gives it).
struct NetworkRules {
  HostRules hosts;
  std::vector<std::string> proxies;
};

// The longest head the server reads (request line and fields) and the
// longest request line within it.
constexpr size_t kHeadLimit = 8 * 1024;
constexpr size_t kLineLimit = 4 * 1024;

// What the bytes a connection has sent so far come to, before the parser
// sees them: more to read (both zero), a whole head (size: its bytes, the
// blank line that ends it included), or a status to refuse with at once.
// The parser waits for the blank line before it looks at anything, so a
// request line that can never make a request (HTTP/0.9's "GET /" has no
// version, a NUL in the target) is refused here rather than left to time out.
struct HeadSoFar {
  size_t size = 0;
  int status = 0;
};
HeadSoFar FrameHead(std::string_view received);

struct HttpRequest {
  std::string_view method;  // as sent: "GET"
  std::string_view target;  // "/?lang=en"
  std::string_view origin;  // empty: the request has none
  std::string_view host;
  bool upgrade = false;  // a GET asking for a WebSocket
  // How many of the fields that frame a request there were: one Host, and
  // at most one of Content-Length and Transfer-Encoding, else what a proxy
  // in front took for the request may not be what the server takes.
  size_t hostFields = 1;
  size_t contentLengthFields = 0;
  size_t transferEncodingFields = 0;
  std::uint64_t contentLength = 0;
  // A WebSocket's: what it asks for (Sec-WebSocket-Protocol, as
  // ReadSessionAsk reads it), its key and the protocol's version.
  std::string_view protocols = {};
  std::string_view websocketKey = {};
  std::string_view websocketVersion = {};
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
HttpAnswer AnswerRequest(const HttpRequest& request, const Pages& pages, const HostRules& hosts);

// A request refused before it could be read: status is one FrameHead gives,
// or 400 for one the parser could not make sense of.
HttpAnswer Refusal(int status, const Pages& pages);

// What a page's WebSocket asks for, in its Sec-WebSocket-Protocol (a
// browser's WebSocket sends no header of its own, and the protocols are not
// in the address, which proxies log): the page's protocol, "quendal", and
// with it "token.T" to come back to the session under token T. Without the
// protocol it is not our page, and gets 400.
struct SessionAsk {
  bool ours = false;
  bool resume = false;
  std::string token;
};
SessionAsk ReadSessionAsk(std::string_view protocols);

}  // namespace platform::web
