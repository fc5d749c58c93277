// Glyphs from the glyph file, the extra glyphs and the system font; the glyph file's header
// check; string drawing; the line-breaking class.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "platform/plat.h"
#include "platform/sysfont.h"
#include "player/gfx/font.h"
#include "player/gfx/gfx.h"
#include "player/gfx/message.h"
#include "player/system/save.h"
#include "tests/gfx/gfx_support.h"

namespace {

// Glyph pixel values: column x of every glyph has value x (0..11, a ramp through the levels),
// except row 0, which is 15 everywhere, and row 11, which is 0.
int Ramp(unsigned, int x, int y) { return y == 0 ? 15 : y == 11 ? 0 : x; }

class Fonts : public GfxTest {
 protected:
  void LoadFont(const std::vector<uint8_t> &file) {
    ASSERT_EQ(Font_Load(WriteTempFile("font_test.dfn", file).c_str()), 1);
  }
  void Paint(uint16_t colour, uint8_t alpha) {
    for (int i = 0; i < PLANE_PIXELS; i++) {
      g_window_layer.pixels[i] = colour;
      g_window_layer.alpha[i] = alpha;
    }
  }
};

TEST_F(Fonts, HeaderIsChecked) {
  std::vector<uint8_t> good = MakeFontFile(Ramp);
  std::vector<uint8_t> v1 = good;
  v1[4] = 1;
  std::vector<uint8_t> magic = good;
  magic[2] = 'X';
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<uint8_t> trailing = good;  // nothing after the glyphs is read
  trailing.push_back(7);
  struct Case { const char *what; const std::vector<uint8_t> *file; int want; } cases[] = {
      {"good", &good, 1}, {"version 1", &v1, 0}, {"signature", &magic, 0},
      {"one byte short", &cut, 0}, {"longer", &trailing, 1}};
  for (const Case &c : cases) {
    EXPECT_EQ(Font_Load(WriteTempFile("hdr.dfn", *c.file).c_str()), c.want) << c.what;
    EXPECT_EQ(g_font.font_loaded, c.want) << c.what;
  }
  EXPECT_EQ(Font_Load("/nonexistent/tovan.dfn"), 0);
  EXPECT_EQ(g_font.half_glyphs, nullptr);
}

TEST_F(Fonts, GlyphLevelsZeroAndFifteenAndBetween) {
  LoadFont(MakeFontFile(Ramp));
  const uint16_t under = 0x8410;  // fields 16, 32, 16
  Paint(under, 40);
  Glyph_Draw(100, 50, "A", 200, 100, 50);
  // Value 15: exactly the colour reduced to its fields, alpha 255.
  EXPECT_EQ(LayerPixel(100, 50), Gfx_Rgb(200, 100, 50));
  EXPECT_EQ(LayerAlpha(100, 50), 255);
  // Value 0: pixel and alpha as they were (column 0 and row 11).
  EXPECT_EQ(LayerPixel(100, 55), under);
  EXPECT_EQ(LayerAlpha(100, 55), 40);
  EXPECT_EQ(LayerPixel(103, 61), under);
  // Value 5 (column 5): (16 x 10 + 25 x 5) / 15 = 19, (32 x 10 + 25 x 5) / 15 = 29,
  // (16 x 10 + 6 x 5) / 15 = 12; alpha 40 + 215 x 5 / 15 = 111.
  EXPECT_EQ(LayerPixel(105, 55), 19 << 11 | 29 << 5 | 12);
  EXPECT_EQ(LayerAlpha(105, 55), 111);
  // Nothing right of the 6-pixel cell.
  EXPECT_EQ(LayerPixel(106, 50), under);
  // A full-width glyph has 12 columns: column 11 holds value 11.
  Glyph_Draw(0, 0, Sjis("漢").c_str(), 255, 255, 255);
  EXPECT_EQ(LayerAlpha(11, 5), 40 + 215 * 11 / 15);
  EXPECT_EQ(LayerAlpha(12, 5), 40);
}

TEST_F(Fonts, CellsAreClippedAtTheRightAndBottomEdges) {
  LoadFont(MakeFontFile([](unsigned, int, int) { return 15; }));
  Glyph_Draw(310, 230, Sjis("漢").c_str(), 255, 255, 255);
  for (int x = 310; x < 320; x++) EXPECT_EQ(LayerAlpha(x, 239), 255) << x;
  for (int x = 0; x < 2; x++) EXPECT_EQ(LayerAlpha(x, 231), 0);  // nothing wrapped to a row start
  EXPECT_EQ(LayerAlpha(309, 230), 0);
  Glyph_Draw(-5, -5, "A", 255, 255, 255);  // left and top edges
  EXPECT_EQ(LayerAlpha(0, 0), 255);  // columns -5..0 and rows -5..6 of which only x = 0 shows
  EXPECT_EQ(LayerAlpha(0, 6), 255);
  EXPECT_EQ(LayerAlpha(0, 7), 0);
  EXPECT_EQ(LayerAlpha(1, 0), 0);
  Save_SetDisplayFlags(0);  // the system font clips the same way
  memset(g_window_layer.buffer, 0, WINDOW_LAYER_BYTES);
  Glyph_Draw(314, 236, Sjis("■").c_str(), 255, 255, 255);
  EXPECT_TRUE(LayerInk(314, 236, 6, 4));
}

TEST_F(Fonts, ExtraGlyphsComeFromTheirImageWhicheverFontIsActive) {
  for (int with_file : {0, 1}) {
    if (with_file) LoadFont(MakeFontFile([](unsigned, int, int) { return 15; }));
    memset(g_window_layer.buffer, 0, WINDOW_LAYER_BYTES);
    const char code[] = {(char)0xF1, 3, 0};
    Glyph_Draw(40, 40, code, 255, 0, 0);
    // Cell 3 has alpha 255 in its column 3 only, 128 in its last row. Coverage is a / 256:
    // alpha 255 over black gives red (0xF800 x 255) >> 8 = 0xF707, masked 0xF000.
    EXPECT_EQ(LayerPixel(43, 40), 0xF000) << with_file;
    EXPECT_EQ(LayerAlpha(43, 40), 255);
    EXPECT_EQ(LayerAlpha(42, 40), 0);
    EXPECT_EQ(LayerAlpha(44, 40), 0);
    // Alpha 128 over an empty layer: red (0x1F << 11) x 128 >> 8, alpha (255 x 129) >> 8.
    EXPECT_EQ(LayerPixel(40, 51), 0x7800);
    EXPECT_EQ(LayerAlpha(40, 51), 128);
  }
}

TEST_F(Fonts, BytesWithoutAGlyphAreSkippedButTakeTheirWidth) {
  LoadFont(MakeFontFile([](unsigned, int, int) { return 15; }));
  std::string text = Sjis("ｱ") + "A";  // half-width katakana, then A
  ASSERT_EQ(text.size(), 2u);
  Save_SetDisplayFlags(SAVE_DISP_EXTERNAL_FONT);  // no shadow
  Txt_DrawString(text.c_str(), 20, 20, 255, 255, 255, 0);
  EXPECT_FALSE(LayerInk(20, 20, 6, 12));
  EXPECT_TRUE(LayerInk(26, 20, 6, 12));
  // Lead bytes with no row in the table and control bytes draw nothing from the file.
  const char high[] = {(char)0xF5, 0x40, 0};
  const char low[] = {0x07, 0};
  Glyph_Draw(100, 100, high, 255, 255, 255);
  Glyph_Draw(120, 100, low, 255, 255, 255);
  EXPECT_FALSE(LayerInk(100, 100, 40, 12));
  // A lead byte cut off by the end of the string ends it.
  const char cut[] = {'A', (char)0x88, 0};
  Txt_DrawString(cut, 200, 100, 255, 255, 255, 0);
  EXPECT_TRUE(LayerInk(200, 100, 6, 12));
  EXPECT_FALSE(LayerInk(206, 100, 12, 12));
}

TEST_F(Fonts, ShadowAndMessageColour) {
  LoadFont(MakeFontFile([](unsigned, int x, int y) { return x == 0 && y == 0 ? 15 : 0; }));
  g_msg.text_colour[0] = 0;
  g_msg.text_colour[1] = 255;
  g_msg.text_colour[2] = 0;
  Txt_DrawString("AB", 10, 10, -1, 0, 0, 128);
  EXPECT_EQ(LayerPixel(10, 10), 0x07E0);             // negative component: message colour
  EXPECT_EQ(LayerPixel(11, 11), Gfx_Rgb(128, 128, 128));  // shadow one right, one down
  EXPECT_EQ(LayerPixel(16, 10), 0x07E0);             // B at x + 6
  Save_SetDisplayFlags(SAVE_DISP_EXTERNAL_FONT);
  memset(g_window_layer.buffer, 0, WINDOW_LAYER_BYTES);
  Txt_DrawString("A", 10, 10, 255, 255, 255, 128);
  EXPECT_EQ(LayerAlpha(11, 11), 0);
}

// The external-font setting picks the source per character: with it off the system font draws
// (one bit: alpha 0 or 255 only), with it on the glyph file does again.
TEST_F(Fonts, SettingSwitchesTheSourceAtTheNextCharacter) {
  LoadFont(MakeFontFile([](unsigned, int x, int) { return x == 0 ? 15 : 7; }));
  Save_SetDisplayFlags(0);
  Glyph_Draw(0, 0, Sjis("漢").c_str(), 255, 255, 255);
  bool only_full = true;
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 12; x++) only_full &= LayerAlpha(x, y) == 0 || LayerAlpha(x, y) == 255;
  EXPECT_TRUE(only_full);
  EXPECT_TRUE(LayerInk(0, 0, 12, 12));
  Save_SetDisplayFlags(SAVE_DISP_EXTERNAL_FONT);
  Glyph_Draw(0, 20, Sjis("漢").c_str(), 255, 255, 255);
  EXPECT_EQ(LayerAlpha(5, 25), 255 * 7 / 15);
}

