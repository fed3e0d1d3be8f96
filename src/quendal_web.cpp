// quendal-web: the application questionnaire in a web browser. One server
// process answers the page and reads each WebSocket request; each
// applicant's run is a process of its own (as the door runs one per caller),
// which the server hands the page's connection to. A connection that drops
// leaves the run waiting for the page to come back with its token for a
// while.
#include <signal.h>

// Boost 1.74's asio uses std::exchange without including <utility>.
// clang-format off
#include <utility>
#include <boost/asio.hpp>
// clang-format on
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/posix/directory.h"
#include "devices/posix/log_file.h"
#include "devices/posix/printable.h"
#include "devices/web/web_accept.h"
#include "devices/web/web_child.h"
#include "devices/web/web_http.h"
#include "devices/web/web_requests.h"
#include "devices/web/web_runs.h"
#include "devices/web/web_sessions.h"
#include "forms/application_file.h"
#include "forms/main.h"
#include "options/program_options.h"
#include "pc/files/dos_file.h"
#include "records/record_reader.h"
#include "screen/screen_helpers.h"
#include "web_page.h"

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr int kStartFailure = 1;

constexpr program_options::Option kOptions[] = {
    {"--listen", "ADDRESS:PORT"}, {"--sessions", "N"}, {"--per-address", "N"},
    {"--dir", "DIRECTORY"},       {"--log", "FILE"},   {"--idle", "MINUTES"},
    {"--resume", "SECONDS"},      {"--host", "NAME"},  {"--proxy", "ADDRESS"},
    {"--instance", "NAME"}};
constexpr program_options::Program kProgram{
    .name = "quendal-web",
    .usage =
        "usage: quendal-web [--listen ADDRESS:PORT] [--dir DIRECTORY] [--log FILE] "
        "[--sessions N]\n"
        "                   [--per-address N] [--idle MINUTES] [--resume SECONDS]\n"
        "                   [--host NAME]... [--proxy ADDRESS]... [--instance NAME]\n",
    .help =
        "\n"
        "The application questionnaire in a web browser: one page, one WebSocket.\n"
        "\n"
        "  --listen ADDRESS:PORT  where to answer (127.0.0.1:8080)\n"
        "  --dir DIRECTORY        where QUENDAL.TXT collects the records (the current "
        "directory)\n"
        "  --log FILE             append one line per session: time, address, how it ended\n"
        "  --sessions N           applicants at once (1-10000; 64)\n"
        "  --per-address N        applicants at once from one address (1-10000; 8)\n"
        "  --idle MINUTES         end a session without a key that long (0.05-1440; 10)\n"
        "  --resume SECONDS       keep a session whose connection dropped (1-86400; 120)\n"
        "  --host NAME            a name to answer to besides the loopback ones: the public one\n"
        "                         a proxy in front passes (again for more; off loopback, listing\n"
        "                         any answers only those)\n"
        "  --proxy ADDRESS        a proxy in front, whose X-Forwarded-For names the applicant\n"
        "                         (again for more)\n"
        "  --instance NAME        this one's name among several behind a proxy: its tokens\n"
        "                         name it, and when full it answers a new session 503\n"
        "  -h, --help             show this and end\n"
        "  --version              show the name and version and end\n",
    .options = kOptions,
    .failure = kStartFailure};

struct Options {
  std::string address = "127.0.0.1";
  unsigned short port = 8080;
  std::optional<std::string> directory;
  std::optional<std::string> logPath;
  size_t sessions = 64;
  size_t perAddress = 8;
  long idleMs = 10 * 60 * 1000;
  long resumeSeconds = 120;
  std::string instance;
  platform::web::NetworkRules network;
};

Options options;
platform::posix::LogFile sessionLog;

// One line per session: when, the applicant's address, how it ended.
void LogSession(const platform::web::RunEnd& end) {
  sessionLog.Append(platform::posix::LogTime(std::time(nullptr)) + " " + end.address + ": " +
                    platform::Printable(end.how) + "; exit " + std::to_string(end.exitCode) + "\n");
}

