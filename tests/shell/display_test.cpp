// The flush: the quarter turn through both pitches with either sign, partial rectangles, the
// window-layer blend, and what happens when no drawing access can be had.
#include "tests/shell/shell_fixture.h"

namespace {

struct Pitches {
  int32_t x, y;
};

struct FlushPitches : ShellFixture, testing::WithParamInterface<Pitches> {
  void SetUp() override {
    ShellFixture::SetUp();
    Open(GetParam().x, GetParam().y);
  }
};

TEST_P(FlushPitches, WholeScreenLandsTurnedAQuarter) {
  FillDisplay();
  Gfx_MarkDirty(0, 0, SCREEN_W, SCREEN_H);
  Disp_Flush();
  // Landscape top-left is the portrait bottom-left, top-right the portrait top-left.
  EXPECT_EQ(Gapi_ReadPixel(0, 319), Pattern(0, 0));
  EXPECT_EQ(Gapi_ReadPixel(0, 0), Pattern(319, 0));
  EXPECT_EQ(Gapi_ReadPixel(239, 319), Pattern(0, 239));
  EXPECT_EQ(Gapi_ReadPixel(239, 0), Pattern(319, 239));
  int wrong = 0;
  for (int y = 0; y < SCREEN_H; y++)
    for (int x = 0; x < SCREEN_W; x++) wrong += Shown(x, y) != Pattern(x, y);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(g_dirty.left, g_dirty.right) << "the flush empties the dirty rectangle";
  EXPECT_EQ(g_dirty.left, SCREEN_W);
  EXPECT_EQ(g_dirty.top, SCREEN_H);
  EXPECT_EQ(g_dirty.dirty, 0);
  EXPECT_FALSE(Gapi_IsDrawing());
}

TEST_P(FlushPitches, SaveAndRestoreAreTheExactInverse) {
  FillDisplay();
  Gfx_MarkDirty(0, 0, SCREEN_W, SCREEN_H);
  Disp_Flush();
  std::vector<uint16_t> saved(PLANE_PIXELS);
  ASSERT_TRUE(Disp_SaveScreen(saved.data()));
  EXPECT_EQ(saved, display);
  FillFrameBuffer(0x1111);
  ASSERT_TRUE(Disp_RestoreScreen(saved.data()));
  for (int y = 0; y < SCREEN_H; y += 7)
    for (int x = 0; x < SCREEN_W; x += 5) ASSERT_EQ(Shown(x, y), Pattern(x, y));
  Disp_Clear();
  for (int py = 0; py < GAPI_HEIGHT; py++)
    for (int px = 0; px < GAPI_WIDTH; px++) ASSERT_EQ(Gapi_ReadPixel(px, py), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FlushPitches,
                         testing::Values(Pitches{2, 480}, Pitches{2, -480}, Pitches{-2, 480},
                                         Pitches{-2, -480}, Pitches{640, 2}, Pitches{-640, -2}),
                         [](const testing::TestParamInfo<Pitches> &i) {
                           return std::string(i.param.x < 0 ? "m" : "p") +
                                  std::to_string(i.param.x < 0 ? -i.param.x : i.param.x) + "_" +
                                  (i.param.y < 0 ? "m" : "p") +
                                  std::to_string(i.param.y < 0 ? -i.param.y : i.param.y);
                         });

// Only the rectangle changes; widths around the four-pixel step of the copy loop.
TEST_F(ShellFixture, PartialRectanglesTouchOnlyThemselves) {
  struct Rect {
    int x, y, w, h;
  };
  const Rect cases[] = {
      {17, 0, 1, 240},   // one column
      {0, 101, 320, 1},  // one row
      {319, 239, 1, 1},  {5, 9, 3, 2}, {6, 9, 4, 2}, {7, 9, 5, 2}, {100, 50, 8, 3},
  };
  for (const Rect &r : cases) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
    Open(-2, 480);
    FillDisplay();
    FillFrameBuffer(0xDEAD);
    Gfx_MarkDirty(r.x, r.y, r.w, r.h);
    Disp_Flush();
    int wrong = 0;
    for (int y = 0; y < SCREEN_H; y++)
      for (int x = 0; x < SCREEN_W; x++) {
        int in = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
        wrong += Shown(x, y) != (in ? Pattern(x, y) : 0xDEAD);
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(ShellFixture, BlendOfTheWindowLayer) {
  struct Case {
    uint16_t over, under;
    uint8_t alpha;
    uint16_t shown;
  };
  const Case cases[] = {
      {0x1234, 0xABCD, 0, 0xABCD},    // alpha 0: the display plane exactly
      {0xFFFF, 0x0000, 128, 0x7BEF},  // half of each field, cut to the field
      {0x0000, 0xFFFF, 128, 0x7BEF},
      {0xFFFF, 0x0000, 255, 0xF7DE},  // 255/256 of white is not quite white
      {0x0000, 0xFFFF, 255, 0x0000},  // 1/256 of white vanishes below each field
      {0xF800, 0x001F, 255, 0xF000},
      {0x07E0, 0xF81F, 255, 0x07C0},
  };
  window_shown = 1;
  for (int i = 0; i < (int)(sizeof cases / sizeof cases[0]); i++) {
    display[i] = cases[i].under;
    g_window_layer.pixels[i] = cases[i].over;
    g_window_layer.alpha[i] = cases[i].alpha;
  }
  std::vector<uint16_t> display_before = display;
  std::vector<uint8_t> layer_before = layer;
  for (int pass = 0; pass < 2; pass++) {  // the second flush blends from the same planes
    Gfx_MarkDirty(0, 0, 8, 1);
    Disp_Flush();
    for (int i = 0; i < (int)(sizeof cases / sizeof cases[0]); i++)
      EXPECT_EQ(Shown(i, 0), cases[i].shown) << "case " << i << " pass " << pass;
  }
  EXPECT_EQ(display, display_before);
  EXPECT_EQ(layer, layer_before);
}

TEST_F(ShellFixture, ShownLayerWithAlphaZeroShowsTheDisplayPlane) {
  FillDisplay();
  for (int i = 0; i < PLANE_PIXELS; i++) g_window_layer.pixels[i] = 0xFFFF;
  window_shown = 1;
  Gfx_MarkDirty(0, 0, SCREEN_W, SCREEN_H);
  Disp_Flush();
  std::vector<uint16_t> shown(PLANE_PIXELS);
  Disp_SaveScreen(shown.data());
  EXPECT_EQ(shown, display);
}

TEST_F(ShellFixture, FailedBeginDrawKeepsTheDirtyRectangle) {
  FillDisplay();
  FillFrameBuffer(0xDEAD);
  Gfx_MarkDirty(10, 20, 30, 40);
  Gapi_FailBeginDraw(1);
  Disp_Flush();
  EXPECT_EQ(g_dirty.left, 10);
  EXPECT_EQ(g_dirty.bottom, 59);
  EXPECT_EQ(Shown(10, 20), 0xDEAD);
  Gapi_FailBeginDraw(0);
  Disp_Flush();  // the next pass tries again
  EXPECT_EQ(Shown(10, 20), Pattern(10, 20));
  EXPECT_EQ(Shown(39, 59), Pattern(39, 59));
  EXPECT_GT(g_dirty.left, g_dirty.right);
}

TEST_F(ShellFixture, DrawingAccessIsHeldOnceAndEnded) {
  uint8_t *a = Disp_Begin();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Disp_Begin(), a);
  uint32_t frames = Gapi_FrameCount();
  Disp_End();
  Disp_End();  // a second end without a pointer does nothing
  EXPECT_EQ(Gapi_FrameCount(), frames + 1);
  EXPECT_FALSE(Gapi_IsDrawing());
}

// A dirty rectangle set out of range by mistake is clipped, never written outside the buffer.
TEST_F(ShellFixture, StrayDirtyBoundsAreClipped) {
  FillDisplay();
  g_dirty = {-5, -5, 400, 300, 1};
  Disp_Flush();
  EXPECT_EQ(Shown(0, 0), Pattern(0, 0));
  EXPECT_EQ(Shown(319, 239), Pattern(319, 239));
}

}  // namespace
