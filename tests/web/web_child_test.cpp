// An applicant's run in a process of its own: the server's program started
// anew, holding nothing of the server's but its link; it takes its page's
// connection from the link, answers it, and tells the server how it ended.
#include "devices/web/web_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "devices/web/web_handover.h"
#include "devices/web/web_socket.h"

namespace {

// The run's descriptors past the standard three, as what each is: the link
// (a socket), and the signals' wake pipe once the run has set it up.
std::set<std::string> Descriptors(pid_t pid) {
  std::set<std::string> open;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    const int number = std::stoi(entry.path().filename());
    if (number < 3) continue;
    const std::string target = std::filesystem::read_symlink(entry.path());
    open.insert(std::to_string(number) + " " + target.substr(0, target.find(':')));
  }
  return open;
}

std::string ReadUntil(int socket, std::string_view end) {
  std::string read;
  char bytes[4096];
  while (read.find(end) == std::string::npos) {
    pollfd wait{socket, POLLIN, 0};
    if (poll(&wait, 1, 10000) <= 0) break;
    const ssize_t count = recv(socket, bytes, sizeof bytes, 0);
    if (count <= 0) break;
    read.append(bytes, static_cast<size_t>(count));
  }
  return read;
}

TEST(WebChild, ARunHoldsOnlyItsLinkAnswersItsPageAndTellsHowItEnded) {
  // A descriptor of the server's (another run's link, the listening
  // socket): a run that kept another's link open would hide that run's end.
  const int stray = fcntl(STDERR_FILENO, F_DUPFD, 10);
  ASSERT_GE(stray, 10);
  const auto child = platform::web::StartRun({60000, 1000}, QUENDAL_WEB);
  close(stray);
  ASSERT_TRUE(child);
  // Until it has its page's connection, the run waits with its link alone.
  std::set<std::string> open;
  for (int tries = 0; tries < 200 && (open = Descriptors(child->pid)).size() < 3; ++tries) {
    usleep(10000);
  }
  EXPECT_EQ(open, (std::set<std::string>{"3 socket", "4 pipe", "5 pipe"}));

  int page[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, page), 0);
  ASSERT_TRUE(
      platform::web::HandOver(child->link, {page[0], "0123", "dGhlIHNhbXBsZSBub25jZQ==", ""}));
  close(page[0]);
  // The session, the keys taken, the resume time and the glow's colour held still.
  const std::string answer = ReadUntil(page[1], "session 0123 0 1000 15");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << answer;
  EXPECT_NE(answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
            std::string::npos);
  // Esc at the menu, as a page's key: number 1, masked with zeros.
  const std::string esc{'\x82', '\x86', 0, 0, 0, 0, 0, 0, 0, 1, 27, 1};
  ASSERT_EQ(send(page[1], esc.data(), esc.size(), 0), static_cast<ssize_t>(esc.size()));
  EXPECT_NE(ReadUntil(page[1], "end none 0").find("end none 0"), std::string::npos);

  std::string last;
  char message[8192];
  ssize_t size;
  while ((size = recv(child->link, message, sizeof message, 0)) > 0) last.assign(message, size);
  close(child->link);
  close(page[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child->pid, &status, 0), child->pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(last, "Eno record");
}

TEST(WebChild, TheContactLinesReachThePageAsUtf8) {
  // A run in a process of this test's, with contact lines in code page 437:
  // a WebSocket text message must be UTF-8.
  int link[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, link), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(link[1], 3);
    char name[] = "quendal-web", mode[] = "--run-applicant", idle[] = "60000", resume[] = "1000";
    char* arguments[] = {name, mode, idle, resume, nullptr};
    platform::web::RunProgram run{[] {},
                                  [] { return 0; },
                                  [] { return false; },
                                  [] { return std::string(); },
                                  nullptr,
                                  {"     J\x82r\x93me @ 2:240/1", "     b\x81ro"}};
    _exit(platform::web::RunApplicant(4, arguments, run));
  }
  close(link[1]);
  int page[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, page), 0);
  ASSERT_TRUE(platform::web::HandOver(link[0], {page[0], "0123", "dGhlIHNhbXBsZSBub25jZQ==", ""}));
  close(page[0]);
  const std::string read = ReadUntil(page[1], "end none 0");
  EXPECT_NE(read.find("contacts J\xC3\xA9r\xC3\xB4me @ 2:240/1\nb\xC3\xBCro"), std::string::npos);
  close(page[1]);
  close(link[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
}

}  // namespace
