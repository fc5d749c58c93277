// Blitter, clipping, background, composition, tone, image records and start-up.
#include <cstring>

#include "player/gfx/gfx.h"
#include "player/gfx/image.h"
#include "player/gfx/sprite.h"
#include "player/script/gamestate.h"
#include "tests/gfx/gfx_support.h"

namespace {

// Pixel value that names its position in a test image: never 0, distinct per pixel.
uint16_t Coord(int x, int y) { return (uint16_t)(y * 64 + x + 1); }

ImageRecord *Load(const std::vector<uint8_t> &bytes) {
  AddEntry("T.WBM", bytes);
  return Img_Load("T.WBM");
}

using Blit = GfxTest;

TEST_F(Blit, AlphaZeroKeepsAndAlpha255GivesSourceInEveryField) {
  struct Case { uint16_t s, d; uint8_t a; uint16_t want; } cases[] = {
      {0xFFFF, 0x0000, 255, 0xFFFF}, {0x0000, 0xFFFF, 255, 0x0000}, {0xA5A5, 0x5A5A, 255, 0xA5A5},
      {0xFFFF, 0x0000, 0, 0x0000},   {0x0000, 0xFFFF, 0, 0xFFFF},   {0xA5A5, 0x5A5A, 0, 0x5A5A},
      {0xF800, 0x001F, 128, 0x780F},  // red 0xF800 x 128 / 255, blue 31 x 128 / 255
  };
  for (const Case &c : cases) {
    ImageRecord *img = Load(SolidImage(1, 1, c.s, c.a));
    ASSERT_NE(img, nullptr);
    planes[PLANE_SCENE][0] = c.d;
    Gfx_Blit(0, 0, 1, 1, 0, 0, PLANE_SCENE, img);
    EXPECT_EQ(PlanePixel(PLANE_SCENE, 0, 0), c.want) << std::hex << c.s << " over " << c.d
                                                     << " alpha " << std::dec << (int)c.a;
    Img_Free(img);
  }
}

// A 4 x 4 image drawn at each edge: the visible part shows the matching inner pixels and
// nothing outside the clipped rectangle changes.
TEST_F(Blit, ClipsAtEachEdgeAndDrawsNothingOffScreen) {
  ImageRecord *img = Load(PatternImage(4, 4, Coord));
  ASSERT_NE(img, nullptr);
  struct Case { int x, y; } cases[] = {{-2, 5}, {5, -3}, {318, 7}, {9, 238}, {-4, 0},
                                       {0, -4}, {320, 0}, {0, 240}, {-1, -1}, {317, 237}};
  for (const Case &c : cases) {
    memset(planes[PLANE_SCENE], 0, PLANE_BYTES);
    Gfx_Blit(0, 0, 4, 4, c.x, c.y, PLANE_SCENE, img);
    for (int y = 0; y < SCREEN_H; y++)
      for (int x = 0; x < SCREEN_W; x++) {
        int ix = x - c.x, iy = y - c.y;
        uint16_t want = (ix >= 0 && ix < 4 && iy >= 0 && iy < 4) ? Coord(ix, iy) : 0;
        ASSERT_EQ(PlanePixel(PLANE_SCENE, x, y), want) << "at " << c.x << "," << c.y;
      }
  }
  Img_Free(img);
}

TEST_F(Blit, SourceRectangleOutsideTheImageIsClippedToIt) {
  ImageRecord *img = Load(PatternImage(4, 4, Coord));
  memset(planes[PLANE_SCENE], 0, PLANE_BYTES);
  Gfx_Blit(2, 3, 10, 10, 50, 60, PLANE_SCENE, img);  // only columns 2..3 of row 3 exist
  EXPECT_EQ(PlanePixel(PLANE_SCENE, 50, 60), Coord(2, 3));
  EXPECT_EQ(PlanePixel(PLANE_SCENE, 51, 60), Coord(3, 3));
  EXPECT_EQ(PlanePixel(PLANE_SCENE, 52, 60), 0);
  EXPECT_EQ(PlanePixel(PLANE_SCENE, 50, 61), 0);
  Gfx_Blit(-1, -2, 3, 4, 10, 10, PLANE_SCENE, img);  // a negative start moves the destination
  EXPECT_EQ(PlanePixel(PLANE_SCENE, 10, 10), 0);
  EXPECT_EQ(PlanePixel(PLANE_SCENE, 11, 12), Coord(0, 0));
  EXPECT_EQ(PlanePixel(PLANE_SCENE, 12, 13), Coord(1, 1));
  Gfx_Blit(4, 0, 4, 4, 0, 0, PLANE_SCENE, img);  // entirely right of the image
  Gfx_Blit(0, 0, 0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, PLANE_SCENE, img);
  EXPECT_EQ(PlanePixel(PLANE_SCENE, 0, 0), 0);
  Img_Free(img);
}

TEST_F(Blit, PlaneOperationsClipAndConvertColours) {
  Gfx_Fill(PLANE_SCENE, 0xFF, 0x80, 0x08);
  EXPECT_EQ(PlanePixel(PLANE_SCENE, 319, 239), (0x1F << 11) | (0x20 << 5) | 0x01);
  Gfx_Fill(PLANE_DISPLAY, 0, 0, 0);
  Gfx_CopyRect(PLANE_DISPLAY, PLANE_SCENE, 318, -5, 10, 6);
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 318, 0), PlanePixel(PLANE_SCENE, 318, 0));
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 319, 0), PlanePixel(PLANE_SCENE, 319, 0));
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 317, 0), 0);
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 318, 1), 0);
  Gfx_InvertRect(PLANE_DISPLAY, -3, 238, 5, 10);
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 1, 239), 0xFFFF);
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 2, 239), 0);
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 0, 237), 0);
}

