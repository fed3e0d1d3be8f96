// A real X terminal: the program in an 80 x 24 xterm on a virtual X server,
// driven by real key presses (the arrows, the keypad with NumLock on and
// off, keypad Enter, Esc), its screen judged by the pixels of screenshots:
// the PC's own colours with COLORTERM=truecolor, the nearest entries of the
// 256-colour palette without it, and black on every cell although xterm's
// own background is white. The screenshots are kept in the build directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <ostream>
#include <thread>

#include "fixture.h"

namespace {

using e2e::Quoted;
using e2e::Read;
using e2e::Shell;

struct Palette {
  const char* name;
  const char* colorterm;  // "" unset
  uint32_t darkGrey, lightGrey, cyan, lightCyan;
};

std::ostream& operator<<(std::ostream& out, const Palette& palette) {
  return out << palette.name;
}

const Palette kTruecolor{"Truecolor", "truecolor", 0x555555, 0xAAAAAA, 0x00AAAA, 0x55FFFF};
const Palette kPalette256{"Palette256", "", 0x585858, 0xA8A8A8, 0x00AFAF, 0x5FFFFF};

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  uint32_t At(int x, int y) const {
    size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return rgb[at] << 16 | rgb[at + 1] << 8 | rgb[at + 2];
  }
};

Image ReadPpm(const std::filesystem::path& file) {
  Image image;
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maximum = 0;
  in >> magic >> image.width >> image.height >> maximum;
  in.get();
  if (magic != "P6" || maximum != 255) return {};
  image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
  in.read(reinterpret_cast<char*>(image.rgb.data()), image.rgb.size());
  if (!in) return {};
  return image;
}

std::string Hex(uint32_t rgb) {
  char text[8];
  snprintf(text, sizeof text, "#%06X", rgb);
  return text;
}

