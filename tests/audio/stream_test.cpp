// Stream source: the three kinds, bounds of reads and seeks, refused descriptions.
#include <gtest/gtest.h>

#include "player/audio/stream.h"
#include "tests/audio/audio_fixtures.h"

namespace {

// The cases share one handle and run in order, so a case with origin 1 starts where the one before
// it stopped: 4 from the start, then +3 gives 7, then -2 gives 5. Reordering the rows changes the
// expected values. Targets outside the ten bytes are clamped, so -5 gives 0 and 11 gives 10.
TEST(Stream, SeekIsClampedAndReadStopsAtTheEnd) {
  Bytes b = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  StreamDesc d = MemDesc(b);
  void *h = Stream_Open(&d, 0);
  ASSERT_NE(h, nullptr);
  struct Case {
    int32_t offset, origin, want;
  } cases[] = {{-5, 0, 0}, {4, 0, 4}, {3, 1, 7}, {-2, 1, 5}, {-1, 2, 9}, {100, 2, 10}, {11, 0, 10},
               {3, 0x10000, 3}};  // origin from the low 16 bits only
  for (const Case &c : cases) EXPECT_EQ(Stream_Seek(h, c.offset, c.origin), c.want) << c.offset << "/" << c.origin;
  uint8_t buf[16];
  // Position 7 leaves three bytes (8, 9, 10). The 16-byte request returns that short count, and
  // the next read returns 0.
  Stream_Seek(h, 7, 0);
  EXPECT_EQ(Stream_Read(h, buf, 16), 3u);
  EXPECT_EQ(buf[0], 8);
  EXPECT_EQ(Stream_Read(h, buf, 16), 0u);
  Stream_Close(h);
  EXPECT_EQ(Stream_Read(nullptr, buf, 4), 0u);
  EXPECT_EQ(Stream_Seek(nullptr, 0, 0), -1);
  Stream_Close(nullptr);
}

// Both streams open over the same vector before its first byte changes from 10 to 99. The copy
// must still read 10, while the memory stream sees 99, so its caller has to keep the buffer alive
// and unchanged while it is open.
TEST(Stream, CopyOwnsItsBytesAndMemoryReadsInPlace) {
  Bytes b = {10, 20, 30};
  StreamDesc copy = MemDesc(b);
  copy.kind = STREAM_COPY;
  StreamDesc mem = MemDesc(b);
  void *hc = Stream_Open(&copy, 1);
  void *hm = Stream_Open(&mem, 1);
  ASSERT_TRUE(hc && hm);
  b[0] = 99;
  uint8_t x = 0, y = 0;
  Stream_Read(hc, &x, 1);
  Stream_Read(hm, &y, 1);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 99);
  Stream_Close(hc);
  Stream_Close(hm);
}

TEST(Stream, FilesMappedAndCopied) {
  std::string dir = ScratchDir("stream");
  Bytes b = {'a', 'b', 'c', 'd'};
  WriteFile(dir + "s.bin", b);
  std::string path = dir + "s.bin";
  // With a path and no data pointer, STREAM_COPY loads the file, so both kinds must behave alike.
  for (int kind : {STREAM_MAPPED_FILE, STREAM_COPY}) {
    StreamDesc d = {};
    d.kind = kind;
    d.path = path.c_str();
    void *h = Stream_Open(&d, 0);
    ASSERT_NE(h, nullptr) << kind;
    // Seeking to the end returns the file size, here 4.
    EXPECT_EQ(Stream_Seek(h, 0, 2), 4);
    Stream_Seek(h, 1, 0);
    uint8_t buf[8];
    EXPECT_EQ(Stream_Read(h, buf, 8), 3u);
    EXPECT_EQ(buf[0], 'b');
    Stream_Close(h);
  }
}

TEST(Stream, RefusedDescriptions) {
  Bytes b = {1};
  std::string missing = ScratchDir("stream_missing") + "none.bin";
  std::string long_path(300, 'a');
  StreamDesc cases[] = {
      {STREAM_MEMORY, nullptr, nullptr, 4},            // no data
      {STREAM_MEMORY, nullptr, b.data(), 0},           // no size
      {STREAM_COPY, nullptr, nullptr, 1},              // no path, no data
      {STREAM_COPY, missing.c_str(), nullptr, 0},      // no such file
      {STREAM_MAPPED_FILE, missing.c_str(), nullptr, 0},
      {STREAM_MAPPED_FILE, nullptr, b.data(), 1},      // a mapped file needs a path
      {STREAM_MAPPED_FILE, long_path.c_str(), nullptr, 0},  // longer than a path may be
      {7, nullptr, b.data(), 1},                        // unknown kind
  };
  // The message prints only the kind, which several rows share.
  for (const StreamDesc &d : cases) EXPECT_EQ(Stream_Open(&d, 0), nullptr) << d.kind;
  EXPECT_EQ(Stream_Open(nullptr, 0), nullptr);
}

}  // namespace
