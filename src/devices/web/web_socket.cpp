/*
 * Turns a handshake key into the server's answer, payloads into frames, and the page's bytes back
 * into messages. AcceptKey runs the key through Sha1 and Base64 for HandshakeAnswer; CloseFrame
 * builds on Frame. FrameReader keeps its state between calls: the caller appends what arrives to
 * one buffer and calls Next until it wants more or fails. Next takes whole frames off the front of
 * that buffer, joins fragments in pieces_, and after a fault gives nothing but that fault.
 */
#include "devices/web/web_socket.h"

#include <array>

namespace platform::web {

namespace {

// bits must be 1 to 31: with 0 the right shift would be by 32, which is undefined for this type.
uint32_t RotateLeft(uint32_t value, int bits) {
  return value << bits | value >> (32 - bits);
}

// SHA-1 (FIPS 180-4), which the handshake alone needs: nothing secret
// depends on it.
std::array<uint8_t, 20> Sha1(std::string_view text) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string data(text);
  const uint64_t bits = static_cast<uint64_t>(text.size()) * 8;
  // Padding fills the last block: a 1 bit, zeros up to 56 bytes past a multiple of 64, then the
  // length in bits as 8 bytes, highest first. A text of 60 bytes has no room left for the length,
  // so it grows to 128 bytes, two blocks.
  data += static_cast<char>(0x80);
  while (data.size() % 64 != 56) data += '\0';
  for (int shift = 56; shift >= 0; shift -= 8) data += static_cast<char>(bits >> shift);
  for (size_t block = 0; block < data.size(); block += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      for (int byte = 0; byte < 4; ++byte) {
        // The cast to uint8_t matters where char is signed: a byte from 0x80 up would otherwise
        // set all the bits above it.
        w[i] = w[i] << 8 | static_cast<uint8_t>(data[block + i * 4 + byte]);
      }
    }
    for (int i = 16; i < 80; ++i) w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const uint32_t next = RotateLeft(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = RotateLeft(b, 30);
      b = a;
      a = next;
    }
    // Each block adds to the state the one before it left, so blocks must be taken in order.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::array<uint8_t, 20> digest{};
  // Highest byte of each word first: digest[5] is h[1] >> 16.
  for (int i = 0; i < 20; ++i) digest[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

// Three bytes make four digits, and '=' stands for those the last group lacks: a digest of 20
// bytes gives 28 characters, the last one '='.
std::string Base64(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t at = 0; at < size; at += 3) {
    const uint32_t group = static_cast<uint32_t>(bytes[at]) << 16 |
                           (at + 1 < size ? static_cast<uint32_t>(bytes[at + 1]) << 8 : 0) |
                           (at + 2 < size ? bytes[at + 2] : 0);
    out += kDigits[group >> 18 & 63];
    out += kDigits[group >> 12 & 63];
    out += at + 1 < size ? kDigits[group >> 6 & 63] : '=';
    out += at + 2 < size ? kDigits[group & 63] : '=';
  }
  return out;
}

}  // namespace

std::string AcceptKey(std::string_view key) {
  const auto digest = Sha1(std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  return Base64(digest.data(), digest.size());
}

std::string HandshakeAnswer(std::string_view key) {
  return "HTTP/1.1 101 Switching Protocols\r\n"
         "Upgrade: websocket\r\n"
         "Connection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         AcceptKey(key) +
         "\r\n"
         "Sec-WebSocket-Protocol: " +
         std::string(kProtocol) +
         "\r\n"
         "Server: quendal-web\r\n"
         "\r\n";
}

std::string Frame(Opcode opcode, std::string_view payload) {
  // 0x80 marks the frame as the last of its message.
  std::string frame(1, static_cast<char>(0x80 | opcode));
  const uint64_t size = payload.size();
  // The shortest length form that fits: 125 is one byte, 300 is 126 then 0x01 0x2C, and 65536 is
  // 127 then eight bytes. The top bit of the length byte stays clear, which says unmasked.
  if (size < 126) {
    frame += static_cast<char>(size);
  } else if (size <= 0xFFFF) {
    frame += static_cast<char>(126);
    frame += static_cast<char>(size >> 8);
    frame += static_cast<char>(size);
  } else {
    frame += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>(size >> shift);
  }
  frame += payload;
  return frame;
}

std::string CloseFrame(uint16_t code, std::string_view reason) {
  std::string payload;
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xFF);
  // A control frame carries at most 125 bytes, and the code takes two of them.
  payload += reason.substr(0, 123);
  return Frame(kCloseFrame, payload);
}

FrameReader::Result FrameReader::Fail(uint16_t code) {
  failure_ = code;
  return Result::kFailed;
}

FrameReader::Result FrameReader::Next(std::string& bytes, Message& message) {
  for (;;) {
    // A fault is final: the bytes after it have no known frame boundary.
    if (failure_ != 0) return Result::kFailed;
    if (bytes.size() < 2) return Result::kMore;
    auto byte = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
    const bool last = byte(0) & 0x80;
    const auto opcode = static_cast<Opcode>(byte(0) & 0x0F);
    // No extension was agreed on: the reserved bits stay clear; and every
    // frame from a browser is masked.
    if ((byte(0) & 0x70) != 0 || !(byte(1) & 0x80)) return Fail(kCloseProtocolError);
    const bool control = opcode >= kCloseFrame;
    if (opcode != kContinuation && opcode != kTextFrame && opcode != kBinaryFrame &&
        opcode != kCloseFrame && opcode != kPing && opcode != kPong) {
      return Fail(kCloseProtocolError);
    }
    uint64_t size = byte(1) & 0x7F;
    size_t at = 2;
    if (size == 126) {
      // A frame not yet whole stays in bytes untouched, and its header is read again on the next
      // call.
      if (bytes.size() < 4) return Result::kMore;
      size = static_cast<uint64_t>(byte(2)) << 8 | byte(3);
      at = 4;
    } else if (size == 127) {
      if (bytes.size() < 10) return Result::kMore;
      size = 0;
      for (size_t i = 2; i < 10; ++i) size = size << 8 | byte(i);
      at = 10;
    }
    if (control && (!last || size > 125)) return Fail(kCloseProtocolError);
    if (!control) {
      // A continuation needs a message begun, and a new data frame needs the last one finished.
      // Control frames skip this, as they may come between fragments.
      if ((opcode == kContinuation) != inMessage_) return Fail(kCloseProtocolError);
      // Said before the bytes come, so that a large message is never waited for.
      if (size > largest_ || pieces_.size() + size > largest_) return Fail(kCloseTooBig);
    }
    if (bytes.size() < at + 4 + size) return Result::kMore;
    const uint8_t* mask = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    std::string payload(bytes, at + 4, size);
    // mask points into bytes, so the payload is unmasked before the erase below.
    for (size_t i = 0; i < payload.size(); ++i)
      payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    bytes.erase(0, at + 4 + size);
    if (control) {
      // A close holds either nothing or a code of two bytes, so a single byte is half a code.
      if (opcode == kCloseFrame && payload.size() == 1) return Fail(kCloseProtocolError);
      message = {opcode, std::move(payload)};
      return Result::kMessage;
    }
    // Continuations carry no type of their own: the joined message takes its first frame's.
    if (opcode != kContinuation) messageOpcode_ = opcode;
    pieces_ += payload;
    inMessage_ = !last;
    if (last) {
      message = {messageOpcode_, std::move(pieces_)};
      // A moved-from string's content is unspecified, and the next message must start from empty.
      pieces_.clear();
      return Result::kMessage;
    }
  }
}

}  // namespace platform::web
