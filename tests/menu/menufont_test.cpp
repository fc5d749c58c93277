// The menu font against the system font it is drawn with: every character lands in its fixed
// pitch column (6 pixels a byte), whatever the face's own advance widths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sysfont.h"
#include "platform/text/menufont.h"

namespace {

struct Fonts {
  MenuFont *menu = MenuFont_Create(12);
  SysFont *sys = SysFont_Create(12);
  ~Fonts() {
    MenuFont_Destroy(menu);
    SysFont_Destroy(sys);
  }
};

// The character drawn alone by the system font, moved right by dx.
std::vector<uint8_t> Expected(SysFont *sys, const std::vector<std::string> &chars) {
  std::vector<uint8_t> out(SYSFONT_BITMAP_BYTES, 0);
  int dx = 0;
  for (const std::string &c : chars) {
    std::vector<uint8_t> one(SYSFONT_BITMAP_BYTES, 0);
    SysFont_DrawChar(sys, one.data(), (const uint8_t *)c.data(), (int)c.size());
    for (int y = 0; y < SYSFONT_BITMAP_H; y++)
      for (int x = 0; x + dx < SYSFONT_BITMAP_W; x++)
        if (MenuFont_Pixel(one.data(), x, y)) {
          int t = x + dx;
          out[(SYSFONT_BITMAP_H - 1 - y) * SYSFONT_BITMAP_STRIDE + t / 8] |= (uint8_t)(0x80 >> (t % 8));
        }
    dx += 6 * (int)c.size();
  }
  return out;
}

TEST(MenuFont, CharactersSitInFixedPitchColumns) {
  Fonts f;
  if (!f.menu || !f.sys) GTEST_SKIP() << "no Japanese font installed";
  std::vector<uint8_t> bits(SYSFONT_BITMAP_BYTES, 0xFF);  // drawing clears it first
  // "Aセ1ーB": half, full, half, full, half width.
  const std::vector<std::string> chars = {"A", "\x83\x5a", "1", "\x81\x5b", "B"};
  std::string text;
  for (const std::string &c : chars) text += c;
  EXPECT_EQ(MenuFont_DrawText(f.menu, bits.data(), text.c_str()), 5);
  EXPECT_EQ(bits, Expected(f.sys, chars));
  int ink = 0;
  for (int x = 0; x < 320; x++)
    for (int y = 0; y < 12; y++) ink += MenuFont_Pixel(bits.data(), x, y);
  EXPECT_GT(ink, 40);
  for (int x = 42; x < 320; x++)
    for (int y = 0; y < 32; y++) ASSERT_EQ(MenuFont_Pixel(bits.data(), x, y), 0) << x;
}

TEST(MenuFont, LimitsAndBadInput) {
  Fonts f;
  if (!f.menu || !f.sys) GTEST_SKIP() << "no Japanese font installed";
  std::vector<uint8_t> bits(SYSFONT_BITMAP_BYTES);
  struct Case {
    std::string text;
    int drawn;
  } cases[] = {
      {std::string(60, 'W'), 54},           // columns end at 320: 53 whole cells and one cut
      {std::string(80, '.'), 54},
      {"AB\x83", 2},                        // a lone lead byte ends the string
      {"", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(MenuFont_DrawText(f.menu, bits.data(), c.text.c_str()), c.drawn) << c.text;
  // 64 characters at most, even where the bitmap would hold more (a smaller cell).
  MenuFont *small = MenuFont_Create(8);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(MenuFont_DrawText(small, bits.data(), std::string(70, 'i').c_str()), MENUFONT_MAX_CHARS);
  MenuFont_Destroy(small);
  EXPECT_EQ(MenuFont_DrawText(nullptr, bits.data(), "A"), 0);
  EXPECT_EQ(MenuFont_DrawText(f.menu, nullptr, "A"), 0);
  EXPECT_EQ(MenuFont_Create(0), nullptr);
  EXPECT_EQ(MenuFont_Create(33), nullptr);
  EXPECT_EQ(MenuFont_Pixel(bits.data(), -1, 0), 0);
  EXPECT_EQ(MenuFont_Pixel(bits.data(), 320, 0), 0);
}

}  // namespace
