// The WebSocket's bytes (RFC 6455) as the run's process speaks them on the
// page's connection, which the server hands it once it has read the
// upgrade request: the handshake's answer, the server's frames, and the
// page's frames read as they come. Plain bytes in and out; the connection
// itself is web_connection.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::web {

// The protocol the page asks for (Sec-WebSocket-Protocol), which the answer
// names.
inline constexpr std::string_view kProtocol = "quendal";

// Sec-WebSocket-Accept for a Sec-WebSocket-Key: the key and the RFC's fixed
// string, through SHA-1, in base64.
std::string AcceptKey(std::string_view key);
// The 101 answer to the page's upgrade request.
std::string HandshakeAnswer(std::string_view key);

enum Opcode : uint8_t {
  kContinuation = 0,
  kTextFrame = 1,
  kBinaryFrame = 2,
  kCloseFrame = 8,
  kPing = 9,
  kPong = 10,
};

// Close codes: the RFC's, and one of the range left to applications.
inline constexpr uint16_t kCloseNormal = 1000;
inline constexpr uint16_t kCloseProtocolError = 1002;
inline constexpr uint16_t kClosePolicy = 1008;
inline constexpr uint16_t kCloseTooBig = 1009;
// The session went on on another connection (the same page back, a reload,
// another tab): the page closed so does not come back for it.
inline constexpr uint16_t kCloseReplaced = 4001;

// One frame from the server: whole, never masked.
std::string Frame(Opcode opcode, std::string_view payload);
std::string CloseFrame(uint16_t code, std::string_view reason = {});

struct Message {
  Opcode opcode = kBinaryFrame;  // text, binary (fragments joined), close, ping or pong
  std::string payload;
};

// The page's frames, read from the bytes as they come. A fault of the
// page's (an unmasked frame, a reserved bit, a control frame in pieces, a
// message larger than allowed) is a close code; the connection is closed
// with it and nothing more is read.
class FrameReader {
 public:
  explicit FrameReader(size_t largestMessage) : largest_(largestMessage) {}

  enum class Result { kMessage, kMore, kFailed };
  // The next message from the front of bytes, which loses what was read: a
  // message, the need for more bytes, or a fault (Failure says which).
  Result Next(std::string& bytes, Message& message);
  uint16_t Failure() const { return failure_; }

 private:
  Result Fail(uint16_t code);

  size_t largest_;
  // A data message in pieces so far.
  bool inMessage_ = false;
  Opcode messageOpcode_ = kBinaryFrame;
  std::string pieces_;
  uint16_t failure_ = 0;
};

}  // namespace platform::web
