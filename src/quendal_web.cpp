// quendal-web: the application questionnaire in a web browser. One server
// process answers the page and its WebSocket; each applicant's run is a
// process of its own (as the door runs one per caller), which the server
// relays keys to and frames from. A connection that drops leaves the run
// waiting for the page to come back with its token for a while.
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Boost 1.74's asio uses std::exchange without including <utility>.
// clang-format off
#include <utility>
#include <boost/asio.hpp>
// clang-format on
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>  // NOLINT: before asio

#include "devices/posix/directory.h"
#include "devices/posix/errors.h"
#include "devices/posix/log_file.h"
#include "devices/posix/printable.h"
#include "devices/session/session_end.h"
#include "devices/web/web_device.h"
#include "devices/web/web_frames.h"
#include "forms/application_file.h"
#include "forms/main.h"
#include "pc/keyboard.h"
#include "program_options.h"
#include "web_page.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr int kStartFailure = 1;
// The PC's keyboard buffer: no more keys are read from a page than it has room for.
constexpr int kKeyBuffer = static_cast<int>(platform::KeyboardBuffer::kKeys);
// A page's messages are a key (six bytes) or a line of a few words.
constexpr size_t kLargestPageMessage = 256;
constexpr auto kRequestTime = std::chrono::seconds(20);

// Every option takes a value: the next argument is its own, whatever it is.
constexpr std::string_view kOptionNames[] = {"--listen", "--sessions", "--dir",
                                             "--log",    "--idle",     "--resume"};
const char kUsage[] =
    "usage: quendal-web [--listen ADDRESS:PORT] [--dir DIRECTORY] [--log FILE] [--sessions N]\n"
    "                   [--idle MINUTES] [--resume SECONDS]\n";
const char kOptions[] =
    "\n"
    "The application questionnaire in a web browser: one page, one WebSocket.\n"
    "\n"
    "  --listen ADDRESS:PORT  where to answer (127.0.0.1:8080)\n"
    "  --dir DIRECTORY        where QUENDAL.TXT collects the records (the current directory)\n"
    "  --log FILE             append one line per session: time, address, how it ended\n"
    "  --sessions N           applicants at once (1-10000; 64)\n"
    "  --idle MINUTES         end a session without a key that long (0.05-1440; 10)\n"
    "  --resume SECONDS       keep a session whose connection dropped (1-86400; 120)\n"
    "  --help                 show this and end\n"
    "  --version              show the name and version and end\n";

struct Options {
  std::string address = "127.0.0.1";
  unsigned short port = 8080;
  std::optional<std::string> directory;
  std::optional<std::string> logPath;
  size_t sessions = 64;
  long idleMs = 10 * 60 * 1000;
  long resumeSeconds = 120;
};

Options options;
platform::posix::LogFile sessionLog;

// One line per session: when, the applicant's address, how it ended.
void LogSession(const std::string& address, const std::string& how, int exitCode) {
  sessionLog.Append(platform::posix::LogTime(std::time(nullptr)) + " " + address + ": " +
                    platform::Printable(how) + "; exit " + std::to_string(exitCode) + "\n");
}

std::optional<std::string> NewToken() {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes) return std::nullopt;
  std::string token;
  for (unsigned char byte : bytes) {
    const char* hex = "0123456789abcdef";
    token += hex[byte >> 4];
    token += hex[byte & 15];
  }
  return token;
}

// The applicant's own process: the program on the web device.
[[noreturn]] void RunSession(int link) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE, SIGQUIT})
    std::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  platform::web::WebDevice device(link, options.idleMs);
  std::string error;
  if (!device.Start(error)) {
    device.Finish(false, "refused: " + error);
    _exit(kStartFailure);
  }
  platform::ProcessResult result = platform::RunProcess(device, QuendalProgram);
  const int lines = RecordLinesWritten();
  device.Finish(result.kind == platform::StopKind::Normal && lines > 0,
                platform::HowTheCallEnded(result, lines));
  std::fflush(nullptr);
  _exit(result.exitCode);
}

class Peer;