// Rectangles anywhere in the 32-bit range (sprite records from a save) clip without
// overflowing, and the dirty bounds stay within the screen.
TEST_F(Blit, FarOffRectanglesClipWithoutOverflow) {
  const int big = 0x7FFFFFF0;
  struct Case { int x, y, w, h; } cases[] = {{big, 0, 100, 10}, {-big, -big, big, big},
                                             {0, big, 10, 100}, {-big, 5, 100, 10}};
  for (const Case &c : cases) {
    Gfx_ResetDirty();
    Gfx_MarkDirty(c.x, c.y, c.w, c.h);
    Gfx_CopyRect(PLANE_DISPLAY, PLANE_SCENE, c.x, c.y, c.w, c.h);
    Gfx_InvertRect(PLANE_DISPLAY, c.x, c.y, c.w, c.h);
    EXPECT_GE(g_dirty.left, 0);
    EXPECT_LE(g_dirty.right, SCREEN_W - 1);
    EXPECT_GE(g_dirty.top, 0);
    EXPECT_LE(g_dirty.bottom, SCREEN_H - 1);
  }
  AddEntry("S.WBM", SolidImage(4, 4, 0x1234));
  ASSERT_EQ(Spr_Load("s", 1, 1), 1);
  Sprite *s = Spr_Find(1);
  s->x = big;
  s->w = big;
  s->src_x = -big;
  Spr_Show(1, 1, 0);  // composes and copies the sprite's rectangle
  s->y = -big;
  s->h = big;
  Spr_Show(1, 0, 0);
}

using Background = GfxTest;

