// Glyph font: the file's layout, glyphs compared with a rendering made straight through
// FreeType from the same font file, the reduction's clamping and nibble order, blank cells,
// and the font list.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "common/formats.h"
#include "converter/app/conv.h"
#include "converter/app/strings.h"
#include "converter/output/font.h"
#include "platform/fontenum.h"
#include "tests/converter_output/output_support.h"

using namespace out_test;

namespace {

struct Family {
  std::string face;
  int truetype, charset;
};

void CollectFamily(const char *face, int truetype, int charset, void *user) {
  ((std::vector<Family> *)user)->push_back({face, truetype, charset});
}

std::vector<Family> Families() {
  std::vector<Family> list;
  Plat_EnumFontFamilies(CollectFamily, &list);
  return list;
}

// The Japanese outline face the converter's window selects at start: the preferred face, else
// its fixed-width stand-ins, else the first of the sorted list (the test machine has IPA
// Gothic). The first face of the list alone may be one without Latin letters.
std::string JapaneseFace() {
  std::vector<std::string> offered;
  for (const Family &f : Families())
    if (f.truetype && f.charset == PLATFONT_CHARSET_SHIFTJIS && f.face[0] != '@') offered.push_back(f.face);
  std::vector<std::string> wanted = {STR_PREFERRED_FONT};
  for (const char *face : STR_FALLBACK_FONTS) wanted.push_back(face);
  for (const std::string &w : wanted)
    if (std::find(offered.begin(), offered.end(), w) != offered.end()) return w;
  std::sort(offered.begin(), offered.end());
  return offered.empty() ? "" : offered[0];
}

// A font's file (links resolved) and face within it.
std::pair<std::string, int> FaceOf(const PlatFont *font) {
  std::error_code ec;
  std::string file = std::filesystem::canonical(PlatFont_File(font), ec).string();
  return {ec ? std::string(PlatFont_File(font)) : file, PlatFont_FaceIndex(font)};
}

// The glyph of one code rendered the long way: FreeType's own bitmap at the font's size,
// scaled to 0..64, clamped to 63 in a 28 x 28 cell with the baseline at row 21, reduced by
// 2 x 2 and packed two pixels a byte.
std::vector<uint8_t> ReferenceGlyph(const PlatFont *font, uint32_t unicode, int width) {
  std::vector<uint8_t> out((size_t)width / 2 * 12, 0);
  FT_Library lib;
  FT_Face face;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  EXPECT_EQ(FT_New_Face(lib, PlatFont_File(font), PlatFont_FaceIndex(font), &face), 0);
  EXPECT_EQ(FT_Set_Char_Size(face, 0, PlatFont_EmSize(font), 72, 72), 0);
  int cell[28][28] = {};
  FT_UInt gi = FT_Get_Char_Index(face, unicode);
  if (gi && FT_Load_Glyph(face, gi, FT_LOAD_NO_BITMAP) == 0) {
    if (PlatFont_Emboldened(font)) FT_Outline_EmboldenXY(&face->glyph->outline, 64, 0);
    EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap &bm = face->glyph->bitmap;
    for (int r = 0; r < (int)bm.rows; r++)
      for (int x = 0; x < (int)bm.width; x++) {
        int cy = 21 - face->glyph->bitmap_top + r, cx = face->glyph->bitmap_left + x;
        if (cy < 0 || cy > 27 || cx < 0 || cx > 27) continue;
        int v = (bm.buffer[r * bm.pitch + x] * 64 + 127) / 255;
        cell[cy][cx] = v > 63 ? 63 : v;
      }
  }
  for (int Y = 0; Y < 12; Y++)
    for (int X = 0; X < width; X++) {
      int v = (cell[2 * Y][2 * X] + cell[2 * Y][2 * X + 1] + cell[2 * Y + 1][2 * X] +
               cell[2 * Y + 1][2 * X + 1]) >>
              4;
      out[(size_t)Y * (width / 2) + X / 2] |= (uint8_t)(X % 2 ? v << 4 : v);
    }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return out;
}

int Pixel(const uint8_t *glyph, int row_bytes, int x, int y) {
  uint8_t b = glyph[y * row_bytes + x / 2];
  return x % 2 ? b >> 4 : b & 15;
}

class FontTest : public ::testing::Test {
 protected:
  TempFolder dir{"font"};
  std::string face = JapaneseFace();
  void SetUp() override {
    ASSERT_NE(face, "") << "no Japanese outline font installed";
    SetUpRun(dir + "install/", dir + "out/");
    std::filesystem::create_directories(dir + "out");
    snprintf(g_conv.font_face, sizeof g_conv.font_face, "%s", face.c_str());
  }
};

TEST_F(FontTest, FontListOffersJapaneseOutlineFaces) {
  std::vector<Family> list = Families();
  bool ipa = false;
  for (const Family &f : list) {
    if (f.face.find("IPA") != std::string::npos || f.face.find("\x82\x68\x82\x6f\x82\x60") == 0)
      ipa = ipa || (f.truetype && f.charset == PLATFONT_CHARSET_SHIFTJIS);
    // A Western face (fontconfig brings DejaVu with it) has no Japanese character set.
    if (f.face.rfind("DejaVu", 0) == 0) {
      EXPECT_EQ(f.charset, 0) << f.face;
    }
  }
  EXPECT_TRUE(ipa) << "IPA Gothic is a Japanese TrueType face";
  for (size_t i = 0; i < list.size(); i++)
    for (size_t j = i + 1; j < list.size(); j++) EXPECT_NE(list[i].face, list[j].face);
  // Each Japanese face loads a face of its own (a file, or a face of a collection file), not a
  // fallback shared by all of them.
  std::vector<std::pair<std::string, int>> faces;
  for (const Family &f : list) {
    if (f.charset != PLATFONT_CHARSET_SHIFTJIS) continue;
    PlatFont *font = PlatFont_Create(f.face.c_str(), FONT_CELL_HEIGHT, FONT_WEIGHT);
    ASSERT_NE(font, nullptr) << f.face;
    faces.push_back(FaceOf(font));
    PlatFont_Destroy(font);
  }
  std::sort(faces.begin(), faces.end());
  EXPECT_EQ(std::unique(faces.begin(), faces.end()), faces.end());
  // A face that is not installed gives the closest Japanese font, as a desktop substitutes.
  PlatFont *other = PlatFont_Create("No Such Face", FONT_CELL_HEIGHT, FONT_WEIGHT);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(std::binary_search(faces.begin(), faces.end(), FaceOf(other))) << PlatFont_File(other);
  PlatFont_Destroy(other);
}

// A prefetched list is the list itself, serves the one next call (and a prefetch nobody
// takes is dropped at its end).
TEST_F(FontTest, PrefetchedFontListIsTheListItself) {
  auto faces = [](const std::vector<Family> &list) {
    std::vector<std::string> out;
    for (const Family &f : list)
      out.push_back(f.face + "/" + std::to_string(f.truetype) + "/" + std::to_string(f.charset));
    return out;
  };
  const std::vector<std::string> direct = faces(Families());
  ASSERT_FALSE(direct.empty());
  Plat_PrefetchFontFamilies();
  Plat_PrefetchFontFamilies();  // one prefetch at a time
  std::vector<Family> list;
  EXPECT_EQ(Plat_EnumFontFamilies(CollectFamily, &list), (int)direct.size());
  EXPECT_EQ(faces(list), direct);
  EXPECT_EQ(faces(Families()), direct);  // the next call asks fontconfig again
  Plat_EndFontFamilyPrefetch();
  Plat_PrefetchFontFamilies();
  Plat_EndFontFamilyPrefetch();
  EXPECT_EQ(faces(Families()), direct);
}

TEST_F(FontTest, FileHasItsLayoutAndFreeTypesGlyphs) {
  ASSERT_EQ(Conv_FontPass(0), 1);
  EXPECT_EQ(g_conv.progress_done, 582);
  std::vector<uint8_t> file = ReadFile(dir + "out/tovan.dfn");
  ASSERT_EQ(file.size(), (size_t)DFN_FILE_SIZE);
  EXPECT_EQ(memcmp(file.data(), "DFN\0", 4), 0);
  EXPECT_EQ(file[4], 2);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 5, file.begin() + 80), std::vector<uint8_t>(75, 0));

  ASSERT_EQ(Font_Create(g_conv.font_face), 1);
  PlatFont *font = PlatFont_Create(g_conv.font_face, FONT_CELL_HEIGHT, FONT_WEIGHT);
  ASSERT_NE(font, nullptr);
  struct Case {
    uint32_t code, unicode;
  } cases[] = {
      {0x41, 'A'},      {0x67, 'g'}, {0x7E, '~'}, {0x8140, 0x3000},  // ideographic space
      {0x82A0, 0x3042},                                              // あ
      {0x889F, 0x4E9C},                                              // 亜
      {0x81A1, 0x25A0},                                              // ■
      {0xEAA4, 0x7199},                                              // 熙, the last of the rows
  };
  for (const Case &c : cases) {
    int half = c.code < 0x80;
    size_t offset, size;
    if (half) {
      offset = DFN_HALF_OFFSET + (size_t)Dfn_HalfIndex(c.code) * DFN_HALF_BYTES;
      size = DFN_HALF_BYTES;
    } else {
      offset = DFN_FULL_OFFSET + (size_t)Dfn_FullIndex(c.code >> 8, c.code & 0xFF) * DFN_FULL_BYTES;
      size = DFN_FULL_BYTES;
    }
    std::vector<uint8_t> got(file.begin() + offset, file.begin() + offset + size);
    EXPECT_EQ(got, ReferenceGlyph(font, c.unicode, half ? 6 : 12)) << std::hex << c.code;
    if (c.code != 0x8140) {
      int ink = 0;
      for (uint8_t b : got) ink += (b & 15) + (b >> 4);
      EXPECT_GT(ink, 0) << std::hex << c.code;
    }
  }
  // The black square is full ink inside: four samples of 64 must stay 15, not wrap.
  const uint8_t *square =
      &file[DFN_FULL_OFFSET + (size_t)Dfn_FullIndex(0x81, 0xA1) * DFN_FULL_BYTES];
  EXPECT_EQ(Pixel(square, 6, 5, 6), 15);
  EXPECT_EQ(Pixel(square, 6, 6, 6), 15);
  PlatFont_Destroy(font);
  Font_Destroy();

  // Blank cells: the space, the lead row 0x80 that is no lead byte, an unassigned row.
  auto all_zero = [&](size_t at, size_t n) {
    for (size_t i = 0; i < n; i++)
      if (file[at + i]) return false;
    return true;
  };
  EXPECT_TRUE(all_zero(DFN_HALF_OFFSET, DFN_HALF_BYTES)) << "space";
  EXPECT_TRUE(all_zero(DFN_FULL_OFFSET + (size_t)Dfn_FullIndex(0x80, 0x40) * DFN_FULL_BYTES,
                       192 * DFN_FULL_BYTES))
      << "lead 0x80";
  EXPECT_TRUE(all_zero(DFN_FULL_OFFSET + (size_t)Dfn_FullIndex(0x85, 0x40) * DFN_FULL_BYTES,
                       DFN_FULL_BYTES))
      << "0x8540";
}

