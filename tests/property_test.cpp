// Stored applications are never lost: for many random stored files and random
// runs, whole or stopped by Ctrl-Break anywhere, the file afterwards is the
// stored contents (cut at an end-of-file mark in their last 128 bytes)
// followed by exactly the lines this run answered, on a line of their own.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "record_check.h"
#include "records/record_reader.h"
#include "support.h"

namespace {

using platform::kDown;
using platform::kEnter;
using platform::kEsc;
using platform::kRight;
using platform::TestDevice;

// A run being scripted: keys for the device, and the lines they must give.
// Keys come 200 ms apart, slower than the chooser takes them (an arrow costs
// two 60 ms glows): a Ctrl-Break drops whatever is still typed ahead.
class Script {
 public:
  Script(TestDevice& device, std::mt19937& random, int breakAt)
      : device_(device), random_(random), breakAt_(breakAt) {}

  bool Stopped() const { return stopped_; }
  const std::vector<std::string>& Lines() const { return lines_; }

  // Each step may be where Ctrl-Break comes; from then on nothing happens.
  bool Step() {
    if (stopped_) return false;
    if (steps_++ == breakAt_) {
      device_.After(200).Break();
      stopped_ = true;
      return false;
    }
    return true;
  }
  void Press(platform::PcKey key, int times = 1) {
    for (int i = 0; i < times && Step(); ++i) device_.After(200).Press(key);
  }
  // Types an answer and Enter; gives what the line editor keeps of it.
  std::string Answer() {
    std::string typed;
    int length = std::uniform_int_distribution<int>(0, 140)(random_);
    for (int i = 0; i < length; ++i) {
      typed.push_back(static_cast<char>(std::uniform_int_distribution<int>(32, 255)(random_)));
    }
    if (!Step()) return "";
    device_.After(200).Type(typed.substr(0, typed.size() / 2));
    if (!Step()) return "";
    device_.After(200).Type(typed.substr(typed.size() / 2)).Press(kEnter);
    return typed.substr(0, 126);
  }
  // A line the run must write, and the field it must read back as.
  void Expect(const std::string& line, const char* field = nullptr, const std::string& value = "") {
    if (stopped_) return;
    lines_.push_back(line);
    if (field != nullptr) fields_[field] = value;
  }
  const std::map<std::string, std::string>& Fields() const { return fields_; }

 private:
  TestDevice& device_;
  std::mt19937& random_;
  int breakAt_;
  int steps_ = 0;
  bool stopped_ = false;
  std::vector<std::string> lines_;
  std::map<std::string, std::string> fields_;
};

void ScriptMember(Script& script, std::mt19937& random) {
  const std::vector<record_check::Role>& kRoles = record_check::kRoles;
  script.Press(kEnter);
  std::string handle = script.Answer();
  script.Expect(handle + " wants to apply as:", "handle", handle);
  int role = std::uniform_int_distribution<int>(0, 4)(random);  // 4: Esc
  if (role == 4) {
    script.Press(kRight, 2);
    script.Press(kEsc);
    return;
  }
  script.Press(kRight, role);
  script.Press(kEnter);
  script.Expect(kRoles[role].heading, "role", kRoles[role].name);
  int count = static_cast<int>(kRoles[role].labels.size());
  int speciality = std::uniform_int_distribution<int>(0, count - 1)(random);
  script.Press(kEsc);  // no way out here
  script.Press(kDown, speciality);
  script.Press(kEnter);
  script.Expect(kRoles[role].question);
  script.Expect(kRoles[role].labels[speciality], "speciality", kRoles[role].labels[speciality]);
  std::string contact = script.Answer();
  script.Expect("he/she/it is reachable on:" + contact, "contact", contact);
}

void ScriptDistro(Script& script, std::mt19937& random) {
  script.Press(kDown);
  script.Press(kEnter);
  int kind = std::uniform_int_distribution<int>(0, 2)(random);  // 2: Esc
  if (kind == 2) {
    script.Press(kEsc);
    return;
  }
  script.Press(kDown, kind);
  script.Press(kEnter);
  script.Expect(
      kind == 0 ? "he/she/it wants to apply as Distro." : "he/she/it wants to apply as HQ", "kind",
      kind == 0 ? "distro" : "HQ");
  std::string board = script.Answer();
  script.Expect("Boardname: " + board, "board", board);
  std::string analog = script.Answer();
  script.Expect("Line x (analog): " + analog, "analog", analog);
  std::string isdn = script.Answer();
  script.Expect("Line x (isdn): " + isdn, "isdn", isdn);
  script.Press(platform::PcKey{'x', 0});
  script.Press(kEnter);
  bool login = std::uniform_int_distribution<int>(0, 1)(random) == 1;
  script.Press(platform::PcKey{static_cast<uint8_t>(login ? 'y' : 'N'), 0});
  script.Expect(login ? "TelNet/WWW/FTP login Available" : "Sorry, no TelNet/WWW/FTP", "login",
                login ? "yes" : "no");
  if (login) {
    std::string address = script.Answer();
    script.Expect("IP/HTTP: " + address, "address", address);
  }
}

std::string StoredFile(std::mt19937& random) {
  static const int kLengths[] = {0, 1, 127, 128, 129, 255, 256, 257, 600};
  int length = kLengths[std::uniform_int_distribution<int>(0, 8)(random)];
  std::string stored;
  for (int i = 0; i < length; ++i) {
    stored.push_back(static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random)));
  }
  // Most files hold no mark or one: random bytes alone would have many.
  for (char& byte : stored) {
    if (byte == 0x1A) byte = 'z';
  }
  int marks = std::uniform_int_distribution<int>(0, 3)(random);
  for (int i = 0; i < marks && length > 0; ++i) {
    stored[std::uniform_int_distribution<int>(0, length - 1)(random)] = 0x1A;
  }
  return stored;
}