class Xterm : public e2e::EndToEnd, public ::testing::WithParamInterface<Palette> {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (HasFatalFailure()) return;
    std::string missing = e2e::MissingProgram({"Xvfb", "xterm", "xdotool", "import", "convert"});
    if (missing.empty())
      missing = e2e::MissingFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                 "DejaVuSansMono.ttf");
    if (!missing.empty()) FAIL() << missing;
    // One X server and xterm at a time: two started at once by a parallel
    // run have been seen to leave one of them without a window. Read-only,
    // so that another user's run can take the lock its first run made.
    lock_ = open("/tmp/quendal-xterm-test.lock", O_CREAT | O_RDONLY | O_CLOEXEC, 0666);
    if (lock_ >= 0) flock(lock_, LOCK_EX);
    screenshots_ = std::filesystem::path(QUENDAL_BUILD_DIR) / "xterm-screenshots";
    std::filesystem::create_directories(screenshots_);
    server_ = Shell("Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> " +
                    Quoted((directory_ / ".display").string()) + " > /dev/null 2>&1 & echo $!");
    ASSERT_TRUE(
        Wait([&] { return Read(directory_ / ".display").find('\n') != std::string::npos; }));
    const std::string number = Read(directory_ / ".display");
    display_ = ':';
    display_.append(number, 0, number.find('\n'));
    ASSERT_TRUE(Wait([&] { return X("xdotool getdisplaygeometry") == "1280 800\n"; }))
        << "the X server on " << display_ << " does not answer";
  }

  // The next test's X server starts only once this one's and its xterm
  // have gone: one still shutting down has been seen to take the new
  // server's display from its clients ("Can't open display").
  void TearDown() override {
    for (const std::string& pid : {terminal_, server_})
      if (!pid.empty()) kill(std::stoi(pid), SIGTERM);
    for (const std::string& pid : {terminal_, server_}) {
      if (!pid.empty()) {
        EXPECT_TRUE(Wait([&] { return Gone(pid); })) << pid << " still running";
      }
    }
    EndToEnd::TearDown();
    if (lock_ >= 0) close(lock_);
  }

  // A process ended: no longer there, or a zombie nobody has reaped yet.
  static bool Gone(const std::string& pid) {
    const std::string status = Read("/proc/" + pid + "/stat");
    const size_t name = status.rfind(')');
    return name == std::string::npos || status.compare(name + 2, 1, "Z") == 0;
  }

  // A hang guard, not a timing: with the whole suite running at once, a new
  // X server and xterm can take many seconds to show a window.
  bool Wait(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
  }

  std::string X(const std::string& command) {
    return Shell("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
  }

  // An 80 x 24 xterm of the given TERM, on xterm's own black on white, the
  // program run in it with the colour settings of the palette. xterm drops
  // COLORTERM from the environment it passes on, so the command sets it.
  // Fails, saying what it found, when no window of this xterm's own is
  // mapped at 80 x 24 cells: the test must not go on without one.
  ::testing::AssertionResult StartXterm(const std::string& term) {
    std::ofstream(directory_ / ".run")
        << "cd " << Quoted(directory_.string()) << "\nunset COLORTERM NO_COLOR\n"
        << (*GetParam().colorterm ? "export COLORTERM=" + std::string(GetParam().colorterm) + "\n"
                                  : "")
        << Quoted(QUENDAL_BINARY) << " > .stdout 2> .stderr\necho $? > .exit-code\n";
    const std::filesystem::path log = directory_ / ".xterm-log";
    auto start = [&] {
      terminal_ = Shell("env -i PATH=/usr/bin:/bin HOME=/tmp LANG=C.UTF-8 DISPLAY=" + display_ +
                        " xterm -geometry 80x24+0+0 -bw 0 -b 0 -fa 'DejaVu Sans Mono' -fs 12 "
                        "-fg black -bg white -tn " +
                        term + " -hold -e sh " + Quoted((directory_ / ".run").string()) + " > " +
                        Quoted(log.string()) + " 2>&1 & echo $!");
      terminal_.erase(terminal_.find_last_not_of("\n") + 1);
    };
    start();
    int width = 0, height = 0, starts = 1;
    std::string window;
    const bool shown = Wait([&] {
      // An xterm that could not open the display has ended before its
      // program ran (an X server of another run going away while this one
      // came has been seen to take a client's first connection): once more.
      if (Gone(terminal_)) {
        if (starts == 3) return false;
        ++starts;
        start();
      }
      // This xterm's own window, once mapped: not another program's, nor one
      // still being made.
      window = X("xdotool search --all --onlyvisible --pid " + terminal_ + " --class xterm");
      if (window.empty()) return false;
      window.erase(window.find('\n'));
      std::string geometry = X("xdotool getwindowgeometry --shell " + window);
      if (geometry.find("HEIGHT=") == std::string::npos) return false;
      width = std::stoi(geometry.substr(geometry.find("WIDTH=") + 6));
      height = std::stoi(geometry.substr(geometry.find("HEIGHT=") + 7));
      return width >= 80 * 4 && width % 80 == 0 && height % 24 == 0;
    });
    if (!shown) {
      return ::testing::AssertionFailure()
             << "no 80 x 24 xterm window on " << display_ << ": " << width << " x " << height
             << " pixels (window " << (window.empty() ? "none" : window) << "; " << starts
             << " xterm started, the last " << (Gone(terminal_) ? "ended" : "running")
             << "; it said: " << Read(log) << ")";
    }
    cellWidth_ = width / 80, cellHeight_ = height / 24;
    // xterm takes the keys of the window under the pointer.
    X("xdotool mousemove " + std::to_string(width / 2) + " " + std::to_string(height / 2));
    return ::testing::AssertionSuccess();
  }

  // A screenshot; kept under name in the build directory when named.
  Image Shot(const std::string& name = "") {
    std::filesystem::path png = directory_ / "shot.png", ppm = directory_ / "shot.ppm";
    X("import -window root " + Quoted(png.string()));
    Shell("convert " + Quoted(png.string()) + " " + Quoted(ppm.string()));
    if (!name.empty()) {
      std::filesystem::copy_file(
          png, screenshots_ / (std::string(GetParam().name) + "-" + name + ".png"),
          std::filesystem::copy_options::overwrite_existing);
    }
    return ReadPpm(ppm);
  }

  // The colours of the pixels of cells (1-based, inclusive), with their counts.
  std::map<uint32_t, int> Colours(const Image& image, int firstColumn, int firstRow, int lastColumn,
                                  int lastRow) {
    std::map<uint32_t, int> colours;
    if (image.width < 80 * cellWidth_ || image.height < 24 * cellHeight_) return colours;
    for (int y = (firstRow - 1) * cellHeight_; y < lastRow * cellHeight_; ++y)
      for (int x = (firstColumn - 1) * cellWidth_; x < lastColumn * cellWidth_; ++x)
        ++colours[image.At(x, y)];
    return colours;
  }
  std::map<uint32_t, int> Colours(const Image& image, int column, int row) {
    return Colours(image, column, row, column, row);
  }

  bool Shows(const Image& image, int column, int row, uint32_t rgb) {
    return Colours(image, column, row).count(rgb) > 0;
  }
  // Something other than black in the cells of row from column on.
  bool Lit(const Image& image, int column, int row, int count) {
    auto colours = Colours(image, column, row, column + count - 1, row);
    return !colours.empty() && !(colours.size() == 1 && colours.count(0));
  }
  // The option of count cells at (column, row) glows, the one before it is dark.
  bool Glows(int column, int row, int count, int darkRow) {
    Image image = Shot();
    return Lit(image, column, row, count) && !Lit(image, column, darkRow, count);
  }

  void Key(const std::string& keys) { X("xdotool key " + keys); }

  std::filesystem::path screenshots_;
  std::string server_, terminal_, display_;
  int lock_ = -1;
  int cellWidth_ = 0, cellHeight_ = 0;
};

std::string Listed(const std::map<uint32_t, int>& colours) {
  std::string text;
  for (const auto& [rgb, count] : colours) {
    text += ' ';
    text += Hex(rgb);
    text += 'x';
    text += std::to_string(count);
  }
  return text;
}

