// quendal-door: the application questionnaire as a door on a bulletin
// board, for one caller on the connection the board hands it.
//
// Under a super-server (inetd, xinetd) standard error is the caller's
// connection too: once the call has begun nothing goes there, and what the
// sysop must know goes to the log.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/door/door_device.h"
#include "devices/door/door_dropfile.h"
#include "devices/door/door_handover.h"
#include "devices/door/door_log.h"
#include "devices/door/door_plain_line.h"
#include "devices/posix/directory.h"
#include "devices/posix/printable.h"
#include "forms/application_file.h"
#include "forms/main.h"
#include "options/program_options.h"
#include "pc/dos.h"
#include "pc/files/dos_file.h"
#include "screen/console.h"

namespace {

constexpr int kStartFailure = 1;
// The drop file says the caller's terminal is ASCII or 7-bit: told so, in one line.
constexpr int kAsciiCaller = 10;
// The caller's screen is smaller than the questionnaire's: told so, in one line.
constexpr int kSmallScreen = 11;
constexpr int kClosingScreenMs = 30 * 1000;

constexpr program_options::Option kOptions[] = {{"--telnet", ""},
                                                {"--idle", "MINUTES"},
                                                {"--dir", "DIRECTORY"},
                                                {"--log", "FILE"},
                                                {"--encoding", "cp437|utf8|auto"}};
constexpr program_options::Program kProgram{
    .name = "quendal-door",
    .usage =
        "usage: quendal-door [--telnet] [--idle MINUTES] [--dir DIRECTORY] [--log FILE] "
        "[--encoding cp437|utf8|auto] [DROPFILE]\n",
    .help =
        "\n"
        "The application questionnaire for one caller of a bulletin board.\n"
        "\n"
        "  DROPFILE         the board's DOOR32.SYS, DOOR.SYS or DORINFOn.DEF, or the node\n"
        "                   directory that holds it; without it the caller is on standard\n"
        "                   input and output\n"
        "  --telnet         speak telnet on standard input and output\n"
        "  --encoding cp437|utf8|auto\n"
        "                   what the caller's terminal shows: code page 437 (board\n"
        "                   clients), UTF-8 (every other terminal), or found out from the\n"
        "                   client before the first screen (auto, the default)\n"
        "  --idle MINUTES   send a caller who types nothing that long back (1-1440; 5)\n"
        "  --dir DIRECTORY  where QUENDAL.TXT collects the records (the current directory)\n"
        "  --log FILE       append one line per call: time, node, alias, how it ended\n"
        "  -h, --help       show this and end\n"
        "  --version        show the name and version and end\n",
    .options = kOptions,
    .operand = "DROPFILE",
    .mostOperands = 1,
    .failure = kStartFailure};
// Plain ASCII, for a terminal that shows nothing else.
const char kAsciiNotice[] =
    "This door needs an ANSI terminal (ANSI-BBS, code page 437). Back to the board.\r\n";

struct Options {
  platform::DoorConnection connection;
  std::optional<std::string> dropPath;
  std::optional<std::string> directory;
  std::optional<std::string> logPath;
};

platform::DoorLog callLog;

// One line for the sysop, before any call has begun: on standard error, and
// in the log when there is one.
int Refuse(const std::string& message, const std::optional<platform::DropFile>& drop = {}) {
  std::fprintf(stderr, "quendal-door: %s\n", message.c_str());
  callLog.Write({drop ? drop->node : std::nullopt,
                 drop ? std::optional<std::string>(drop->alias) : std::nullopt,
                 "refused: " + message, kStartFailure, "", "", std::nullopt, ""});
  return kStartFailure;
}

// The options from the command line, or nothing with the message to refuse
// them with.
std::optional<Options> ReadArguments(const std::vector<program_options::Argument>& arguments,
                                     std::string& error) {
  Options options;
  options.connection.encoding = platform::EncodingChoice::Auto;
  options.connection.askSize = true;
  for (const auto& [option, value] : arguments) {
    if (option == "--telnet") {
      options.connection.telnet = true;
    } else if (option == "--idle") {
      const std::string minutes(value);
      char* end = nullptr;
      long number = std::strtol(minutes.c_str(), &end, 10);
      if (minutes.empty() || *end != '\0' || number < 1 || number > 24 * 60) {
        error = "--idle takes whole minutes from 1 to 1440, not \"" + platform::Printable(minutes) +
                "\"";
        return std::nullopt;
      }
      options.connection.idleMilliseconds = number * 60 * 1000;
    } else if (option == "--encoding") {
      auto choice = platform::ParseEncodingChoice(value);
      if (!choice) {
        error = "--encoding takes cp437, utf8 or auto, not \"" + platform::Printable(value) + "\"";
        return std::nullopt;
      }
      options.connection.encoding = *choice;
    } else if (option == "--dir") {
      options.directory = value;
    } else if (option == "--log") {
      options.logPath = value;
    } else {
      options.dropPath = value;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const auto began = std::chrono::steady_clock::now();
  // The records hold the callers' contact details: the owner and the group
  // may read them, other users of the board's machine not.
  platform::SetCreatedFileMode(0640);
  const program_options::CommandLine line = program_options::ParseCommandLine(kProgram, argc, argv);
  if (auto code = program_options::Answer(kProgram, line)) return *code;
  std::string error;
  std::optional<Options> options = ReadArguments(line.arguments, error);
  if (!options) return Refuse(error);
  platform::DoorConnection& connection = options->connection;
  if (options->logPath && !callLog.Open(*options->logPath, error)) return Refuse(error);

  std::optional<platform::DropFile> drop;
  if (options->dropPath) {
    std::string name;
    auto text = platform::ReadDropFile(*options->dropPath, name, error);
    if (!text) return Refuse(error);
    drop = platform::ParseDropFile(name, *text, error);
    if (!drop) return Refuse(platform::Printable(*options->dropPath) + ": " + error);
    if (drop->line != platform::DoorLine::Standard) {
      if (!platform::HandleFits(*drop, error)) {
        return Refuse(platform::Printable(*options->dropPath) + ": " + error, drop);
      }
      connection.input = connection.output = drop->handle;
      connection.telnet = drop->line == platform::DoorLine::Telnet;
    }
    connection.sessionMilliseconds = drop->minutesLeft * 60L * 1000L;
    connection.pageLength = drop->pageLength;
    // Ten bits on the line for each byte: start, eight data, stop.
    if (drop->bitsPerSecond) connection.bytesPerSecond = *drop->bitsPerSecond / 10;
    // Ctrl-F at "Handle: " types the name the caller is known by on the board.
    SetLineTemplate(drop->alias);
  }
  if (options->directory && !platform::posix::EnterDirectory(*options->directory, error)) {
    return Refuse(error, drop);
  }
  platform::CallEnd end;
  if (drop) {
    end.node = drop->node;
    end.alias = drop->alias;
  }
  // Under inetd, xinetd, socket activation or socat the log has no drop file
  // to name the caller: the socket does.
  end.from = platform::CallerAddress(connection.input);
  auto lasted = [&] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                            began)
        .count();
  };

  if (drop && !drop->ansi) {
    platform::SayPlainly(connection.input, connection.output, kAsciiNotice);
    end.how = "ASCII terminal, told it needs ANSI";
    end.exitCode = kAsciiCaller;
    end.seconds = lasted();
    callLog.Write(end);
    return kAsciiCaller;
  }

  // Without a drop file the door was started for this call alone (inetd,
  // socat, socket activation): when it ends, the call ends.
  connection.endsCall = !drop;
  platform::DoorDevice device(connection);
  if (!device.Start(error)) return Refuse(error, drop);
  const platform::ScreenSize size = device.Size();
  end.terminal = platform::Terminal(device.Encoding(), size);
  if (!platform::FitsQuestionnaire(device.Size())) {
    device.Say(platform::TooSmallLine(device.Size()));
    device.Finish();
    end.how = "screen too small, told it needs " + std::to_string(platform::kLeastColumns) + " x " +
              std::to_string(platform::kLeastRows);
    end.exitCode = kSmallScreen;
    end.seconds = lasted();
    end.rate = platform::LineRate(connection.bytesPerSecond, device.LineRate());
    callLog.Write(end);
    return kSmallScreen;
  }
  platform::ProcessResult result = platform::RunProcess(device, QuendalProgram);
  // A caller's terminal may be found to take UTF-8 during the call; the
  // size is the one found before the first screen.
  end.terminal = platform::Terminal(device.Encoding(), size, device.EncodingLearnedBy());
  if (result.kind == platform::StopKind::Normal) {
    if (const std::string words = platform::ReceivedWords(RecordLinesWritten(), drop.has_value());
        !words.empty())
      device.Say(words);
    device.Linger(kClosingScreenMs);
  }
  // Answers the file could not take go to the sysop's log, never into the
  // caller's connection; the caller is told.
  const std::string unsaved = UnsavedRecordLines(false);
  const bool timeOut = result.kind == platform::StopKind::Signal &&
                       result.signal == platform::kTimeOutSignal && device.TimedOut();
  if (timeOut) {
    device.Say(
        platform::TimeUpWords({device.OutOfBoardTime(), RecordLinesWritten(), !unsaved.empty(),
                               CharactersBeingEdited() > 0, drop.has_value()}));
  } else if (const std::string words = platform::LastWords(result, !unsaved.empty());
             !words.empty()) {
    device.Say(words);
  }
  device.Finish();
  end.how = platform::HowTheCallEnded(result, RecordLinesWritten(), device.TimedOut(), unsaved);
  end.exitCode = result.exitCode;
  end.seconds = lasted();
  end.rate = platform::LineRate(connection.bytesPerSecond, device.LineRate());
  callLog.Write(end);
  return end.exitCode;
}
