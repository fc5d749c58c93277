// Entry-name upper-casing.
#include <gtest/gtest.h>

#include <string>

#include "common/names.h"

TEST(Names, UpperCasesSingleByteLettersOnly) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"boot.wbi", "BOOT.WBI"},
      {"Frame1.wbm", "FRAME1.WBM"},
      {"a-z_09{}", "A-Z_09{}"},
      // Shift-JIS characters whose trail bytes are lower-case letters stay unchanged:
      // 0x83 0x61 "ム", 0x82 0x70 "ｐ" area, 0xE0 0x7A; the single bytes around them are cased.
      {"a\x83\x61" "b", "A\x83\x61" "B"},
      {"\xE0\x7A" "x", "\xE0\x7A" "X"},
      {"\x9F\x61\x9F\x62", "\x9F\x61\x9F\x62"},
      // Half-width katakana (0xA1..0xDF) are single bytes: the next byte is cased.
      {"\xB1" "a", "\xB1" "A"},
      // A lead byte right before the end: the scan stops, nothing is read past the zero.
      {"ab\x81", "AB\x81"},
      {"", ""},
  };
  for (const Case &c : cases) {
    std::string s = c.in;
    Name_Upper(&s[0]);
    EXPECT_EQ(std::string(s.c_str()), c.out) << c.in;
  }
}

TEST(Names, LeadBytes) {
  for (int b = 0; b < 256; b++) {
    bool lead = (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
    EXPECT_EQ(Name_IsLeadByte((unsigned char)b) != 0, lead) << b;
  }
}

TEST(Names, UpperCopyCutsAndPads) {
  char dst[32];
  memset(dst, 0x55, sizeof dst);
  Name_UpperCopy(dst, "abcdefghijklmnopqrstuvwxyz0123456789", 32);
  EXPECT_STREQ(dst, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");

  memset(dst, 0x55, sizeof dst);
  Name_UpperCopy(dst, "se01", 32);
  EXPECT_STREQ(dst, "SE01");
  for (int i = 4; i < 32; i++) EXPECT_EQ(dst[i], 0) << i;  // zero-padded as stored

  // A cut that leaves a lone lead byte at the end is safe.
  std::string name(30, 'x');
  name += "\x82\xA0";
  Name_UpperCopy(dst, name.c_str(), 32);
  EXPECT_EQ(strlen(dst), 31u);
  EXPECT_EQ((unsigned char)dst[30], 0x82);
}
