// What the web device sends: changed cells only, and after back-pressure
// the latest screen rather than the pictures in between.
#include "devices/web/web_frames.h"

#include <gtest/gtest.h>

#include "devices/session/latest_screen.h"
#include "text_screen.h"

namespace {

using platform::LatestScreen;
using platform::ScreenPicture;

ScreenPicture Blank() {
  ScreenPicture picture;
  picture.cells = testing_support::TextScreen().cells;
  picture.cursorStart = 6;
  picture.cursorEnd = 7;
  return picture;
}

void Put(ScreenPicture& picture, int column, int row, const std::string& text, uint8_t attribute) {
  testing_support::PutText(picture.cells, column, row, text, attribute);
}

// The cells a peer holds once it has applied each batch it was sent.
struct Peer {
  LatestScreen screen;
  void Receive(const std::string& frame) {
    auto changes = platform::web::DecodeFrame(frame);
    ASSERT_TRUE(changes.has_value());
    screen.Apply(*changes);
  }
};

TEST(WebFrames, ChangedCellsOnlyAndNothingWhenNothingChanged) {
  LatestScreen pacer;
  ScreenPicture picture = Blank();
  pacer.Update(picture);
  ASSERT_TRUE(pacer.Due());
  const std::string first = platform::web::EncodeFrame(pacer.Take());
  EXPECT_EQ(first.size(), 4 + 25 * (3 + 160u)) << "the first frame is every cell";

  pacer.Update(picture);
  EXPECT_FALSE(pacer.Due()) << "the same picture again is nothing to send";

  Put(picture, 10, 3, "Name", 0x1F);
  Put(picture, 70, 24, "ok", 0x4E);
  picture.cursorColumn = 14;
  picture.cursorRow = 3;
  pacer.Update(picture);
  const platform::ScreenChanges changes = pacer.Take();
  ASSERT_EQ(changes.runs.size(), 2u);
  EXPECT_EQ(changes.runs[0],
            (platform::CellRun{3, 10, {'N', 0x1F, 'a', 0x1F, 'm', 0x1F, 'e', 0x1F}}));
  EXPECT_EQ(changes.runs[1], (platform::CellRun{24, 70, {'o', 0x4E, 'k', 0x4E}}));
  EXPECT_EQ(changes.cursorColumn, 14);
  EXPECT_EQ(changes.cursorRow, 3);
  EXPECT_FALSE(pacer.Due());

  // A cursor that moves is sent without any cell.
  picture.cursorColumn = 15;
  pacer.Update(picture);
  ASSERT_TRUE(pacer.Due());
  EXPECT_TRUE(pacer.Take().runs.empty());
}

// The menu's glow draws the current option again in another colour, the
// same letters: the page is sent those cells with their new attribute, and
// nothing else.
TEST(WebFrames, AColourOnlyChangeIsSent) {
  LatestScreen pacer;
  ScreenPicture picture = Blank();
  Put(picture, 28, 14, "member apply", 0x08);
  pacer.Update(picture);
  pacer.Take();
  Put(picture, 28, 14, "member apply", 0x0F);
  pacer.Update(picture);
  ASSERT_TRUE(pacer.Due());
  std::string expected("\0\0\6\7\x0e\x1c\x0c", 7);
  for (char letter : std::string("member apply")) expected.append({letter, '\x0f'});
  EXPECT_EQ(platform::web::EncodeFrame(pacer.Take()), expected);
  pacer.Update(picture);
  EXPECT_FALSE(pacer.Due());
}

TEST(WebFrames, CellsCloseTogetherGoInOneRun) {
  LatestScreen pacer;
  ScreenPicture picture = Blank();
  pacer.Update(picture);
  pacer.Take();
  Put(picture, 0, 0, "a", 0x07);
  Put(picture, 3, 0, "b", 0x07);  // two unchanged cells between: one run
  Put(picture, 7, 0, "c", 0x07);  // three: a run of its own
  pacer.Update(picture);
  const auto runs = pacer.Take().runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].column, 0);
  EXPECT_EQ(runs[0].cells.size(), 8u);
  EXPECT_EQ(runs[1].column, 7);
}

TEST(WebFrames, AfterBackPressureOnlyTheLatestScreen) {
  LatestScreen pacer;
  Peer peer;
  ScreenPicture picture = Blank();
  pacer.Update(picture);
  peer.Receive(platform::web::EncodeFrame(pacer.Take()));
  // While the connection is backed up the screen changes many times and
  // back: only what differs in the end is sent, once.
  for (int step = 0; step < 100; ++step) {
    Put(picture, 0, 5, "step " + std::to_string(step), 0x0E);
    pacer.Update(picture);
  }
  Put(picture, 0, 5, "          ", 0x07);
  Put(picture, 0, 6, "done", 0x0A);
  pacer.Update(picture);
  const platform::ScreenChanges changes = pacer.Take();
  ASSERT_EQ(changes.runs.size(), 1u);
  EXPECT_EQ(changes.runs[0].row, 6);
  peer.Receive(platform::web::EncodeFrame(changes));
  EXPECT_EQ(peer.screen.Latest(), picture);
  // A new connection gets the whole screen again.
  pacer.ForgetPeer();
  Peer fresh;
  fresh.Receive(platform::web::EncodeFrame(pacer.Take()));
  EXPECT_EQ(fresh.screen.Latest(), picture);
}

TEST(WebFrames, BrokenFramesAreRefused) {
  const char* broken[] = {
      "",                      // no cursor
      "\0\0\6",                // short cursor
      "\0\0\6\7\0\0",          // run without its count
      "\0\0\6\7\x19\0\1ab",    // row 25
      "\0\0\6\7\0\x4f\2abcd",  // past the row's end
      "\0\0\6\7\0\0\2ab",      // fewer cells than counted
      "\0\0\6\7\0\0\0",        // an empty run
  };
  const size_t sizes[] = {0, 3, 6, 9, 11, 9, 7};
  for (size_t index = 0; index < std::size(broken); ++index) {
    EXPECT_FALSE(platform::web::DecodeFrame(std::string(broken[index], sizes[index])).has_value())
        << index;
  }
}

}  // namespace