// One applicant's run, from the page's first connection to the process's end.
struct Session {
  explicit Session(const net::any_io_executor& executor) : link(executor), resumeTimer(executor) {}
  pid_t pid = -1;
  net::posix::stream_descriptor link;
  std::string token;
  std::string address;
  platform::LatestScreen pacer;
  uint32_t lastSeq = 0;  // the last key passed on
  int inProcess = 0;     // keys passed on and not yet taken from the buffer
  std::string notice;
  std::shared_ptr<Peer> peer;
  net::steady_timer resumeTimer;
  bool drawn = false;     // the process has sent its first picture
  bool ended = false;     // the run told how it ended
  bool received = false;  // ... with a record written
  bool gone = false;      // the process has ended
  std::string how;
  std::array<char, platform::web::kLargestMessage> buffer{};
};

std::map<std::string, std::shared_ptr<Session>> sessions;
bool stopping = false;
net::io_context* ioContext = nullptr;

void ReadLink(const std::shared_ptr<Session>& session);
void SessionGone(const std::shared_ptr<Session>& session);

void SendToProcess(Session& session, const std::string& message) {
  if (session.gone) return;
  ssize_t sent;
  do {
    sent = send(session.link.native_handle(), message.data(), message.size(),
                MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
}

class Peer : public std::enable_shared_from_this<Peer> {
 public:
  Peer(tcp::socket socket, std::string address)
      : ws_(std::move(socket)), address_(std::move(address)) {}

  void Accept(http::request<http::empty_body> request) {
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::seconds(20);
    // A ping after half of it without a word from the page (every 25 s),
    // which keeps proxies and throttled background tabs connected.
    timeout.idle_timeout = std::chrono::seconds(50);
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.read_message_max(kLargestPageMessage);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, "quendal-web");
    }));
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (!error) self->ReadFirst();
    });
  }

  // The session's process has something for the page.
  void Pump() {
    if (writing_ || closed_ || !session_) return;
    Session& session = *session_;
    std::string message;
    bool binary = false;
    if (!texts_.empty()) {
      message = std::move(texts_.front());
      texts_.pop_front();
    } else if (ackDue_) {
      ackDue_ = false;
      message = "ack " + std::to_string(session.lastSeq);
    } else if (session.drawn && session.pacer.Due()) {
      message = platform::web::EncodeFrame(session.pacer.Take());
      binary = true;
    } else if (session.ended || session.gone) {
      message = std::string("end ") + (session.received ? "1 " : "0 ") + session.how;
      closed_ = true;
    } else {
      return;
    }
    writing_ = true;
    out_ = std::move(message);
    ws_.binary(binary);
    ws_.async_write(
        net::buffer(out_), [self = shared_from_this()](beast::error_code error, size_t) {
          self->writing_ = false;
          if (error) return self->Detach();
          if (self->closed_) {
            self->Detach();
            self->ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {});
            return;
          }
          self->Pump();
        });
  }

  void Say(const std::string& text) {
    texts_.push_back(text);
    Pump();
  }

  void ReadKeys() {
    if (reading_ || closed_ || !session_ || session_->inProcess >= kKeyBuffer) return;
    reading_ = true;
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code error, size_t) {
      self->reading_ = false;
      if (error) return self->Detach();
      self->OnKey();
    });
  }

  void Close(websocket::close_code why) {
    closed_ = true;
    Detach();
    ws_.async_close(why, [self = shared_from_this()](beast::error_code) {});
  }

 private:
  void ReadFirst() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code error, size_t) {
      if (error) return;
      self->OnFirst();
    });
  }

  // "new", or "resume TOKEN".
  void OnFirst() {
    const std::string text = beast::buffers_to_string(in_.data());
    in_.consume(in_.size());
    if (!ws_.got_text()) return Close(websocket::close_code::policy_error);
    if (text == "new") return Begin();
    if (text.starts_with("resume ")) return Resume(text.substr(7));
    Close(websocket::close_code::policy_error);
  }

  void Refuse(const std::string& word) {
    closed_ = true;
    out_ = word;
    ws_.text(true);
    ws_.async_write(
        net::buffer(out_), [self = shared_from_this()](beast::error_code error, size_t) {
          if (error) return;
          self->ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {});
        });
  }

  void Begin() {
    if (stopping || sessions.size() >= options.sessions) return Refuse("busy");
    auto token = NewToken();
    int pair[2];
    if (!token || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
      return Refuse("busy");
    }
    const pid_t pid = fork();
    if (pid == 0) {
      // Only the process's end of the pair stays open in it.
      if (dup2(pair[1], 3) < 0) _exit(kStartFailure);
      close_range(4, ~0U, 0);
      RunSession(3);
    }
    close(pair[1]);
    if (pid < 0) {
      close(pair[0]);
      return Refuse("busy");
    }
    auto session = std::make_shared<Session>(ws_.get_executor());
    session->pid = pid;
    session->link.assign(pair[0]);
    session->token = *token;
    session->address = address_;
    sessions[*token] = session;
    ReadLink(session);
    Attach(session);
  }

  void Resume(const std::string& token) {
    auto found = sessions.find(token);
    // Good for one connection at a time, and only while the run goes on.
    if (found == sessions.end() || found->second->peer || found->second->ended ||
        found->second->gone) {
      return Refuse("refused");
    }
    found->second->resumeTimer.cancel();
    Attach(found->second);
  }

  void Attach(const std::shared_ptr<Session>& session) {
    session_ = session;
    session->peer = shared_from_this();
    session->pacer.ForgetPeer();
    texts_.push_back("session " + session->token + " " + std::to_string(session->lastSeq));
    if (!session->notice.empty()) texts_.push_back("notice " + session->notice);
    Pump();
    ReadKeys();
  }

  // A key: its sequence number (four bytes, most significant first), the
  // character and the scan code. Numbers go up by one; the server has passed
  // on every key up to the one it last acknowledged.
  void OnKey() {
    const std::string bytes = beast::buffers_to_string(in_.data());
    in_.consume(in_.size());
    if (!session_) return;
    Session& session = *session_;
    if (ws_.got_text() || bytes.size() != 6) return Close(websocket::close_code::policy_error);
    const uint32_t seq = static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) << 24 |
                         static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 16 |
                         static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 8 |
                         static_cast<uint8_t>(bytes[3]);
    if (seq != session.lastSeq + 1) return Close(websocket::close_code::policy_error);
    session.lastSeq = seq;
    ++session.inProcess;
    SendToProcess(session, std::string(1, platform::web::kKey) + bytes.substr(4, 2));
    ackDue_ = true;
    Pump();
    ReadKeys();
  }

  // The connection is gone (or done): the run waits for the page to come back.
  void Detach() {
    if (!session_) return;
    std::shared_ptr<Session> session = std::move(session_);
    session_.reset();
    if (session->peer.get() != this) return;
    session->peer.reset();
    if (session->ended || session->gone) return;
    session->resumeTimer.expires_after(std::chrono::seconds(options.resumeSeconds));
    session->resumeTimer.async_wait([session](beast::error_code error) {
      if (error || session->peer) return;
      // No return within the time: a hang-up, with the answered lines written.
      SendToProcess(*session, std::string(1, platform::web::kHangUp));
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::string address_;
  beast::flat_buffer in_;
  std::shared_ptr<Session> session_;
  std::deque<std::string> texts_;
  std::string out_;
  bool ackDue_ = false;
  bool writing_ = false;
  bool reading_ = false;
  bool closed_ = false;
};

void ReadLink(const std::shared_ptr<Session>& session) {
  session->link.async_read_some(net::buffer(session->buffer),
                                [session](beast::error_code error, size_t size) {
                                  if (error || size == 0) return SessionGone(session);
                                  const std::string_view message(session->buffer.data(), size);
                                  const std::string_view bytes = message.substr(1);
                                  switch (message[0]) {
                                    case platform::web::kFrame:
                                      if (auto changes = platform::web::DecodeFrame(bytes)) {
                                        session->pacer.Apply(*changes);
                                        session->drawn = true;
                                      }
                                      break;
                                    case platform::web::kTaken:
                                      if (!bytes.empty())
                                        session->inProcess -= static_cast<uint8_t>(bytes[0]);
                                      if (session->inProcess < 0) session->inProcess = 0;
                                      if (session->peer) session->peer->ReadKeys();
                                      break;
                                    case platform::web::kNotice:
                                      session->notice = bytes;
                                      if (session->peer)
                                        session->peer->Say("notice " + session->notice);
                                      break;
                                    case platform::web::kEnded:
                                      session->ended = true;
                                      session->received = !bytes.empty() && bytes[0] == '1';
                                      session->how = bytes.empty() ? "" : bytes.substr(1);
                                      break;
                                    default:
                                      break;
                                  }
                                  if (session->peer) session->peer->Pump();
                                  ReadLink(session);
                                });
}

void SessionGone(const std::shared_ptr<Session>& session) {
  if (session->gone) return;
  session->gone = true;
  session->resumeTimer.cancel();
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(session->pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!session->ended) {
    session->how = WIFSIGNALED(status) ? "crashed: signal " + std::to_string(WTERMSIG(status))
                                       : "ended without a word, exit " + std::to_string(exitCode);
  }
  LogSession(session->address, session->how, exitCode);
  boost::system::error_code ignored;
  session->link.close(ignored);
  sessions.erase(session->token);
  if (session->peer) session->peer->Pump();
  if (stopping && sessions.empty()) {
    ioContext->stop();
  }
}

// One request on a new connection: the page, or the WebSocket's upgrade.
class Request : public std::enable_shared_from_this<Request> {
 public:
  explicit Request(tcp::socket socket) : stream_(std::move(socket)) {
    boost::system::error_code error;
    auto peer = stream_.socket().remote_endpoint(error);
    address_ = error ? "-" : peer.address().to_string();
  }

  void Read() {
    parser_.header_limit(8 * 1024);
    parser_.body_limit(0);
    stream_.expires_after(kRequestTime);
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](beast::error_code error, size_t) {
                       if (!error) self->Answer();
                     });
  }

 private:
  void Answer() {
    auto& request = parser_.get();
    const std::string target(request.target());
    if (websocket::is_upgrade(request)) {
      if (target != "/ws") return Respond(http::status::not_found, "Not found.\n", false);
      if (!SameOrigin(request)) return Respond(http::status::forbidden, "Forbidden.\n", false);
      stream_.expires_never();
      auto peer = std::make_shared<Peer>(stream_.release_socket(), address_);
      return peer->Accept(parser_.release());
    }
    if (target != "/" && !target.starts_with("/?")) {
      return Respond(http::status::not_found, "Not found.\n", false);
    }
    // HEAD as GET without the body (what a monitor asks to see the server is up).
    headOnly_ = request.method() == http::verb::head;
    if (request.method() != http::verb::get && !headOnly_) {
      return Respond(http::status::method_not_allowed, "Only GET and HEAD.\n", false);
    }
    if (stopping || sessions.size() >= options.sessions) {
      return Respond(http::status::service_unavailable, quendal_web_page::kBusy, true);
    }
    Respond(http::status::ok, quendal_web_page::kPage, true);
  }

  // The page's own address: a page elsewhere may not open a session.
  static bool SameOrigin(const http::request<http::empty_body>& request) {
    const auto origin = request[http::field::origin];
    const auto host = request[http::field::host];
    if (origin.empty() || host.empty()) return false;
    return origin == "http://" + std::string(host) || origin == "https://" + std::string(host);
  }

  void Respond(http::status status, const char* body, bool page) {
    response_.result(status);
    response_.version(11);
    response_.set(http::field::server, "quendal-web");
    response_.set(http::field::content_type,
                  page ? "text/html; charset=utf-8" : "text/plain; charset=utf-8");
    response_.set(http::field::cache_control, "no-store");
    response_.set("Content-Security-Policy", page && status == http::status::ok
                                                 ? quendal_web_page::kPolicy
                                                 : quendal_web_page::kBusyPolicy);
    response_.set("X-Content-Type-Options", "nosniff");
    response_.set("X-Frame-Options", "DENY");
    response_.set("Referrer-Policy", "no-referrer");
    if (status == http::status::method_not_allowed) response_.set(http::field::allow, "GET, HEAD");
    response_.body() = body;
    response_.keep_alive(false);
    response_.prepare_payload();
    auto sent = [self = shared_from_this()](beast::error_code, size_t) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    };
    if (!headOnly_) return http::async_write(stream_, response_, sent);
    // The same header, the body's length with it, and no body.
    head_.base() = response_.base();
    http::async_write(stream_, head_, sent);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  http::response<http::string_body> response_;
  http::response<http::empty_body> head_;
  bool headOnly_ = false;
  std::string address_;
};

