/*
 * Decides from received bytes and header fields how an HTTP connection is answered, without
 * touching a socket or keeping state between calls. FrameHead finds whether a whole head has come;
 * AnswerRequest then checks the framing fields, Host, Origin, target and method, and gives the
 * page, a refusal in plain text or a 101. Addresses go through CanonicalAddress first, so that
 * different spellings of one compare equal. Bodies are views, so the text in Pages must outlive
 * the answer.
 */
#include "devices/web/web_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace platform::web {

bool SameOrigin(std::string_view origin, std::string_view host) {
  if (origin.empty() || host.empty()) return false;
  return origin == "http://" + std::string(host) || origin == "https://" + std::string(host);
}

namespace {

bool Digit(char c) {
  return c >= '0' && c <= '9';
}

// Changes ASCII letters only, whatever the locale.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The name of a Host field without its port; empty when the field is no
// name and port.
std::string_view WithoutPort(std::string_view host) {
  size_t end = host.size();
  // "[::1]:8080" ends its name after the bracket, at 5, leaving ":8080" as the port. An IPv6
  // address without brackets is cut at its last colon: "::1" leaves the name ":", which HostName
  // refuses.
  if (host.starts_with('[')) {
    end = host.find(']');
    if (end == std::string_view::npos) return {};
    ++end;
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    end = colon;
  }
  const std::string_view port = host.substr(end);
  // Six characters are the colon and up to five digits. Only the form is checked, and a colon with
  // no digits passes.
  if (!port.empty() &&
      (port[0] != ':' || port.size() > 6 || !std::all_of(port.begin() + 1, port.end(), Digit))) {
    return {};
  }
  return host.substr(0, end);
}

}  // namespace

std::string CanonicalAddress(std::string_view text) {
  const std::string address(text);
  char shown[INET6_ADDRSTRLEN] = "";
  in_addr four{};
  in6_addr six{};
  if (inet_pton(AF_INET, address.c_str(), &four) == 1) {
    return inet_ntop(AF_INET, &four, shown, sizeof shown);
  }
  if (inet_pton(AF_INET6, address.c_str(), &six) != 1) return {};
  if (IN6_IS_ADDR_V4MAPPED(&six)) {
    std::memcpy(&four, &six.s6_addr[12], sizeof four);
    return inet_ntop(AF_INET, &four, shown, sizeof shown);
  }
  return inet_ntop(AF_INET6, &six, shown, sizeof shown);
}

bool LoopbackAddress(std::string_view address) {
  // Text that is no address comes back empty, so a name such as "127.example" does not pass for
  // loopback.
  const std::string canonical = CanonicalAddress(address);
  return canonical == "::1" ||
         (canonical.find(':') == std::string::npos && canonical.starts_with("127."));
}

std::string HostName(std::string_view text) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    const std::string address = CanonicalAddress(text.substr(1, text.size() - 2));
    // No colon means the brackets held no address, or an IPv4 one mapped into IPv6; both are
    // refused.
    if (address.find(':') == std::string::npos) return {};
    return "[" + address + "]";
  }
  const bool name =
      !text.empty() && text.size() <= 253 && std::all_of(text.begin(), text.end(), [](char c) {
        return Digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
      });
  return name ? Lower(text) : std::string();
}

bool HostAllowed(std::string_view host, const HostRules& rules) {
  const std::string name = HostName(WithoutPort(host));
  if (name.empty()) return false;
  // No page elsewhere can have a loopback name, or any address, as its own.
  if (name == "localhost" ||
      LoopbackAddress(name.starts_with('[') ? name.substr(1, name.size() - 2) : name)) {
    return true;
  }
  // An exact comparison, so the listed names must already be in the form HostName gives.
  if (std::find(rules.names.begin(), rules.names.end(), name) != rules.names.end()) return true;
  return !rules.loopback && rules.names.empty();
}

std::string ApplicantAddress(std::string_view peer, std::string_view forwarded,
                             const std::vector<std::string>& proxies) {
  const std::string address = CanonicalAddress(peer);
  // A peer that does not parse is given back as it came and is never looked up among the proxies.
  if (address.empty()) return std::string(peer);
  if (std::find(proxies.begin(), proxies.end(), address) == proxies.end()) return address;
  const size_t comma = forwarded.rfind(',');
  const std::string hop = CanonicalAddress(
      Trim(comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1)));
  // An entry that is missing or no bare address, such as one with a port, falls back to the
  // proxy's own address.
  return hop.empty() ? address : hop;
}