TEST_P(Xterm, RealKeysMoveTheMenuAndFillAFormInThePcColours) {
  const Palette& palette = GetParam();
  const Palette& other = palette.colorterm[0] ? kPalette256 : kTruecolor;
  ASSERT_TRUE(StartXterm("xterm-256color"));
  ASSERT_TRUE(Wait([&] { return Glows(27, 15, 16, 16); })) << "no menu option glows";

  Image menu = Shot("menu");
  auto logo = Colours(menu, 1, 1, 60, 8);
  for (uint32_t rgb : {palette.lightCyan, palette.cyan, palette.darkGrey})
    EXPECT_GT(logo.count(rgb), 0u) << Hex(rgb) << " not in the logo:" << Listed(logo);
  for (uint32_t rgb : {other.lightCyan, other.cyan, other.darkGrey})
    EXPECT_EQ(logo.count(rgb), 0u) << Hex(rgb) << " in the logo";
  EXPECT_TRUE(Shows(menu, 11, 15, palette.lightGrey)) << Listed(Colours(menu, 11, 15));
  EXPECT_TRUE(Shows(menu, 12, 15, palette.darkGrey)) << Listed(Colours(menu, 12, 15));
  // Black on every cell, where xterm's own background is white.
  const int cell = cellWidth_ * cellHeight_;
  EXPECT_EQ(Listed(Colours(menu, 1, 9, 80, 13)), Listed({{0u, 80 * 5 * cell}}));
  EXPECT_EQ(Listed(Colours(menu, 1, 19, 80, 24)), Listed({{0u, 80 * 6 * cell}}));

  // The keypad with NumLock on sends digits, with it off the keypad's arrows.
  Key("Down");
  ASSERT_TRUE(Wait([&] { return Glows(27, 16, 16, 15); })) << "Down";
  Key("Num_Lock KP_2");
  ASSERT_TRUE(Wait([&] { return Glows(27, 17, 16, 16); })) << "keypad 2 with NumLock on";
  Key("Num_Lock KP_Up");
  ASSERT_TRUE(Wait([&] { return Glows(27, 16, 16, 17); })) << "keypad 8 with NumLock off";
  Key("KP_Enter");
  ASSERT_TRUE(Wait([&] { return Glows(6, 18, 8, 19); })) << "keypad Enter with NumLock off";
  Key("KP_Down");
  ASSERT_TRUE(Wait([&] { return Glows(6, 19, 4, 18); })) << "keypad 2 with NumLock off";
  Key("Num_Lock KP_Enter");
  ASSERT_TRUE(Wait([&] { return Shows(Shot(), 15, 10, palette.darkGrey); })) << "Board Name:";
  X("xdotool type Owl");
  Key("KP_2");
  ASSERT_TRUE(Wait([&] { return Shows(Shot(), 29, 10, palette.darkGrey); })) << "Owl2";
  Key("KP_Enter");
  ASSERT_TRUE(Wait([&] { return Shows(Shot(), 15, 11, palette.darkGrey); }))
      << "keypad Enter with NumLock on";
  Image form = Shot("form");
  EXPECT_TRUE(Shows(form, 3, 16, palette.darkGrey)) << Listed(Colours(form, 3, 16));
  EXPECT_EQ(Colours(form, 1, 20, 80, 24).size(), 1u);  // black
  X("xdotool type x");
  ASSERT_TRUE(Wait([&] { return Lit(Shot(), 32, 11, 1); }));
  Key("Escape");
  ASSERT_TRUE(Wait([&] { return !Lit(Shot(), 32, 11, 1); })) << "Esc clears the answer";
  Key("Return");
  ASSERT_TRUE(Wait([&] { return Shows(Shot(), 15, 12, palette.darkGrey); })) << "Line x (isdn):";
  Key("Return");
  ASSERT_TRUE(Wait([&] { return Shows(Shot(), 2, 13, palette.darkGrey); })) << "[Y/N]";
  X("xdotool type n");
  ASSERT_TRUE(Wait([&] { return !Read(directory_ / ".exit-code").empty(); }));
  EXPECT_EQ(Read(directory_ / ".exit-code"), "0\n");

  // The program has ended; xterm may not have drawn all it wrote yet.
  ASSERT_TRUE(Wait([&] { return Shows(Shot(), 6, 4, 0xFFFFFF); })) << "the closing screen";
  Image closing = Shot("closing");
  EXPECT_TRUE(Shows(closing, 1, 1, palette.lightGrey)) << Listed(Colours(closing, 1, 1));
  EXPECT_TRUE(Shows(closing, 6, 3, 0xFFFFFF)) << Listed(Colours(closing, 6, 3));
  EXPECT_GT(Colours(closing, 6, 3)[0], cellWidth_ * cellHeight_ / 2);  // on black
  EXPECT_EQ(File(),
            "he/she/it wants to apply as HQ\r\nBoardname: Owl2\r\nLine x (analog): \r\n"
            "Line x (isdn): \r\nSorry, no TelNet/WWW/FTP\r\n");
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Xterm, ::testing::Values(kTruecolor, kPalette256),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