// What the server itself has to say, in the log when there is one.
void LogServer(const std::string& line) {
  const std::string stamped =
      platform::posix::LogTime(std::time(nullptr)) + " quendal-web: " + line + "\n";
  if (sessionLog.IsOpen()) return sessionLog.Append(stamped);
  std::fputs(stamped.c_str(), stderr);
}

// A number from low to high (whole: with nothing after the point).
bool ReadNumber(const std::string& text, double low, double high, double& value,
                bool whole = true) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && errno == 0 && std::isfinite(value) && value >= low &&
         value <= high && (!whole || value == std::floor(value));
}

// False, with "OPTION takes what, not "VALUE"" in error.
bool Takes(const std::string& what, const std::string& value, std::string& error) {
  error = what + ", not \"" + platform::Printable(value) + "\"";
  return false;
}

// The options, or false with the message to refuse them with.
bool ReadArguments(const std::vector<program_options::Argument>& arguments, std::string& error) {
  for (const auto& [option, given] : arguments) {
    const std::string value(given);
    double number = 0;
    if (option == "--listen") {
      const size_t colon = value.rfind(':');
      std::string host = colon == std::string::npos ? "" : value.substr(0, colon);
      if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
      boost::system::error_code bad;
      net::ip::make_address(host, bad);
      if (colon == std::string::npos || bad ||
          !ReadNumber(value.substr(colon + 1), 0, 65535, number))
        return Takes("--listen takes an address and a port, as 127.0.0.1:8080", value, error);
      options.address = host;
      options.port = static_cast<unsigned short>(number);
    } else if (option == "--dir") {
      options.directory = value;
    } else if (option == "--log") {
      options.logPath = value;
    } else if (option == "--sessions") {
      if (!ReadNumber(value, 1, 10000, number))
        return Takes("--sessions takes a whole number from 1 to 10000", value, error);
      options.sessions = static_cast<size_t>(number);
    } else if (option == "--per-address") {
      if (!ReadNumber(value, 1, 10000, number))
        return Takes("--per-address takes a whole number from 1 to 10000", value, error);
      options.perAddress = static_cast<size_t>(number);
    } else if (option == "--idle") {
      if (!ReadNumber(value, 0.05, 1440, number, false))
        return Takes("--idle takes minutes from 0.05 to 1440", value, error);
      options.idleMs = std::lround(number * 60 * 1000);
    } else if (option == "--host") {
      const std::string name = platform::web::HostName(value);
      if (name.empty()) {
        return Takes("--host takes a host name without a port, as board.example", value, error);
      }
      options.network.hosts.names.push_back(name);
    } else if (option == "--proxy") {
      const std::string address = platform::web::CanonicalAddress(value);
      if (address.empty()) return Takes("--proxy takes an IP address, as 127.0.0.1", value, error);
      options.network.proxies.push_back(address);
    } else if (option == "--instance") {
      if (!platform::web::IsInstanceName(value)) {
        return Takes("--instance takes 1 to 32 letters, digits and '-', as web-1", value, error);
      }
      options.instance = value;
    } else if (option == "--resume") {
      if (!ReadNumber(value, 1, 86400, number))
        return Takes("--resume takes whole seconds from 1 to 86400", value, error);
      options.resumeSeconds = static_cast<long>(number);
    }
  }
  return true;
}

int Refuse(const std::string& message) {
  std::fprintf(stderr, "quendal-web: %s\n", message.c_str());
  return kStartFailure;
}

// Whether this run's record, as it went into the file, is a whole one: the
// form went to its end rather than being left with Esc partway through.
bool RecordComplete() {
  struct Sink : records::RecordSink {
    bool complete = false;
    int records = 0;
    void Take(const records::Record& record) override {
      ++records;
      complete = record.complete;
    }
    void Report(const records::Problem&) override { complete = false; }
  } sink;
  records::RecordReader reader(sink);
  reader.Read(WrittenRecord());
  reader.End();
  return sink.records == 1 && sink.complete;
}

