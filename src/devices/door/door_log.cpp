/*
 * Puts what is known at a call's end into one line of text. CallerAddress, LineRate and Terminal
 * each word one part, CallEnd carries the parts, and LogLine joins them in a fixed order.
 */
#include "devices/door/door_log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "devices/posix/printable.h"

namespace platform {

std::string LogLine(std::time_t when, const CallEnd& end) {
  std::string line = posix::LogTime(when);
  // An unknown node or alias leaves a dash in its place, while the optional parts from the
  // terminal on are left out altogether.
  line += " node " + (end.node ? std::to_string(*end.node) : std::string("-"));
  // Printable escapes control bytes, so a line feed in an alias cannot split the entry in two.
  line += end.alias ? " \"" + Printable(*end.alias) + "\"" : std::string(" -");
  line += ": " + Printable(end.how) + "; exit " + std::to_string(end.exitCode);
  if (!end.terminal.empty()) line += "; " + end.terminal;
  if (!end.from.empty()) line += "; from " + end.from;
  if (end.seconds) line += "; lasted " + std::to_string(*end.seconds) + " s";
  if (!end.rate.empty()) line += "; " + end.rate;
  return line + "\n";
}

std::string CallerAddress(int descriptor) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  // Fails for a pipe or terminal, and for a socket with no peer, which gives the empty address.
  if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return "";
  char text[INET6_ADDRSTRLEN] = "";
  if (peer.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
    if (!inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) return "";
    return std::string(text) + ":" + std::to_string(ntohs(in.sin_port));
  }
  if (peer.ss_family == AF_INET6) {
    const auto& in = reinterpret_cast<const sockaddr_in6&>(peer);
    const std::string port = std::to_string(ntohs(in.sin6_port));
    // An IPv4 caller on a dual-stack socket is shown as the IPv4 address it is.
    if (IN6_IS_ADDR_V4MAPPED(&in.sin6_addr)) {
      // A mapped address is ::ffff:a.b.c.d: the IPv4 part is the last 4 of its 16 bytes, hence the
      // offset of 12.
      if (!inet_ntop(AF_INET, in.sin6_addr.s6_addr + 12, text, sizeof text)) return "";
      return std::string(text) + ":" + port;
    }
    if (!inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text)) return "";
    // Built by appending: GCC's -Wrestrict takes "[" + std::string for an
    // overlapping copy in Release builds.
    return std::string("[").append(text).append("]:").append(port);
  }
  return "";
}

std::string LineRate(long toldBytesPerSecond, long usedBytesPerSecond) {
  if (usedBytesPerSecond <= 0) return "no rate told or learned";
  // Told 240 and used 240 gives "2400 bps (told)"; told 240 or 0 but used 120 gives "1200 bps
  // (learned)".
  return std::to_string(usedBytesPerSecond * 10) +
         (usedBytesPerSecond == toldBytesPerSecond ? " bps (told)" : " bps (learned)");
}

std::string Terminal(CallerEncoding encoding, const ScreenSize& size, std::string_view learnedBy) {
  std::string how;
  if (!learnedBy.empty()) how = " (" + std::string(learnedBy) + ")";
  // Columns are written before rows, the reverse of their order in ScreenSize.
  return std::string(EncodingName(encoding)) + how + ", " + std::to_string(size.columns) + " x " +
         std::to_string(size.rows) + " (" + std::string(size.source) + ")";
}

}  // namespace platform