std::string Kept(const std::string& stored) {
  size_t tail = stored.size() > 128 ? stored.size() - 128 : 0;
  size_t mark = stored.find('\x1a', tail);
  return mark == std::string::npos ? stored : stored.substr(0, mark);
}

// A record never goes onto the stored text's last line: a line break comes
// first where the stored text lacks one (only the LF after a CR).
std::string LineBreakBefore(const std::string& kept, const std::string& record) {
  if (record.empty() || kept.empty() || kept.back() == '\n') return "";
  return kept.back() == '\r' ? "\n" : "\r\n";
}

TEST(NothingIsLost, ForRandomStoredFilesAndRandomRuns) {
  std::mt19937 random(20261222);
  for (int run = 0; run < 2000; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    testing_support::ScratchDirectory scratch;
    std::string stored = StoredFile(random);
    bool existing = run % 5 != 0;
    if (existing) testing_support::WriteFile("QUENDAL.TXT", stored);

    TestDevice device;
    int breakAt = std::uniform_int_distribution<int>(0, 1)(random) == 0
                      ? -1
                      : std::uniform_int_distribution<int>(0, 20)(random);
    Script script(device, random, breakAt);
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
      case 0:
        script.Press(kEsc);
        break;
      case 1:
        ScriptMember(script, random);
        break;
      case 2:
        ScriptDistro(script, random);
        break;
      default:
        script.Press(kDown, 2);
        script.Press(kEnter);
        break;
    }
    platform::ProcessResult result = testing_support::RunQuendal(device);

    std::string record;
    for (const std::string& line : script.Lines()) record += line + "\r\n";
    EXPECT_EQ(result.exitCode, script.Stopped() ? 255 : 0);
    std::string file = testing_support::ReadFile("QUENDAL.TXT");
    std::string before = existing ? Kept(stored) : "";
    ASSERT_EQ(file, before + LineBreakBefore(before, record) + record);
    EXPECT_EQ(record_check::Problem(record), "");

    // The record reads back into the answers that were typed.
    records::Reading reading = records::ReadRecords(record);
    EXPECT_TRUE(reading.problems.empty());
    ASSERT_EQ(reading.records.size(), record.empty() ? 0u : 1u);
    if (record.empty()) continue;
    std::map<std::string, std::string> fields;
    const records::Record& read = reading.records[0];
    const std::pair<const char*, const std::optional<std::string>*> all[] = {
        {"handle", &read.handle},   {"role", &read.role}, {"speciality", &read.speciality},
        {"contact", &read.contact}, {"kind", &read.kind}, {"board", &read.board},
        {"analog", &read.analog},   {"isdn", &read.isdn}, {"login", &read.login},
        {"address", &read.address}};
    for (const auto& [name, value] : all) {
      if (*value) fields[name] = **value;
    }
    EXPECT_EQ(fields, script.Fields());
  }
}

}  // namespace
