/*
 * Carries messages between a browser page's WebSocket and the process that serves its session. The
 * page's first message starts a run or returns to one; after that its keys go down the run's link,
 * while the relay reads the run's messages, updates the shared run state and the session table,
 * and then prompts the page's connection to write. Run and connection hold shared pointers to each
 * other while attached, and detaching breaks that ring. No lock guards the shared state, so the
 * handlers must run one at a time on the io_context.
 */
#include "devices/web/web_relay.h"

#include <signal.h>
#include <sys/socket.h>

#include <array>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <deque>

#include "devices/session/latest_screen.h"
#include "devices/web/web_frames.h"

namespace platform::web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// A page's messages are a key (six bytes) or a line of a few words.
constexpr size_t kLargestPageMessage = 256;

ServerTime Now() {
  return std::chrono::steady_clock::now();
}

}  // namespace

class Peer;

// One run's process as the server holds it, from the first connection to
// the process's end.
struct RunLink {
  explicit RunLink(const net::any_io_executor& executor) : link(executor), resumeTimer(executor) {}
  // Must be set before the run enters links_: EndEveryRun passes it to kill, where -1 means every
  // process the server may signal.
  pid_t pid = -1;
  std::string token;
  net::posix::stream_descriptor link;
  LatestScreen pacer;
  // Kept after it is sent, so that a page attaching later gets the line too.
  std::string notice;
  std::shared_ptr<Peer> peer;  // the page attached, while the session table has one
  net::steady_timer resumeTimer;
  bool drawn = false;  // the process has sent its first picture
  std::array<char, kLargestMessage> buffer{};
};

namespace {

void SendToProcess(RunLink& run, const std::string& message) {
  if (!run.link.is_open()) return;
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a write to a dead process into an error instead of a SIGPIPE that would
    // end the server; MSG_DONTWAIT keeps one full socket from holding up the loop that serves the
    // other runs.
    sent =
        send(run.link.native_handle(), message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
}

}  // namespace

// A page's WebSocket: its first message asks for a run, new or again; then
// keys come from it and pictures go to it.
class Peer : public std::enable_shared_from_this<Peer> {
 public:
  Peer(Relay& relay, tcp::socket socket, std::string address)
      : relay_(relay),
        sessions_(relay.sessions_),
        ws_(std::move(socket)),
        address_(std::move(address)) {}

