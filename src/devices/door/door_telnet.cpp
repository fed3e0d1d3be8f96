/*
 * Turns the client's raw stream into typed data with a state machine fed one byte at a time. The
 * state outlives each call to Receive, so a command split between two reads resumes where it
 * stopped. Option verbs go to OnVerb and finished subnegotiations to OnSubnegotiation, while
 * answers gather in the caller's reply. Greeting must come before the client's answers are
 * received: the marks it sets tell OnVerb which verbs are answers and which are new requests.
 */
#include "devices/door/door_telnet.h"

namespace platform {
namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                  kSe = 240, kInterruptProcess = 244, kAreYouThere = 246;
constexpr uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kWindowSize = 31;
// Longer than any the door reads (NAWS: 5 bytes); of a longer one the rest
// is passed over, not kept.
constexpr size_t kLongestSubnegotiation = 64;
const char kHere[] = "\r\n[Yes]\r\n";

bool WeDo(uint8_t option) {
  return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}
bool TheyMay(uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kWindowSize;
}

void Say(std::string& out, uint8_t verb, uint8_t option) {
  out += static_cast<char>(kIac);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

}  // namespace

std::string TelnetSession::Greeting() {
  std::string out;
  for (uint8_t option : {kEcho, kSuppressGoAhead, kBinary}) {
    Say(out, kWill, option);
    ours_[option].asked = true;
  }
  for (uint8_t option : {kSuppressGoAhead, kBinary, kWindowSize}) {
    Say(out, kDo, option);
    theirs_[option].asked = true;
  }
  return out;
}

// Each side answers only a change of state, so no two ends ever loop.
void TelnetSession::OnVerb(uint8_t verb, uint8_t option, std::string& reply) {
  // DO and DONT speak of the door's own options, WILL and WONT of the client's.
  const bool asksUs = verb == kDo || verb == kDont;
  Option& state = asksUs ? ours_[option] : theirs_[option];
  const bool wanted = verb == kDo || verb == kWill;
  const bool allowed = asksUs ? WeDo(option) : TheyMay(option);
  const bool wasAsked = state.asked;
  // One answer uses up the question, so a later change counts as the client's own request and is
  // answered.
  state.asked = false;
  if (option == kWindowSize && !asksUs) sizeAnswered_ = true;
  // After Greeting, DO 1 only switches echo on, since it was asked for; a repeated DO 1 changes
  // nothing, and a later DONT 1 is answered with WONT 1.
  if (wanted && allowed) {
    if (!state.on && !wasAsked) Say(reply, asksUs ? kWill : kDo, option);
    state.on = true;
  } else if (wanted) {
    Say(reply, asksUs ? kWont : kDont, option);
  } else {
    if (state.on && !wasAsked) Say(reply, asksUs ? kWont : kDont, option);
    state.on = false;
  }
}

void TelnetSession::OnSubnegotiation() {
  // The option byte is kept in sub_ too: 31 0 80 0 25 means 80 columns and 25 rows.
  if (!subTooLong_ && sub_.size() == 5 && static_cast<uint8_t>(sub_[0]) == kWindowSize) {
    auto at = [&](size_t index) { return static_cast<uint8_t>(sub_[index]); };
    columns_ = at(1) << 8 | at(2);
    rows_ = at(3) << 8 | at(4);
    sizeAnswered_ = true;
  }
}

std::string TelnetSession::Receive(std::string_view bytes, std::string& reply, size_t mostData,
                                   size_t& used) {
  std::string data;
  auto keep = [&](char character) {
    if (sub_.size() < kLongestSubnegotiation) {
      sub_ += character;
    } else {
      subTooLong_ = true;
    }
  };
  // Stopping before a byte is read keeps it out of used. Verbs and subnegotiations run on even
  // when the data is full, as they make none.
  for (used = 0; used < bytes.size(); ++used) {
    // Each byte makes one data byte at most.
    if (data.size() >= mostData && (state_ == State::Data || state_ == State::Command)) break;
    const char character = bytes[used];
    const uint8_t byte = static_cast<uint8_t>(character);
    switch (state_) {
      case State::Data:
        if (byte == kIac) {
          state_ = State::Command;
        } else {
          data += character;
        }
        break;
      case State::Command:
        // Commands not handled below are dropped with their IAC, and data resumes.
        state_ = State::Data;
        if (byte == kIac) {
          data += character;
        } else if (byte >= kWill) {
          // 255 was dealt with above, so this takes just the four verbs, 251 to 254.
          verb_ = byte;
          state_ = State::Verb;
        } else if (byte == kSb) {
          sub_.clear();
          subTooLong_ = false;
          state_ = State::Sub;
        } else if (byte == kInterruptProcess) {
          data += '\x03';  // the client's interrupt key is the PC's Ctrl-Break
        } else if (byte == kAreYouThere) {
          reply += kHere;
          screenTouched_ = true;
        }
        break;
      case State::Verb:
        OnVerb(verb_, byte, reply);
        state_ = State::Data;
        break;
      case State::Sub:
        if (byte == kIac) {
          state_ = State::SubCommand;
        } else {
          keep(character);
        }
        break;
      case State::SubCommand:
        // After IAC, a byte that is neither SE nor IAC is dropped and the subnegotiation stays
        // open.
        state_ = State::Sub;
        if (byte == kSe) {
          OnSubnegotiation();
          state_ = State::Data;
        } else if (byte == kIac) {
          keep(character);
        }
        break;
    }
  }
  return data;
}

void TelnetSession::GiveUpSubnegotiation() {
  if (!InSubnegotiation()) return;
  sub_.clear();
  state_ = State::Data;
}

std::string TelnetSession::Escape(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (char character : data) {
    out += character;
    if (static_cast<uint8_t>(character) == kIac) out += character;
  }
  return out;
}

}  // namespace platform
