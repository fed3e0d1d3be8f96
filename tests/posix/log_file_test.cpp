// The sysop's log through a rotation: later lines go to the file of the
// name, whatever happened to the one opened.
#include "devices/posix/log_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class SysopLog : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/quendal-log-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    directory_ = name;
  }
  void TearDown() override { fs::remove_all(directory_); }

  fs::path directory_;
};

struct Rotation {
  const char* what;
  // Done between the first line and the second, in the log's directory.
  std::function<void(const fs::path&)> rotate;
  const char* named;  // the file of the log's name, after the second line
  const char* moved;  // where the first line went (nothing: no such file)
  const char* movedTo;
};

TEST_F(SysopLog, LaterLinesGoToTheFileOfTheName) {
  const Rotation rotations[] = {
      {"left alone", [](const fs::path&) {}, "one\ntwo\n", nullptr, ""},
      {"renamed (logrotate's default)",
       [](const fs::path& at) { fs::rename(at / "web.log", at / "web.log.1"); }, "two\n",
       "web.log.1", "one\n"},
      {"renamed, and a new file made in its place (create)",
       [](const fs::path& at) {
         fs::rename(at / "web.log", at / "web.log.1");
         std::ofstream(at / "web.log") << "new\n";
       },
       "new\ntwo\n", "web.log.1", "one\n"},
      {"removed", [](const fs::path& at) { fs::remove(at / "web.log"); }, "two\n", nullptr, ""},
      {"copied and emptied (copytruncate)",
       [](const fs::path& at) {
         fs::copy_file(at / "web.log", at / "web.log.1");
         fs::resize_file(at / "web.log", 0);
       },
       "two\n", "web.log.1", "one\n"},
  };
  for (const Rotation& rotation : rotations) {
    SCOPED_TRACE(rotation.what);
    const fs::path at = directory_ / "case";
    fs::create_directory(at);
    {
      platform::posix::LogFile log;
      std::string error;
      ASSERT_TRUE(log.Open((at / "web.log").string(), error)) << error;
      log.Append("one\n");
      rotation.rotate(at);
      log.Append("two\n");
    }
    EXPECT_EQ(Text(at / "web.log"), rotation.named);
    if (rotation.moved) {
      EXPECT_EQ(Text(at / rotation.moved), rotation.movedTo);
    }
    fs::remove_all(at);
  }
}

TEST_F(SysopLog, ARelativeNameIsTheOneGivenAtTheStart) {
  // The door opens its log, then enters --dir.
  const fs::path start = fs::current_path();
  fs::create_directory(directory_ / "elsewhere");
  fs::current_path(directory_);
  platform::posix::LogFile log;
  std::string error;
  ASSERT_TRUE(log.Open("door.log", error)) << error;
  fs::current_path(directory_ / "elsewhere");
  log.Append("one\n");
  fs::rename(directory_ / "door.log", directory_ / "door.log.1");
  log.Append("two\n");
  fs::current_path(start);
  EXPECT_EQ(Text(directory_ / "door.log"), "two\n");
  EXPECT_EQ(Text(directory_ / "door.log.1"), "one\n");
  EXPECT_FALSE(fs::exists(directory_ / "elsewhere" / "door.log"));
}

TEST_F(SysopLog, ANameThatCannotBeOpenedAgainLeavesTheLinesToTheOldFile) {
  // The log's whole directory moved: its name leads nowhere, and the line is
  // better in the moved file than lost.
  fs::create_directory(directory_ / "logs");
  platform::posix::LogFile log;
  std::string error;
  ASSERT_TRUE(log.Open((directory_ / "logs" / "web.log").string(), error)) << error;
  log.Append("one\n");
  fs::rename(directory_ / "logs", directory_ / "old-logs");
  log.Append("two\n");
  EXPECT_EQ(Text(directory_ / "old-logs" / "web.log"), "one\ntwo\n");
  EXPECT_FALSE(fs::exists(directory_ / "logs"));
}

}  // namespace
