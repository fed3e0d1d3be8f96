// The WebSocket's bytes as the run speaks them: the handshake's answer, the
// server's frames, and the page's frames read as they come, faults included.
#include "devices/web/web_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "devices/web/web_connection.h"

namespace {

using platform::web::FrameReader;
using platform::web::Message;
using Result = FrameReader::Result;

// A frame as a browser sends it: masked (with a mask that changes bytes).
std::string PageFrame(uint8_t first, std::string_view payload, bool masked = true) {
  // The first byte holds the final bit, 0x80, over the opcode: 0x82 is a whole binary message,
  // 0x02 only its first piece.
  std::string frame(1, static_cast<char>(first));
  const size_t size = payload.size();
  const char mask = masked ? '\x80' : 0;
  // The length takes the shortest of three forms, high byte first. 200 becomes 126, 0x00, 0xC8;
  // 70000 becomes 127 and eight bytes ending 01 11 70. The mask bit shares the byte that holds the
  // short length, the 126 or the 127.
  if (size < 126) {
    frame += static_cast<char>(mask | static_cast<char>(size));
  } else if (size <= 0xFFFF) {
    frame += static_cast<char>(mask | 126);
    frame += static_cast<char>(size >> 8);
    frame += static_cast<char>(size);
  } else {
    frame += static_cast<char>(mask | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>(size >> shift);
  }
  const std::string key = "\x12\x34\x56\x78";
  if (masked) frame += key;
  // XOR with the four key bytes in turn, starting again at each frame: 'a', 0x61, at the front
  // becomes 0x73.
  for (size_t i = 0; i < size; ++i) frame += masked ? payload[i] ^ key[i % 4] : payload[i];
  return frame;
}

TEST(WebSocket, TheHandshakeAnswerCarriesTheAcceptKeyAndTheProtocol) {
  // The RFC's example, and another browser's.
  EXPECT_EQ(platform::web::AcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(platform::web::AcceptKey("x3JJHMbDL1EzLkh9GBhXDw=="), "HSmrc0sMlYUkAGmm5OPpG2HaGWk=");
  const std::string answer = platform::web::HandshakeAnswer("dGhlIHNhbXBsZSBub25jZQ==");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
  EXPECT_NE(answer.find("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
            std::string::npos);
  EXPECT_NE(answer.find("\r\nSec-WebSocket-Protocol: quendal\r\n"), std::string::npos);
  // The blank line ends the answer; whatever follows it is read as frames.
  EXPECT_TRUE(answer.ends_with("\r\n\r\n"));
}

TEST(WebSocket, TheServersFramesAreWholeAndUnmaskedWithTheLengthInItsThreeForms) {
  // The sizes sit on both sides of each change of form: 125 and 126, 65535 and 65536.
  for (const size_t size : {0, 1, 125, 126, 65535, 65536, 70000}) {
    const std::string frame =
        platform::web::Frame(platform::web::kBinaryFrame, std::string(size, 'x'));
    // Two bytes, then two or eight more for a longer length; a mask key would add another four.
    const size_t header = size < 126 ? 2 : size <= 65535 ? 4 : 10;
    ASSERT_EQ(frame.size(), header + size) << size;
    EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x82) << size;
    EXPECT_EQ(static_cast<uint8_t>(frame[1]) & 0x80, 0) << "unmasked";
    EXPECT_EQ(static_cast<uint8_t>(frame[1]), size < 126 ? size : size <= 65535 ? 126 : 127);
  }
  // The payload is the code, high byte first, then the reason: 4001 is 0x0FA1, and 2 + 8 bytes
  // give the length 0x0a.
  EXPECT_EQ(platform::web::CloseFrame(4001, "replaced"), std::string("\x88\x0a\x0f\xa1replaced"));
  // The expected literal is split because \x05 directly before "ack" would be read as one longer
  // hex escape.
  EXPECT_EQ(platform::web::Frame(platform::web::kTextFrame, "ack 3"),
            std::string("\x81\x05") + "ack 3");
}

TEST(WebSocket, ThePagesMessagesAreReadAsTheyComeFragmentsJoined) {
  FrameReader reader(256);
  // The explicit length 6 keeps the leading NULs. The text message arrives as 0x01 "he" and 0x80
  // "llo", with a pong between them.
  std::string bytes = PageFrame(0x82, std::string("\0\0\0\1\x0d\x1c", 6)) +
                      PageFrame(0x89, "are you there") + PageFrame(0x01, "he") +
                      PageFrame(0x8A, "") + PageFrame(0x80, "llo") + PageFrame(0x88, "\x03\xe8");
  std::vector<std::pair<int, std::string>> read;
  Message message;
  // A byte at a time: nothing until a message is whole.
  std::string arriving;
  for (char byte : bytes) {
    arriving += byte;
    // Next takes the bytes it has used out of arriving, which is why that string must end up
    // empty.
    while (reader.Next(arriving, message) == Result::kMessage)
      read.emplace_back(message.opcode, message.payload);
  }
  EXPECT_EQ(arriving, "") << "every byte taken";
  const std::vector<std::pair<int, std::string>> expected = {
      {2, std::string("\0\0\0\1\x0d\x1c", 6)},
      {9, "are you there"},
      {10, ""},  // a control frame between the pieces of a message
      {1, "hello"},
      {8, "\x03\xe8"},
  };
  // The joined message keeps the opcode of its first piece, 1, and comes after the pong that
  // arrived inside it.
  EXPECT_EQ(read, expected);
}

TEST(WebSocket, APagesFaultIsACloseCode) {
  struct Case {
    const char* what;
    std::string bytes;
    uint16_t code;
  };
  // 1002 is for broken framing, 1009 for size. The limit counts the joined message, so 200 + 57 =
  // 257 fails at 256. The last row keeps ten bytes, the two header bytes and the eight of the
  // length, with neither mask key nor payload.
  const Case cases[] = {
      {"unmasked", PageFrame(0x82, "abc", false), 1002},
      {"a reserved bit", PageFrame(0xC2, "abc"), 1002},
      {"an unknown opcode", PageFrame(0x83, "abc"), 1002},
      {"a control frame in pieces", PageFrame(0x09, "abc"), 1002},
      {"a control frame over 125 bytes", PageFrame(0x89, std::string(126, 'p')), 1002},
      {"a continuation with nothing begun", PageFrame(0x80, "abc"), 1002},
      {"a new message inside one", PageFrame(0x02, "ab") + PageFrame(0x82, "cd"), 1002},
      {"a close of one byte", PageFrame(0x88, "\x03"), 1002},
      {"too large", PageFrame(0x82, std::string(257, 'k')), 1009},
      {"too large in pieces",
       PageFrame(0x02, std::string(200, 'k')) + PageFrame(0x80, std::string(57, 'k')), 1009},
      // Told by the length alone, before the bytes come.
      {"too large, said", PageFrame(0x82, std::string(70000, 'k')).substr(0, 10), 1009},
  };
  for (const Case& c : cases) {
    FrameReader reader(256);
    std::string bytes = c.bytes;
    Message message;
    Result result;
    // A first piece alone is no message, so in the rows with two frames one call has to go on to
    // the second to reach the fault.
    while ((result = reader.Next(bytes, message)) == Result::kMessage) {
    }
    EXPECT_EQ(result, Result::kFailed) << c.what;
    EXPECT_EQ(reader.Failure(), c.code) << c.what;
    EXPECT_EQ(reader.Next(bytes, message), Result::kFailed) << c.what << ": nothing more is read";
  }
  // The largest message allowed is read.
  FrameReader reader(256);
  // Exactly the reader's limit, one byte less than the row that fails.
  std::string bytes = PageFrame(0x82, std::string(256, 'k'));
  Message message;
  EXPECT_EQ(reader.Next(bytes, message), Result::kMessage);
  EXPECT_EQ(message.payload.size(), 256u);
}

}  // namespace

namespace {

// A page that pings without end and never reads what the run sends: the
// run answers only the latest ping once its outbox has drained, so what it
// holds for that page stays small however long the flood goes on.
TEST(PageConnection, APageThatPingsAndNeverReadsGetsNoPileOfPongs) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int small = 4096;
  // Small buffers on the way from the run to the page make the run's answers back up soon, since
  // the page does not read yet.
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const int page = pair[1];
  {
    platform::web::PageConnection connection(pair[0], "", "dGhlIHNhbXBsZSBub25jZQ==", 0);
    const std::string ping = PageFrame(0x89, std::string(100, 'p'));
    constexpr int kPings = 5000;
    for (int sent = 0; sent < kPings; ++sent) {
      ASSERT_EQ(write(page, ping.data(), ping.size()), static_cast<ssize_t>(ping.size()));
      // One thread plays both sides, so the run must take the ping before the next is written;
      // otherwise the page's write could block for good once the buffers filled.
      for (;;) {
        pollfd wait = connection.Wait(true);
        if (poll(&wait, 1, 0) <= 0 || !(wait.revents & POLLIN)) break;
        connection.Service(wait.revents, 1);
        while (connection.Next()) {
        }
      }
    }
    // What the page gets once it reads: far fewer pongs than pings.
    std::string taken;
    char bytes[65536];
    // Both ends are polled together because each read makes room for the run to send more; 100 ms
    // with nothing happening ends it.
    for (;;) {
      pollfd wait = connection.Wait(true);
      pollfd both[2] = {wait, {page, POLLIN, 0}};
      if (poll(both, 2, 100) <= 0) break;
      if (both[0].revents) connection.Service(both[0].revents, 1);
      if (both[1].revents & POLLIN) {
        const ssize_t count = read(page, bytes, sizeof bytes);
        if (count <= 0) break;
        taken.append(bytes, static_cast<size_t>(count));
      }
    }
    // Unmasked, as the server sends it, and searched for whole, so other bytes in what the page
    // took are passed over.
    const std::string pong = platform::web::Frame(platform::web::kPong, std::string(100, 'p'));
    size_t pongs = 0;
    for (size_t at = 0; (at = taken.find(pong, at)) != std::string::npos; at += pong.size()) {
      ++pongs;
    }
    // A pong for each ping would make 5000; fewer than 500 may arrive, but at least one must, so
    // answering none fails too.
    EXPECT_GE(pongs, 1u);
    EXPECT_LT(pongs, static_cast<size_t>(kPings / 10));
  }
  close(page);
}

}  // namespace