// The applicant's own QUENDAL.TXT: this run's record as it went into the
// file; where it could not be saved, the answers with the words to send
// them to the group and where (no closing screen says it then).
std::string ApplicantCopy() {
  const std::string unsaved = UnsavedRecordLines(false);
  if (unsaved.empty()) return WrittenRecord();
  std::string copy;
  for (char byte : unsaved) copy += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
  copy +=
      "\r\nThese answers could not be saved. Please send this file to the group at one of the "
      "addresses below.\r\n\r\n";
  for (std::string_view line : ContactLines) copy += std::string(line) + "\r\n";
  return copy;
}

}  // namespace

int main(int argc, char** argv) {
  // The records hold the applicants' contact details: the owner and the
  // group may read them, other users of the server not.
  platform::SetCreatedFileMode(0640);
  // An applicant's run, started anew by the server.
  if (argc > 1 && std::string_view(argv[1]) == platform::web::kRunMode) {
    return platform::web::RunApplicant(
        argc, argv,
        {QuendalProgram, RecordLinesWritten, RecordComplete,
         [] { return UnsavedRecordLines(false); }, ApplicantCopy,
         std::vector<std::string>(ContactLines.begin(), ContactLines.end()),
         // The glow rises to its middle step and falls back.
         ShimmerColors[ShimmerColors.size() / 2]});
  }
  const program_options::CommandLine line = program_options::ParseCommandLine(kProgram, argc, argv);
  if (auto code = program_options::Answer(kProgram, line)) return *code;
  std::string error;
  if (!ReadArguments(line.arguments, error)) return Refuse(error);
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
  platform::web::SessionTable sessions({.sessions = options.sessions,
                                        .perAddress = options.perAddress,
                                        .instance = options.instance});
  platform::web::Runs runs(io, sessions, {options.idleMs, options.resumeSeconds * 1000},
                           LogSession);
  const platform::web::Pages pages{quendal_web_page::kPage, quendal_web_page::kPolicy,
                                   quendal_web_page::kTextPolicy};
  options.network.hosts.loopback = endpoint.address().is_loopback();
  platform::web::AcceptPauses pauses;
  net::steady_timer pause(io);
  std::function<void()> listen = [&] {
    acceptor.async_accept([&](boost::system::error_code error, tcp::socket socket) {
      if (sessions.Stopping()) return;
      if (error) {
        const auto step = pauses.Failed(
            error.category() == boost::system::system_category() ? error.value() : EIO);
        if (!step.line.empty()) LogServer(step.line);
        if (step.wait.count() == 0) return listen();
        pause.expires_after(step.wait);
        return pause.async_wait([&](boost::system::error_code error) {
          if (!error && !sessions.Stopping()) listen();
        });
      }
      if (const std::string line = pauses.Accepted(); !line.empty()) LogServer(line);
      platform::web::AnswerConnection(std::move(socket), pages, options.network, sessions, runs);
      listen();
    });
  };
  listen();

  // Asked to end: no new sessions, and each run ends as on SIGTERM (its
  // answered lines written) before the server does.
  net::signal_set stops(io, SIGTERM, SIGINT, SIGHUP);
  stops.async_wait([&](boost::system::error_code error, int) {
    if (error) return;
    sessions.Stop();
    boost::system::error_code ignored;
    acceptor.close(ignored);
    pause.cancel();
    if (sessions.Empty()) return io.stop();
    runs.EndEveryRun();
  });

  const std::string shownHost =
      endpoint.address().is_v6() ? "[" + options.address + "]" : options.address;
  std::printf("quendal-web: open http://%s:%u/ in a browser\n", shownHost.c_str(),
              static_cast<unsigned>(acceptor.local_endpoint().port()));
  std::fflush(stdout);
  io.run();
  return 0;
}
