// Argument decoding: every tag form, sign extension, cut-off numbers and invalid tags.
#include <gtest/gtest.h>

#include <vector>

#include "player/script/script.h"

namespace {

// Feeds hand-written argument bytes to Scr_DecodeArg and compares the returned kind, the number
// and the position left behind. A table supplies the bytes, start position and expected results
// for one call per row; since the decoder advances the position through a pointer, the end shows
// how much was consumed. A separate test passes one buffer with two lengths to show that the
// length bounds the read. No script is loaded, so the cases do not depend on each other.
struct ArgCase {
  const char *what;
  std::vector<uint8_t> bytes;
  int start;
  int kind;
  // What the argument names, not its value: variable 2047 gives 2047, whatever the variable holds.
  int32_t number;
  int end;  // position after the read
};

// The tag's high four bits choose the kind, the low four the form of the number, stored low byte
// first: 0x45 FF 07 is a variable with a two-byte number, 0x07FF = 2047. The signed forms fill the
// missing upper bytes with ones, so 0x08 FE is 0xFFFFFFFE = -2 and 0x08 00 is -256. An index has
// its slot at the next multiple of 4 after the tag: a tag at 5 puts it at 8, and the read ends at
// 12.
const ArgCase kCases[] = {
    {"immediate 0", {0x00}, 0, SCR_DCT, 0, 1},
    {"immediate 1", {0x01}, 0, SCR_DCT, 1, 1},
    {"immediate -1", {0x02}, 0, SCR_DCT, -1, 1},
    {"1 byte", {0x04, 0xFF}, 0, SCR_DCT, 255, 2},
    {"2 bytes", {0x05, 0x34, 0x12}, 0, SCR_DCT, 0x1234, 3},
    {"immediate 3 bytes", {0x06, 0x56, 0x34, 0x12, 0x99}, 0, SCR_DCT, 0x123456, 4},
    {"signed 1 byte", {0x08, 0xFE}, 0, SCR_DCT, -2, 2},
    {"signed 1 byte low", {0x08, 0x00}, 0, SCR_DCT, -256, 2},
    {"signed 2 bytes", {0x09, 0x00, 0x80}, 0, SCR_DCT, 0x8000 - 65536, 3},
    {"signed 3 bytes", {0x0A, 0x00, 0x00, 0x00}, 0, SCR_DCT, -16777216, 4},
    {"sign with low 12", {0x0C, 0xFF}, 0, SCR_DCT, -1, 2},
    {"sign with low 13", {0x0D, 0xFE, 0xFF}, 0, SCR_DCT, -2, 3},
    {"sign with low 14", {0x0E, 0xFD, 0xFF, 0xFF}, 0, SCR_DCT, -3, 4},
    {"variable 0", {0x40}, 0, SCR_VAL, 0, 1},
    {"variable -1", {0x42}, 0, SCR_VAL, -1, 1},
    {"variable 2 bytes", {0x45, 0xFF, 0x07}, 0, SCR_VAL, 2047, 3},
    {"variable 4 bytes", {0x46, 0x78, 0x56, 0x34, 0x12}, 0, SCR_VAL, 0x12345678, 5},
    {"variable signed 4 bytes", {0x4A, 0x00, 0x00, 0x00, 0x80}, 0, SCR_VAL, INT32_MIN, 5},
    {"second variable form", {0x64, 0x07}, 0, SCR_IVAL, 7, 2},
    {"string 1 byte", {0x24, 0x10}, 0, SCR_STR, 16, 2},
    {"string 4 bytes", {0x26, 0x01, 0x00, 0x01, 0x00}, 0, SCR_STR, 0x10001, 5},
    {"register 0", {0x30}, 0, SCR_ACT, 0, 1},
    {"register 1", {0x31}, 0, SCR_ACT, 1, 1},
    {"index at 0", {0x17, 0xAA, 0xBB, 0xCC, 0x34, 0x12, 0xEE, 0xEE}, 0, SCR_INDEX, 0x1234, 8},
    {"index at 5, slot at 8",
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x17, 0xAA, 0xBB, 0x05, 0x00, 0xFF, 0xFF}, 5, SCR_INDEX, 5, 12},
    {"index at 3, slot at 4", {0x00, 0x00, 0x00, 0x17, 0xFF, 0xFF, 0x00, 0x00}, 3, SCR_INDEX, 65535, 8},
    // Numbers cut off by the end of the bytes: invalid, past the tag, 0 or -1 by the sign bit.
    {"cut 2 bytes", {0x05, 0x01}, 0, SCR_INVALID, 0, 1},
    {"cut signed", {0x09, 0x01}, 0, SCR_INVALID, -1, 1},
    {"cut immediate 3 bytes", {0x06, 0x01, 0x02}, 0, SCR_INVALID, 0, 1},
    {"cut variable 4 bytes", {0x46, 0x01, 0x02, 0x03}, 0, SCR_INVALID, 0, 1},
    {"cut index slot", {0x17, 0x00, 0x00, 0x00, 0x05}, 0, SCR_INVALID, 0, 4},
    // Invalid tags: the position moves past the tag only.
    {"low bits 3", {0x03, 0x00}, 0, SCR_INVALID, 0, 1},
    {"low bits 7", {0x47, 0x00}, 0, SCR_INVALID, 0, 1},
    {"low bits 11", {0x0B, 0x00}, 0, SCR_INVALID, 0, 1},
    {"low bits 15", {0x2F, 0x00}, 0, SCR_INVALID, 0, 1},
    {"kind 1 other than 0x17", {0x14, 0x00}, 0, SCR_INVALID, 0, 1},
    {"kind 3 other than 0x30/0x31", {0x34, 0x00}, 0, SCR_INVALID, 0, 1},
    {"kind 5", {0x54, 0x00}, 0, SCR_INVALID, 0, 1},
    {"kind 15", {0xF0}, 0, SCR_INVALID, 0, 1},
    // At or past the end: invalid, position unchanged.
    {"at the end", {0x04, 0x01}, 2, SCR_INVALID, 0, 2},
    {"past the end", {0x04}, 3, SCR_INVALID, 0, 3},
};

TEST(ScriptArgs, EveryTagForm) {
  for (const ArgCase &c : kCases) {
    int pos = c.start;
    // A value no row expects, so a decoder that left the number unwritten on an invalid tag would
    // fail the comparison with 0 or -1.
    int32_t number = 12345;
    int kind = Scr_DecodeArg(c.bytes.data(), (int)c.bytes.size(), &pos, &number);
    EXPECT_EQ(kind, c.kind) << c.what;
    EXPECT_EQ(number, c.number) << c.what;
    EXPECT_EQ(pos, c.end) << c.what;
  }
}

// Reading stops at the argument length even when more bytes follow in the buffer.
TEST(ScriptArgs, LengthBoundsTheRead) {
  const uint8_t bytes[] = {0x05, 0x01, 0x02};
  int pos = 0;
  int32_t number;
  EXPECT_EQ(Scr_DecodeArg(bytes, 2, &pos, &number), SCR_INVALID);
  EXPECT_EQ(pos, 1);
  // The failed read moved the position past the tag to 1; the second read must start on the tag
  // again.
  pos = 0;
  EXPECT_EQ(Scr_DecodeArg(bytes, 3, &pos, &number), SCR_DCT);
  EXPECT_EQ(number, 0x0201);
}

}  // namespace
