// The telnet protocol between the door and a caller's client: commands taken
// out of the byte stream and answered, the caller's window size read from
// NAWS. What is left is the data the caller typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class TelnetSession {
 public:
  // What the door says first: it echoes and wants characters as they are
  // typed (so the client neither echoes nor buffers lines), 8-bit data both
  // ways, and the caller's window size.
  std::string Greeting();

  // The data in bytes from the client, commands taken out; the answers to
  // send back are appended to reply. IAC IAC is the data byte 255. Stops
  // before the byte that would make the data longer than mostData; used:
  // how many bytes it took.
  std::string Receive(std::string_view bytes, std::string& reply, size_t mostData, size_t& used);
  std::string Receive(std::string_view bytes, std::string& reply) {
    size_t used = 0;
    return Receive(bytes, reply, bytes.size(), used);
  }

  // Data for the client: 255 doubled.
  static std::string Escape(std::string_view data);

  // The caller's window as NAWS last told it.
  std::optional<int> Rows() const { return rows_; }
  std::optional<int> Columns() const { return columns_; }
  // The client has answered the request for its window size, either way.
  bool SizeAnswered() const { return sizeAnswered_; }

  // A subnegotiation has begun and not ended. Everything up to IAC SE is
  // its, however long; the door keeps only as much of it as an option it
  // reads needs. A client that leaves one open would have every later key
  // taken for it: after a pause the door gives it up, and what follows is
  // data again.
  bool InSubnegotiation() const { return state_ == State::Sub || state_ == State::SubCommand; }
  void GiveUpSubnegotiation();

  // True once after the session put text of its own on the client's screen
  // (the answer to "are you there?"): the screen must be drawn anew.
  bool TakeScreenTouched() {
    const bool touched = screenTouched_;
    screenTouched_ = false;
    return touched;
  }

 private:
  struct Option {
    bool on = false;
    bool asked = false;  // we asked for it and no answer came yet
  };
  static constexpr int kOptions = 256;
  void OnVerb(uint8_t verb, uint8_t option, std::string& reply);
  void OnSubnegotiation();

  enum class State { Data, Command, Verb, Sub, SubCommand } state_ = State::Data;
  uint8_t verb_ = 0;
  std::string sub_;
  bool subTooLong_ = false;    // more came than sub_ keeps: no option the door reads
  Option ours_[kOptions]{};    // what the door does (WILL / WONT)
  Option theirs_[kOptions]{};  // what the client does (DO / DONT)
  std::optional<int> rows_, columns_;
  bool sizeAnswered_ = false;
  bool screenTouched_ = false;
};

}  // namespace platform