TEST(FontCell, ReductionClampsAndPacksLowNibbleFirst) {
  uint8_t cell[FONT_CELL * FONT_CELL_STRIDE] = {};
  // Output pixel (0, 0): a full block; (1, 0): one sample at the clamp; (3, 1): two samples.
  cell[0] = cell[1] = cell[FONT_CELL_STRIDE] = cell[FONT_CELL_STRIDE + 1] = 63;
  cell[2] = 63;
  cell[2 * FONT_CELL_STRIDE + 6] = 40;
  cell[3 * FONT_CELL_STRIDE + 7] = 40;
  // Row 24 and column 24 lie outside the glyph.
  cell[24 * FONT_CELL_STRIDE + 0] = 63;
  cell[0 * FONT_CELL_STRIDE + 24] = 63;
  uint8_t full[DFN_FULL_BYTES], half[DFN_HALF_BYTES];
  Font_ReduceCell(cell, 12, full);
  Font_ReduceCell(cell, 6, half);
  EXPECT_EQ(full[0], 15 | 3 << 4);
  EXPECT_EQ(full[6 + 1], 5 << 4) << "pixel (3, 1) in the high nibble of row 1's second byte";
  EXPECT_EQ(half[0], 15 | 3 << 4);
  EXPECT_EQ(half[3 + 1], 5 << 4);
  int sum = 0;
  for (uint8_t b : full) sum += b;
  EXPECT_EQ(sum, (15 | 3 << 4) + (5 << 4));
}

TEST_F(FontTest, AFileThatCannotBeCreatedFailsThePass) {
  snprintf(g_conv.output_folder, sizeof g_conv.output_folder, "%smissing/", (dir + "out/").c_str());
  EXPECT_EQ(Conv_FontPass(0), 0);
  EXPECT_FALSE(FileExists(dir + "out/missing/tovan.dfn"));
}

}  // namespace