void Listen(tcp::acceptor& acceptor) {
  acceptor.async_accept([&acceptor](beast::error_code error, tcp::socket socket) {
    if (stopping) return;
    if (!error) std::make_shared<Request>(std::move(socket))->Read();
    Listen(acceptor);
  });
}

bool ReadNumber(const std::string& text, double low, double high, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && errno == 0 && std::isfinite(value) && value >= low &&
         value <= high;
}

// The options, or nothing with the message to refuse them with (empty: the usage).
bool ReadArguments(int argc, char** argv, std::string& error) {
  for (int at = 1; at < argc; ++at) {
    const std::string argument = argv[at];
    if (at + 1 == argc) return false;
    const std::string value = argv[++at];
    double number = 0;
    if (argument == "--listen") {
      const size_t colon = value.rfind(':');
      std::string host = colon == std::string::npos ? "" : value.substr(0, colon);
      if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
      boost::system::error_code bad;
      net::ip::make_address(host, bad);
      if (colon == std::string::npos || bad ||
          !ReadNumber(value.substr(colon + 1), 0, 65535, number) || number != std::floor(number)) {
        error = "--listen takes an address and a port, as 127.0.0.1:8080, not \"" +
                platform::Printable(value) + "\"";
        return false;
      }
      options.address = host;
      options.port = static_cast<unsigned short>(number);
    } else if (argument == "--dir") {
      options.directory = value;
    } else if (argument == "--log") {
      options.logPath = value;
    } else if (argument == "--sessions") {
      if (!ReadNumber(value, 1, 10000, number) || number != std::floor(number)) {
        error = "--sessions takes a whole number from 1 to 10000, not \"" +
                platform::Printable(value) + "\"";
        return false;
      }
      options.sessions = static_cast<size_t>(number);
    } else if (argument == "--idle") {
      if (!ReadNumber(value, 0.05, 1440, number)) {
        error =
            "--idle takes minutes from 0.05 to 1440, not \"" + platform::Printable(value) + "\"";
        return false;
      }
      options.idleMs = std::lround(number * 60 * 1000);
    } else if (argument == "--resume") {
      if (!ReadNumber(value, 1, 86400, number) || number != std::floor(number)) {
        error = "--resume takes whole seconds from 1 to 86400, not \"" +
                platform::Printable(value) + "\"";
        return false;
      }
      options.resumeSeconds = static_cast<long>(number);
    } else {
      return false;
    }
  }
  return true;
}