  void Accept(http::request<http::empty_body> request) {
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::seconds(20);
    // A ping after half of it without a word from the page (every 25 s),
    // which keeps proxies and throttled background tabs connected.
    timeout.idle_timeout = std::chrono::seconds(50);
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    // A longer message fails the read, so in_ cannot grow without bound.
    ws_.read_message_max(kLargestPageMessage);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, "quendal-web");
    }));
    // Until Attach, the pending handlers' self pointers are what keep this object alive.
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (!error) self->ReadFirst();
    });
  }

  // The run has something for the page.
  void Pump() {
    // Beast allows one write in flight. A call turned away by writing_ loses nothing: the
    // completion handler pumps again and finds what has gathered.
    if (writing_ || closed_ || !run_) return;
    RunLink& run = *run_;
    std::string message;
    bool binary = false;
    if (!texts_.empty()) {
      message = std::move(texts_.front());
      texts_.pop_front();
    } else if (ackDue_) {
      // A flag, not a count: keys that arrive during one write share a single ack, carrying the
      // number LastKey gives when it is sent.
      ackDue_ = false;
      message = "ack " + std::to_string(sessions_.LastKey(run.token));
    } else if (run.drawn && run.pacer.Due()) {
      // Encoded only when a write can start, so a slow connection gets the screen as it is now,
      // not a backlog of old pictures.
      message = EncodeFrame(run.pacer.Take());
      binary = true;
    } else if (auto end = sessions_.EndOf(run.token)) {
      // Checked last, so waiting lines, an ack and a due picture go out ahead of the end.
      message = std::string("end ") + (end->received ? "1 " : "0 ") + end->how;
      closed_ = true;
    } else {
      return;
    }
    writing_ = true;
    // The write only points at its bytes, so they must sit in a member until the handler runs.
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
    // While MayRead says no, keys stay unread in the connection; the run's next kTaken message
    // calls here again.
    if (reading_ || closed_ || !run_ || !sessions_.MayRead(run_->token)) return;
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
      // No run is attached yet, so there is nothing to detach.
      if (error) return;
      self->OnFirst();
    });
  }

  // "new", or "resume TOKEN".
  void OnFirst() {
    const std::string text = beast::buffers_to_string(in_.data());
    // Reads append to in_, so what is left here would be taken as the start of the first key and
    // spoil its six-byte length.
    in_.consume(in_.size());
    if (!ws_.got_text()) return Close(websocket::close_code::policy_error);
    if (text == "new") return Begin();
    if (text.starts_with("resume ")) return Resume(text.substr(7));
    Close(websocket::close_code::policy_error);
  }

  // Writes directly, since Pump does nothing without a run.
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
    auto token = NewSessionToken();
    // The table is asked before a process is started, so a page it turns away costs none; if the
    // start then fails, the entry is withdrawn.
    if (!token || !sessions_.Begin(*token, address_)) return Refuse("busy");
    std::shared_ptr<RunLink> run = relay_.Start(*token);
    if (!run) {
      sessions_.Withdraw(*token);
      return Refuse("busy");
    }
    Attach(run);
  }

  void Resume(const std::string& token) {
    auto found = relay_.links_.find(token);
    // A token without a live process is refused before the session table is touched.
    if (found == relay_.links_.end() || !sessions_.Resume(token, Now())) return Refuse("refused");
    found->second->resumeTimer.cancel();
    Attach(found->second);
  }

  void Attach(const std::shared_ptr<RunLink>& run) {
    run_ = run;
    run->peer = shared_from_this();
    run->pacer.ForgetPeer();
    // Queued ahead of everything else, so the page first learns its token and the last key
    // counted: token "ab" and key 12 give "session ab 12".
    texts_.push_back("session " + run->token + " " + std::to_string(sessions_.LastKey(run->token)));
    if (!run->notice.empty()) texts_.push_back("notice " + run->notice);
    Pump();
    ReadKeys();
  }

  // A key: its sequence number (four bytes, most significant first), the
  // character and the scan code.
  void OnKey() {
    const std::string bytes = beast::buffers_to_string(in_.data());
    in_.consume(in_.size());
    // A failed write may have detached the run while this read was pending.
    if (!run_) return;
    RunLink& run = *run_;
    if (ws_.got_text() || bytes.size() != 6) return Close(websocket::close_code::policy_error);
    // Each byte goes through uint8_t so that one of 0x80 or more is not sign-extended; 0, 0, 1, 2
    // gives 258.
    const uint32_t seq = static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) << 24 |
                         static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 16 |
                         static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 8 |
                         static_cast<uint8_t>(bytes[3]);
    if (sessions_.Key(run.token, seq) == SessionTable::KeyVerdict::kClose) {
      return Close(websocket::close_code::policy_error);
    }
    // The run gets the character and scan code alone; the sequence number stays between page and
    // server.
    SendToProcess(run, std::string(1, kKey) + bytes.substr(4, 2));
    ackDue_ = true;
    Pump();
    ReadKeys();
  }

  // The connection is gone (or done): the run waits for the page to come back.
  void Detach() {
    // Both the read and the write handler may report the same lost connection; the second call
    // ends here.
    if (!run_) return;
    std::shared_ptr<RunLink> run = std::move(run_);
    run_.reset();
    // If another page has since attached, the run is its own and must not be set waiting.
    if (run->peer.get() != this) return;
    run->peer.reset();
    if (auto deadline = sessions_.Detach(run->token, Now())) relay_.WaitForPage(run, *deadline);
  }

  Relay& relay_;
  SessionTable& sessions_;
  websocket::stream<beast::tcp_stream> ws_;
  std::string address_;
  beast::flat_buffer in_;
  std::shared_ptr<RunLink> run_;
  std::deque<std::string> texts_;
  std::string out_;
  bool ackDue_ = false;
  bool writing_ = false;
  bool reading_ = false;
  bool closed_ = false;
};