// A picture smaller than the screen is centred on black whatever the codes; a larger one is
// cut by them: 3 centres, 5 aligns the right (bottom) edge, anything else the left (top).
TEST_F(Background, AlignmentCodes) {
  AddEntry("SMALL.WBM", PatternImage(160, 120, Coord));
  AddEntry("BIG.WBM", PatternImage(400, 300, [](int x, int y) { return (uint16_t)(x * 131 + y * 7 + 1); }));
  auto big = [](int x, int y) { return (uint16_t)(x * 131 + y * 7 + 1); };
  for (int code : {0, 1, 3, 5}) {
    Gfx_Fill(PLANE_BACKGROUND, 255, 255, 255);
    ASSERT_EQ(Gfx_SetBackground("SMALL", code, code), 1);
    EXPECT_EQ(PlanePixel(PLANE_BACKGROUND, 79, 59), 0) << code;
    EXPECT_EQ(PlanePixel(PLANE_BACKGROUND, 80, 60), Coord(0, 0)) << code;
    EXPECT_EQ(PlanePixel(PLANE_BACKGROUND, 239, 179), Coord(159, 119)) << code;
    EXPECT_EQ(PlanePixel(PLANE_BACKGROUND, 240, 180), 0) << code;
  }
  struct Case { int h, v, sx, sy; } cases[] = {{0, 0, 0, 0}, {3, 3, 40, 30}, {5, 5, 80, 60},
                                               {5, 0, 80, 0}, {7, 3, 0, 30}};
  for (const Case &c : cases) {
    ASSERT_EQ(Gfx_SetBackground("BIG", c.h, c.v), 1);
    EXPECT_EQ(PlanePixel(PLANE_BACKGROUND, 0, 0), big(c.sx, c.sy)) << c.h << "/" << c.v;
    EXPECT_EQ(PlanePixel(PLANE_BACKGROUND, 319, 239), big(c.sx + 319, c.sy + 239));
  }
  // Wider but shorter: cut horizontally, centred vertically on black.
  AddEntry("WIDE.WBM", PatternImage(400, 100, big));
  ASSERT_EQ(Gfx_SetBackground("WIDE", 5, 5), 1);
  EXPECT_EQ(PlanePixel(PLANE_BACKGROUND, 0, 69), 0);
  EXPECT_EQ(PlanePixel(PLANE_BACKGROUND, 0, 70), big(80, 0));
}

TEST_F(Background, NamedColoursAndMissingPictures) {
  ASSERT_EQ(Gfx_SetBackground(".WHITE", 0, 0), 1);
  EXPECT_EQ(PlanePixel(PLANE_BACKGROUND, 100, 100), 0xFFFF);
  ASSERT_EQ(Gfx_SetBackground(".BLACK", 0, 0), 1);
  EXPECT_EQ(PlanePixel(PLANE_BACKGROUND, 100, 100), 0);
  Gfx_Fill(PLANE_BACKGROUND, 0, 255, 0);
  EXPECT_EQ(Gfx_SetBackground("NOSUCH", 0, 0), 0);
  EXPECT_EQ(PlanePixel(PLANE_BACKGROUND, 5, 5), Gfx_Rgb(0, 255, 0));
  EXPECT_EQ(Gfx_SetBackground(".white", 0, 0), 0);  // compared exactly, then looked up
}

using Compose = GfxTest;

TEST_F(Compose, ToneIndexAndFilter) {
  EXPECT_EQ(Gfx_ToneIndex(0xFFFF), 254);
  EXPECT_EQ(Gfx_ToneIndex(0x0000), 0);
  std::vector<uint8_t> table(768);
  for (int i = 0; i < 256; i++) {
    table[i * 3] = (uint8_t)i;  // red ramp
    table[i * 3 + 1] = 0;
    table[i * 3 + 2] = 0;
  }
  AddEntry("SEPIA.WBI", table);
  ASSERT_EQ(Gfx_LoadTone("sepia"), 1);
  EXPECT_EQ(g_game.tone[254], Gfx_Rgb(254, 0, 0));
  Gfx_Fill(PLANE_BACKGROUND, 255, 255, 255);
  g_game.tone_on = 1;
  Gfx_Compose();
  EXPECT_EQ(PlanePixel(PLANE_SCENE, 0, 0), Gfx_Rgb(254, 0, 0));
  g_game.tone_on = 0;
  Gfx_Compose();
  EXPECT_EQ(PlanePixel(PLANE_SCENE, 0, 0), 0xFFFF);
  // A missing or short table leaves the table as it was.
  AddEntry("SHORT.WBI", std::vector<uint8_t>(767, 9));
  EXPECT_EQ(Gfx_LoadTone("SHORT"), 0);
  EXPECT_EQ(Gfx_LoadTone("NONE"), 0);
  EXPECT_EQ(g_game.tone[254], Gfx_Rgb(254, 0, 0));
}

