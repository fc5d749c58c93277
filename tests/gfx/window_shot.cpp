// Screenshots of the message window as the display shows it: the window layer blended over the
// display plane with the flush's blend, written as landscape PNG files (twice the size, for
// looking at) into the build folder: window_system_font.png, window_font_file.png and
// window_choices.png.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "player/gfx/font.h"
#include "player/gfx/gfx.h"
#include "player/gfx/message.h"
#include "player/gfx/sprite.h"
#include "player/script/gamestate.h"
#include "player/system/save.h"
#include "tests/gfx/gfx_support.h"

namespace {

// The flush's blend of the window layer pixel o (alpha a) over the display pixel u.
uint16_t FlushPixel(int i) {
  // The index i is y * SCREEN_W + x and serves all three buffers. While the window is hidden the
  // display pixel comes back unchanged.
  uint32_t u = planes[PLANE_DISPLAY][i];
  if (!window_shown) return (uint16_t)u;
  uint32_t o = g_window_layer.pixels[i], a = g_window_layer.alpha[i], na = 256 - a;
  // Each channel is blended in place, without shifting it down first. The weights a and 256 - a
  // add up to 256, so the shift by 8 restores the scale and the mask drops fraction bits that
  // would spill into the channel below. Full red over black at a = 128 gives 0x7C00, masked to
  // 0x7800, level 15 of 31.
  uint32_t r = ((o & 0xF800) * a + (u & 0xF800) * na) >> 8 & 0xF800;
  uint32_t g = ((o & 0x07E0) * a + (u & 0x07E0) * na) >> 8 & 0x07E0;
  uint32_t b = ((o & 0x001F) * a + (u & 0x001F) * na) >> 8 & 0x001F;
  return (uint16_t)(r | g | b);
}

bool WritePng(const std::string &path, int scale) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so this must be set before the writing calls
  // below.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, SCREEN_W * scale, SCREEN_H * scale, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row((size_t)SCREEN_W * scale * 3);
  for (int y = 0; y < SCREEN_H * scale; y++) {
    for (int x = 0; x < SCREEN_W * scale; x++) {
      // Integer division repeats each source pixel scale times both ways: at scale 2, output (5,
      // 3) reads source (2, 1).
      uint16_t p = FlushPixel((y / scale) * SCREEN_W + x / scale);
      uint8_t r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
      // Repeating the top bits in the low ones stretches a channel to the full 8-bit range: 31
      // becomes 255 and 16 becomes 132, where a plain shift would stop at 248.
      row[x * 3] = (uint8_t)(r5 << 3 | r5 >> 2);
      row[x * 3 + 1] = (uint8_t)(g6 << 2 | g6 >> 4);
      row[x * 3 + 2] = (uint8_t)(b5 << 3 | b5 >> 2);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  return true;
}

class WindowShot : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    // A sky-to-grass background so the window's translucency shows.
    AddEntry("BG.WBM", PatternImage(320, 240, [](int x, int y) {
      // Both ramps stay below 256: the last sky row, y = 149, is (154, 189, 255), and the grass
      // green runs from 120 to 159 every 40 columns.
      return y < 150 ? Gfx_Rgb(80 + y / 2, 140 + y / 3, 255) : Gfx_Rgb(40, 120 + (x % 40), 40);
    }));
    ASSERT_EQ(Gfx_SetBackground("BG", 0, 0), 1);
    Gfx_Compose();
    // FlushPixel blends over the display plane, so the composed scene has to be copied there
    // first.
    Gfx_CopyRect(PLANE_DISPLAY, PLANE_SCENE, 0, 0, SCREEN_W, SCREEN_H);
    // ShowMessage steps the message just once, and the whole text must be laid out by then.
    Save_SetTextSpeed(SAVE_SPEED_INSTANT);
  }
  void ShowMessage() {
    Msg_SetSpeaker(Sjis("紗耶").c_str());
    Win_Show();
    // Two line breaks put the end of the text on the third line, which SystemFont checks as
    // text_line 2.
    std::string text = Sjis("「おはよう、篤臣。今日は早いのね」\n"
                            "彼女はそう言って、窓の外を眺めた。\n"
                            "ＡＢＣ abc 123 [c255,200,0]色つきの文字[cd]と、普通の文字。");
    Msg_Append(text.c_str(), 0);
    ASSERT_EQ(Msg_Step(), 1);
  }
  std::string Out(const char *name) { return std::string(TOVAN_BIN) + "/../" + name; }
};

TEST_F(WindowShot, SystemFont) {
  Save_SetDisplayFlags(SAVE_DISP_TEXT_SHADOW);
  ShowMessage();
  EXPECT_EQ(g_game.text_line, 2);
  EXPECT_TRUE(LayerInk(9, 188, 282, 40));
  // With the window hidden these two would be equal, so this shows that the window tints the
  // background.
  EXPECT_NE(FlushPixel(170 * SCREEN_W + 30), PlanePixel(PLANE_DISPLAY, 30, 170));
  EXPECT_TRUE(WritePng(Out("window_system_font.png"), 2));
}

TEST_F(WindowShot, FontFile) {
  std::vector<uint8_t> font = RenderedFontFile();
  ASSERT_EQ(font.size(), (size_t)DFN_FILE_SIZE);
  // The font has to be in place before ShowMessage draws the text.
  ASSERT_EQ(Font_Load(WriteTempFile("shot.dfn", font).c_str()), 1);
  ShowMessage();
  // Anti-aliased: some text pixels have partial coverage.
  int partial = 0;
  // Counts alphas from 161 to 249.
  for (int y = 188; y < 230; y++)
    for (int x = 9; x < 300; x++) partial += LayerAlpha(x, y) > 160 && LayerAlpha(x, y) < 250;
  EXPECT_GT(partial, 0);
  EXPECT_TRUE(WritePng(Out("window_font_file.png"), 2));
}

TEST_F(WindowShot, ChoicesWithOneRowHighlighted) {
  AddEntry("FRAME8.WBM", PatternImage(256, 104, [](int x, int y) {
    bool edge = x < 2 || y < 2 || x > 253 || y > 101;
    return edge ? Gfx_Rgb(255, 255, 255) : Gfx_Rgb(230, 220, 200);
  }));
  // Needs the FRAME8.WBM entry added above.
  ASSERT_EQ(Spr_LoadChoiceFrame(), SPR_CHOICE_FRAME_ID);
  const char *choices[] = {"学校へ行く", "家に帰る", "図書館で本を読む"};
  for (int i = 0; i < 3; i++) strcpy(g_game.choice_text[i], Sjis(choices[i]).c_str());
  g_game.choice_count = 3;
  Win_ShowChoices();
  Win_HighlightChoice(-1, 1);
  EXPECT_TRUE(WritePng(Out("window_choices.png"), 2));
}

}  // namespace