Relay::Relay(net::io_context& io, SessionTable& sessions, RunProgram program,
             std::function<void(const RunEnd&)> log)
    : io_(io), sessions_(sessions), program_(std::move(program)), log_(std::move(log)) {}

void Relay::Connect(tcp::socket socket, std::string address,
                    http::request<http::empty_body> request) {
  std::make_shared<Peer>(*this, std::move(socket), std::move(address))->Accept(std::move(request));
}

void Relay::EndEveryRun() {
  // links_ is not changed here; Gone erases each run when its link closes.
  for (auto& [token, run] : links_) kill(run->pid, SIGTERM);
}

std::shared_ptr<RunLink> Relay::Start(const std::string& token) {
  const std::optional<Child> child = StartRun(program_);
  if (!child) return nullptr;
  auto run = std::make_shared<RunLink>(io_.get_executor());
  run->pid = child->pid;
  run->link.assign(child->link);
  run->token = token;
  links_[token] = run;
  ReadLink(run);
  return run;
}

void Relay::ReadLink(const std::shared_ptr<RunLink>& run) {
  run->link.async_read_some(net::buffer(run->buffer),
                            [this, run](beast::error_code error, size_t size) {
                              // The handler holds run, so the buffer outlives the read even if
                              // links_ drops the run.
                              if (error || size == 0) return Gone(run);
                              FromRun(*run, std::string_view(run->buffer.data(), size));
                              ReadLink(run);
                            });
}

void Relay::FromRun(RunLink& run, std::string_view message) {
  // There is at least one byte: ReadLink sends an empty read to Gone.
  const std::string_view bytes = message.substr(1);
  switch (message[0]) {
    case kFrame:
      // A picture that does not decode leaves the screen and drawn as they were.
      if (auto changes = DecodeFrame(bytes)) {
        run.pacer.Apply(*changes);
        run.drawn = true;
      }
      break;
    case kTaken:
      if (!bytes.empty()) sessions_.Taken(run.token, static_cast<uint8_t>(bytes[0]));
      // The session table may now allow another key, so a paused read is taken up again.
      if (run.peer) run.peer->ReadKeys();
      break;
    case kNotice:
      run.notice = bytes;
      if (run.peer) run.peer->Say("notice " + run.notice);
      break;
    case kEnded:
      // "1done" is recorded as received, with "done" as how it ended; the page is later told "end
      // 1 done".
      sessions_.Ended(run.token, !bytes.empty() && bytes[0] == '1',
                      std::string(bytes.empty() ? "" : bytes.substr(1)));
      break;
    default:
      break;
  }
  if (run.peer) run.peer->Pump();
}

void Relay::Gone(const std::shared_ptr<RunLink>& run) {
  run->resumeTimer.cancel();
  // The end goes into the table before the Pump below, which looks for it there.
  log_(sessions_.Gone(run->token, WaitForRun(run->pid)));
  boost::system::error_code ignored;
  run->link.close(ignored);
  // From here the token cannot be resumed, but an attached page still holds the run and can send
  // its last messages.
  links_.erase(run->token);
  if (run->peer) run->peer->Pump();
  if (sessions_.Stopping() && sessions_.Empty()) io_.stop();
}

void Relay::WaitForPage(const std::shared_ptr<RunLink>& run, ServerTime deadline) {
  // Setting a new expiry cancels an earlier wait, whose handler then returns on the error.
  run->resumeTimer.expires_at(deadline);
  run->resumeTimer.async_wait([this, run](beast::error_code error) {
    if (error) return;
    // No return within the time: a hang-up, with the answered lines written.
    for (const std::string& token : sessions_.Expire(Now())) {
      // Expire may name several sessions, so each token is looked up rather than taking the
      // captured run; one whose process has gone is passed over.
      if (auto found = links_.find(token); found != links_.end()) {
        SendToProcess(*found->second, std::string(1, kHangUp));
      }
    }
  });
}

}  // namespace platform::web