TEST_F(Compose, LayersThenSlotsAndOffScreenSprites) {
  Gfx_Fill(PLANE_BACKGROUND, 0, 0, 0);
  AddEntry("A.WBM", SolidImage(10, 10, 0x1111));
  AddEntry("B.WBM", SolidImage(10, 10, 0x2222));
  ASSERT_EQ(Spr_Load("a", 3, 1), 1);  // slot 0, higher layer
  ASSERT_EQ(Spr_Load("b", 1, 2), 2);  // slot 1
  ASSERT_EQ(Spr_Load("b", 1, 3), 3);  // entirely off screen
  for (int id : {1, 2, 3}) Spr_Show(id, 1, 0);
  Spr_SetPos(3, 700, 100);
  Gfx_Compose();
  EXPECT_EQ(PlanePixel(PLANE_SCENE, 5, 5), 0x1111);  // layer 3 over layer 1 despite slot order
  for (int y = 0; y < SCREEN_H; y++)
    for (int x = 10; x < SCREEN_W; x++) ASSERT_EQ(PlanePixel(PLANE_SCENE, x, y), 0);
}

using Images = GfxTest;

TEST_F(Images, RecordLengthIsCheckedAgainstItsSizes) {
  std::vector<uint8_t> one = SolidImage(1, 1, 0x1234, 255);
  EXPECT_EQ(one.size(), 19u);
  EXPECT_TRUE(Img_Check(one.data(), 19));
  EXPECT_FALSE(Img_Check(one.data(), 18));
  std::vector<uint8_t> plain = SolidImage(3, 2, 0x1234);
  EXPECT_EQ(plain.size(), 16u + 12u);
  EXPECT_TRUE(Img_Check(plain.data(), (uint32_t)plain.size()));
  plain[0] = 'X';  // the magic is not examined
  EXPECT_TRUE(Img_Check(plain.data(), (uint32_t)plain.size()));
  uint32_t alpha7 = 7;  // any non-zero alpha field means an alpha plane follows
  memcpy(plain.data() + 12, &alpha7, 4);
  EXPECT_FALSE(Img_Check(plain.data(), (uint32_t)plain.size()));
  std::vector<uint8_t> huge = SolidImage(1, 1, 0);
  uint32_t big = 0x80000000u;
  memcpy(huge.data() + 4, &big, 4);
  memcpy(huge.data() + 8, &big, 4);
  EXPECT_FALSE(Img_Check(huge.data(), (uint32_t)huge.size()));
  EXPECT_FALSE(Img_Check(huge.data(), 15));

  // A record too short is a missing image: the sprite keeps its slot and draws nothing.
  std::vector<uint8_t> cut = SolidImage(10, 10, 0xFFFF);
  cut.resize(cut.size() - 1);
  AddEntry("CUT.WBM", cut);
  EXPECT_EQ(Spr_Load("cut", 1, 7), 0);
  ASSERT_NE(Spr_Find(7), nullptr);
  EXPECT_EQ(Spr_Find(7)->image, 0u);
}

TEST_F(Images, StaleHandlesResolveToNothing) {
  ImageRecord *img = Load(SolidImage(1, 1, 1));
  uint32_t h = Img_Register(img);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(Img_Resolve(h), img);
  Img_Release(h);
  EXPECT_EQ(Img_Resolve(h), nullptr);
  uint32_t h2 = Img_Register(Load(SolidImage(1, 1, 2)));
  EXPECT_NE(h2, h);  // same slot, new generation
  EXPECT_EQ(Img_Resolve(h), nullptr);
  EXPECT_EQ(Img_Resolve(0), nullptr);
  EXPECT_EQ(Img_Resolve(0xFFFFFFFF), nullptr);
  Img_Release(h2);
}

TEST(GfxInit, FailsWithoutAnyWindowImage) {
  for (const char *missing : {"FRAME1.WBM", "FRAME9.WBM", "FPARTS0.WBM", "FONTEX.WBM"}) {
    ClearEntries();
    AddWindowImages();
    RemoveEntry(missing);
    Gfx_SetEntrySource(ServeEntry);
    EXPECT_EQ(Gfx_Init(), 0) << missing;
    EXPECT_EQ(planes[0], nullptr) << missing;
    EXPECT_EQ(g_window_layer.buffer, nullptr);
  }
  ClearEntries();
  AddWindowImages();
  ASSERT_EQ(Gfx_Init(), 1);
  for (int i = 0; i < PLANE_COUNT; i++) EXPECT_EQ(PlanePixel(i, 319, 239), 0);
  EXPECT_NE(g_window_images.fontex, nullptr);
  Gfx_Term();
  EXPECT_EQ(planes[PLANE_DISPLAY], nullptr);
  Gfx_SetEntrySource(nullptr);
  ClearEntries();
}

}  // namespace