// Ink of one character as a cropped bitmap of rows ("#" and "."), from a 12 x 12 source.
std::vector<std::string> Crop(std::function<bool(int, int)> ink) {
  int x0 = 99, y0 = 99, x1 = -1, y1 = -1;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      if (ink(x, y)) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  std::vector<std::string> rows;
  for (int y = y0; y <= y1; y++) {
    std::string r;
    for (int x = x0; x <= x1; x++) r += ink(x, y) ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

// The system font's picture against FreeType's own monochrome rendering of the same font: the
// same shape, not turned upside down or mirrored by the bottom-up bitmap, and within the cell.
TEST_F(Fonts, SystemFontMatchesFreeTypeRendering) {
  SysFont *probe = SysFont_Create(12);
  ASSERT_NE(probe, nullptr) << "no Japanese font installed";
  std::string file = SysFont_File(probe);
  FT_F26Dot6 em = SysFont_EmSize(probe);
  SysFont_Destroy(probe);
  FT_Library lib;
  FT_Face face;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  ASSERT_EQ(FT_New_Face(lib, file.c_str(), 0, &face), 0);
  Save_SetDisplayFlags(0);
  for (const char *ch : {"F", "g", "漢", "「", "ア", "ｱ"}) {
    std::string s = Sjis(ch);
    memset(g_window_layer.buffer, 0, WINDOW_LAYER_BYTES);
    Glyph_Draw(100, 100, s.c_str(), 255, 255, 255);
    auto ours = Crop([](int x, int y) { return x < 12 && y < 12 && LayerAlpha(100 + x, 100 + y) == 255; });

    uint32_t cp = Plat_SjisCharToUnicode((const uint8_t *)s.data(), (int)s.size());
    ASSERT_NE(cp, 0u);
    FT_Set_Char_Size(face, 0, em, 72, 72);
    ASSERT_EQ(FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME), 0);
    const FT_Bitmap *bm = &face->glyph->bitmap;
    auto theirs = Crop([&](int x, int y) {
      if (x >= (int)bm->width || y >= (int)bm->rows) return false;
      return ((bm->buffer[y * bm->pitch + (x >> 3)] >> (7 - (x & 7))) & 1) != 0;
    });
    EXPECT_EQ(ours, theirs) << ch;
    EXPECT_FALSE(ours.empty()) << ch;
    int width = Txt_CharBytes((uint8_t)s[0]) * 6;
    EXPECT_FALSE(LayerInk(100 + width, 100, 4, 12)) << ch << ": ink past the cell";
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

TEST(Text, KinsokuClassAndCharacterBytes) {
  struct Case { uint8_t lead, trail; int want; } kinsoku[] = {
      {0x81, 0x42, 1}, {0x81, 0x41, 1}, {0x81, 0x76, 1}, {0x81, 0x7A, 1}, {0x81, 0x75, 0},
      {0x81, 0x40, 0}, {0x82, 0x42, 0}, {'A', 0x42, 0}};
  for (const Case &c : kinsoku) {
    const char t[3] = {(char)c.lead, (char)c.trail, 0};
    EXPECT_EQ(Txt_KinsokuClass(t), c.want) << std::hex << (int)c.lead << (int)c.trail;
  }
  struct Bytes { int ch, want; } bytes[] = {{0x00, 1}, {0x7F, 1}, {0x80, 2}, {0x9F, 2}, {0xA0, 1},
                                            {0xDF, 1}, {0xE0, 2}, {0xF1, 2}, {0xFF, 2}};
  for (const Bytes &b : bytes) EXPECT_EQ(Txt_CharBytes(b.ch), b.want) << std::hex << b.ch;
}

}  // namespace