// Works on everything received since the connection began, so the caller passes the whole buffer
// again after each read.
HeadSoFar FrameHead(std::string_view received) {
  for (size_t at = 0; at < received.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(received[at]);
    // CR only before LF and LF only after CR; no other control but HT.
    const bool lineEnd = (c == '\r' && (at + 1 == received.size() || received[at + 1] == '\n')) ||
                         (c == '\n' && at > 0 && received[at - 1] == '\r');
    // A CR that is the last byte so far passes, since its LF may come with the next read.
    if ((c < 0x20 && c != '\t' && !lineEnd) || c == 0x7f) return {0, 400};
  }
  const size_t lineEnd = received.find("\r\n");
  if (lineEnd == std::string_view::npos) {
    // A CR at the end may be half of the line's end, so it is not counted: a line of exactly 4096
    // bytes is not refused while its LF is on the way.
    const size_t line = received.size() - (received.ends_with('\r') ? 1 : 0);
    return {0, line > kLineLimit ? 414 : 0};
  }
  if (lineEnd > kLineLimit) return {0, 414};
  const std::string_view line = received.substr(0, lineEnd);
  // HTTP/0.9's request line is a method and a target alone: no version.
  const size_t lastSpace = line.rfind(' ');
  if (lastSpace == std::string_view::npos) return {0, 400};
  const std::string_view version = line.substr(lastSpace + 1);
  // A version of the wrong form gets 400, while one of the right form but not served, such as
  // "HTTP/2.0", gets 505 below.
  if (version.size() != 8 || !version.starts_with("HTTP/") || !Digit(version[5]) ||
      version[6] != '.' || !Digit(version[7])) {
    return {0, 400};
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return {0, 505};
  // Starting at the request line's own CRLF lets a head with no fields at all, "GET /
  // HTTP/1.1\r\n\r\n", end there.
  const size_t end = received.find("\r\n\r\n", lineEnd);
  // At 8192 bytes without a blank line the head needs at least one more, so it can no longer fit
  // the limit.
  if (end == std::string_view::npos) return {0, received.size() >= kHeadLimit ? 431 : 0};
  if (end + 4 > kHeadLimit) return {0, 431};
  return {end + 4, 0};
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
  // HTTP requires a 405 to name the methods that are allowed.
  if (status == 405) answer.headers.emplace_back("Allow", "GET, HEAD");
  // One request a connection: the page opens its WebSocket on a new one.
  answer.headers.emplace_back("Connection", "close");
  answer.headers.emplace_back("Content-Length", std::to_string(body.size()));
  answer.body = body;
  return answer;
}

std::string_view RefusalText(int status) {
  switch (status) {
    case 403:
      return "Forbidden.\n";
    case 404:
      return "Not found.\n";
    case 405:
      return "Only GET and HEAD.\n";
    case 413:
      return "No request here has a body.\n";
    case 414:
      return "The address is too long.\n";
    case 421:
      return "Not a name this server answers to.\n";
    case 431:
      return "The request's header is too long.\n";
    case 505:
      return "Only HTTP/1.0 and HTTP/1.1.\n";
    default:
      return "Bad request.\n";
  }
}

}  // namespace

HttpAnswer Refusal(int status, const Pages& pages) {
  return Answer(status, Kind::kText, RefusalText(status), pages.textPolicy);
}

HttpAnswer AnswerRequest(const HttpRequest& request, const Pages& pages, const HostRules& hosts) {
  if (request.hostFields != 1 || request.host.empty() || request.contentLengthFields > 1 ||
      request.transferEncodingFields > 1 ||
      (request.contentLengthFields > 0 && request.transferEncodingFields > 0)) {
    return Refusal(400, pages);
  }
  // Host comes before Origin because SameOrigin only compares the two with each other: a foreign
  // name pointed at this server would agree with itself.
  if (!HostAllowed(request.host, hosts)) return Refusal(421, pages);
  // A script elsewhere may ask for nothing here, a WebSocket least of all.
  if (!request.origin.empty() && !SameOrigin(request.origin, request.host)) {
    return Refusal(403, pages);
  }
  // "Content-Length: 0" is no body, but a Transfer-Encoding field counts as one whatever it says.
  const bool body = request.contentLength > 0 || request.transferEncodingFields > 0;
  if (request.upgrade) {
    if (request.target != "/ws") return Refusal(404, pages);
    if (body) return Refusal(413, pages);
    // A missing Origin passed the check above, which is enough for the page but not for a
    // WebSocket.
    if (request.origin.empty()) return Refusal(403, pages);
    // Not our page's (or not one a browser makes): no session for it.
    if (!ReadSessionAsk(request.protocols).ours || request.websocketKey.empty() ||
        request.websocketVersion != "13") {
      return Refusal(400, pages);
    }
    HttpAnswer answer;
    answer.status = 101;
    answer.upgrade = true;
    return answer;
  }
  // The target is judged before the method, so a POST to an unknown path gets 404 and not 405.
  if (request.target != "/" && !request.target.starts_with("/?")) return Refusal(404, pages);
  // HEAD as GET without the body (what a monitor asks to see the server is up).
  const bool headOnly = request.method == "HEAD";
  if (request.method != "GET" && !headOnly) return Refusal(405, pages);
  if (body) return Refusal(413, pages);
  HttpAnswer answer = Answer(200, Kind::kPage, pages.page, pages.pagePolicy);
  // Emptied only after Answer has counted it, so Content-Length still gives the page's size.
  if (headOnly) answer.body = {};
  return answer;
}

SessionAsk ReadSessionAsk(std::string_view protocols) {
  SessionAsk ask;
  // "quendal, token.ab" takes two rounds: the first sets ours, the second resume and the token
  // "ab". Other names are passed over, and of several tokens the last one stays.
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