int Refuse(const std::string& message) {
  std::fprintf(stderr, "quendal-web: %s\n", message.c_str());
  return kStartFailure;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto code =
          AnswerHelpOrVersion(argc, argv, kUsage, kOptions, "quendal-web " QUENDAL_VERSION "\n",
                              kOptionNames, kStartFailure)) {
    return *code;
  }
  std::string error;
  if (!ReadArguments(argc, argv, error)) {
    if (!error.empty()) return Refuse(error);
    std::fputs(kUsage, stderr);
    return kStartFailure;
  }
  if (options.directory && !platform::posix::EnterDirectory(*options.directory, error)) {
    return Refuse(error);
  }
  if (options.logPath && !sessionLog.Open(*options.logPath, error)) return Refuse(error);
  std::signal(SIGPIPE, SIG_IGN);

  net::io_context io;
  tcp::acceptor acceptor(io);
  boost::system::error_code failure;
  const tcp::endpoint endpoint(net::ip::make_address(options.address), options.port);
  acceptor.open(endpoint.protocol(), failure);
  if (!failure) acceptor.set_option(net::socket_base::reuse_address(true), failure);
  if (!failure) acceptor.bind(endpoint, failure);
  if (!failure) acceptor.listen(net::socket_base::max_listen_connections, failure);
  if (failure) {
    return Refuse("--listen " + options.address + ":" + std::to_string(options.port) + ": " +
                  failure.message());
  }
  ioContext = &io;
  Listen(acceptor);

  // Asked to end: no new sessions, and each run ends as on SIGTERM (its
  // answered lines written) before the server does.
  net::signal_set stops(io, SIGTERM, SIGINT, SIGHUP);
  stops.async_wait([&](beast::error_code error, int) {
    if (error) return;
    stopping = true;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    if (sessions.empty()) return io.stop();
    for (auto& [token, session] : sessions) kill(session->pid, SIGTERM);
  });

  const std::string shownHost =
      endpoint.address().is_v6() ? "[" + options.address + "]" : options.address;
  std::printf("quendal-web: open http://%s:%u/ in a browser\n", shownHost.c_str(),
              static_cast<unsigned>(acceptor.local_endpoint().port()));
  std::fflush(stdout);
  io.run();
  return 0;
}
