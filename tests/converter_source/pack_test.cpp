// Decoder cases of the packed-resource codec on hand-made bit streams.
#include <gtest/gtest.h>

#include <cstdlib>

#include "converter/source/pack.h"
#include "tests/converter_source/handmade.h"

namespace {

// Feeds hand-made bit streams and chunked resources to the packed-resource decoders and checks for
// exact output or a refusal. The PackStream tests call one decoder through RunDecoder and supply
// the unit size and distance table themselves. The PackResource tests build a resource with
// HandResource and go through Pack_Decode or Pack_DecodeImage, where the chunks decide the
// decoder, unit and table. The streams share one layout: a prefix whose first unit bytes are
// output, then flag bits choosing a literal (1) or a match (0) until the output is full.
typedef int (*Decoder)(const uint8_t *, uint32_t, uint8_t *, uint32_t, int, const int *);

// Runs a decoder; returns the output, or an empty vector with ok = false.
std::vector<uint8_t> RunDecoder(Decoder d, const std::vector<uint8_t> &in, uint32_t out_len, int unit,
                         const int *dist, bool *ok) {
  // One extra byte holds 0xEE as a guard, so a decoder that writes a single byte too far is
  // caught, on refused streams as well.
  std::vector<uint8_t> out(out_len + 1, 0xEE);
  *ok = d(in.data(), (uint32_t)in.size(), out.data(), out_len, unit, dist) != 0;
  EXPECT_EQ(out[out_len], 0xEE) << "wrote past the output";
  out.resize(out_len);
  return out;
}

// A table that is never right by accident: distance b + 1.
const int kSmall[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const int kUnit3[8] = {3, 6, 9, 12, 15, 18, 21, 24};

struct MatchCase {
  const char *what;
  Decoder decoder;
  int unit;
  const int *dist;
  std::vector<uint8_t> in;
  std::vector<uint8_t> expect;
};

// After its 0 bit a match gives a distance, then a length. G=1 means the base length: 2 for unit
// 1, 1 for unit 3, 3 for a two-byte distance. With G=0, z counts the 0 bits up to the next 1, G
// included, and z bits of v follow; the length is base + 2^z - 1 + v. For 0 01 10 that is z=2, v=2
// and 2 + 3 + 2 = 7 bytes, 8 with the prefix.
TEST(PackStream, MatchLengthsAndDistanceForms) {
  // Explicit distances are stored minus 1, so byte 1 copies from two back; a 1 bit announces one
  // byte, a 0 bit two. If a table is given, an X bit comes first, and X=0 means a three-bit table
  // index instead. Bits written after a distance byte still go into the bit byte opened before it.
  std::vector<MatchCase> cases = {
      {"u=1 table match, G=1: length 2", Lz_Basic, 1, kSmall,
       HandStream().raw({'x', 0, 0, 0}).bits("0 000 1").byte(0).bytes, {'x', 'x', 'x'}},
      {"u=3 table match, G=1: length 1", Lz_Basic, 3, kUnit3,
       HandStream().raw({'a', 'b', 'c', 0}).bits("0 000 1").byte(0).bytes, {'a', 'b', 'c', 'a'}},
      {"script, one-byte distance, G=1: length 2", Lz_Explicit, 1, nullptr,
       HandStream().raw({'a', 0, 0, 0}).bits("0 1").byte(0).bits("1").byte(0).bytes,
       {'a', 'a', 'a'}},
      {"script, two-byte distance, G=1: length 3", Lz_Explicit, 1, nullptr,
       HandStream().raw({'a', 0, 0, 0}).bits("0 0").byte(0).byte(0).bits("1").byte(0).bytes,
       {'a', 'a', 'a', 'a'}},
      {"picture, X=1 then one-byte distance", Lz_Explicit, 1, kSmall,
       HandStream().raw({'p', 0, 0, 0}).bits("1").byte('q').bits("0 1 1").byte(1).bits("1").byte(0).bytes,
       {'p', 'q', 'p', 'q'}},
      {"picture, X=0 takes the table", Lz_Explicit, 1, kSmall,
       HandStream().raw({'p', 0, 0, 0}).bits("1").byte('q').bits("0 0 001 1").byte(0).bytes,
       {'p', 'q', 'p', 'q'}},
      {"G=0 then 1,0: z=1, v=0, length base+1", Lz_Basic, 1, kSmall,
       HandStream().raw({'z', 0, 0, 0}).bits("0 000 0 1 0").byte(0).bytes,
       std::vector<uint8_t>(4, 'z')},
      {"G=0 then 0,1,1,0: z=2, v=2, length base+5", Lz_Basic, 1, kSmall,
       HandStream().raw({'z', 0, 0, 0}).bits("0 000 0 01 10").byte(0).bytes,
       std::vector<uint8_t>(8, 'z')},
      {"overlapping copy of a two-byte pattern", Lz_Basic, 1, kSmall,
       HandStream().raw({'a', 0, 0, 0}).bits("1").byte('b').bits("0 001 0 01 10").byte(0).bytes,
       {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a'}},
      {"one-byte script chunk: the prefix is all", Lz_Explicit, 1, nullptr, {'Q'}, {'Q'}},
  };
  for (const MatchCase &c : cases) {
    bool ok = false;
    std::vector<uint8_t> out = RunDecoder(c.decoder, c.in, (uint32_t)c.expect.size(), c.unit, c.dist, &ok);
    EXPECT_TRUE(ok) << c.what;
    EXPECT_EQ(out, c.expect) << c.what;
  }
}

// Code lengths with one code: symbol sym gets length 1.
std::vector<uint8_t> OneCode(int sym) {
  // Each byte holds two four-bit lengths, the even symbol in the low half, so 256 symbols take 128
  // bytes. Symbol 65 sets byte 32 to 0x10.
  std::vector<uint8_t> lens(128, 0);
  lens[sym / 2] = sym & 1 ? 0x10 : 0x01;
  return lens;
}

// Even a lone symbol costs one code bit, and the bit after the lengths says which value it has. In
// the second stream 1 0 is a literal 'A', and 0 0 000 1 copies two bytes from one back.
TEST(PackStream, SingleOneBitHuffmanCode) {
  // The code written in the table section is what each literal costs: "1" here ...
  std::vector<uint8_t> in =
      HandStream().raw({'x', 0, 0, 0}).raw(OneCode(65)).bits("1").bits("1 1  1 1  1 1").byte(0).bytes;
  bool ok = false;
  EXPECT_EQ(RunDecoder(Lz_Huffman, in, 4, 1, kSmall, &ok), (std::vector<uint8_t>{'x', 'A', 'A', 'A'}));
  EXPECT_TRUE(ok);
  // ... and "0" here; literals mix with matches (X = 0 picks the table).
  in = HandStream().raw({'x', 0, 0, 0}).raw(OneCode(65)).bits("0").bits("1 0  0 0 000 1").byte(0).bytes;
  EXPECT_EQ(RunDecoder(Lz_HuffmanExplicit, in, 4, 1, kSmall, &ok), (std::vector<uint8_t>{'x', 'A', 'A', 'A'}));
  EXPECT_TRUE(ok);
}

// The previous output byte picks a list, and the decoded symbol is a position in it, not the byte
// itself. List c starts at 255-c, so position 0 gives 255 after a 0 and 0 after a 255.
TEST(PackStream, MoveToFrontStartLists) {
  // List 0 starts with 255 and list 255 with 0: three literals of symbol 0 after a prefix 0.
  std::vector<uint8_t> in =
      HandStream().raw({0, 0, 0, 0}).raw(OneCode(0)).bits("0").bits("1 0  1 0  1 0").byte(0).bytes;
  // Only literals are used, so both decoders can take the same bits: the X bit exists in matches
  // alone.
  for (Decoder d : {Lz_Mtf, Lz_MtfExplicit}) {
    bool ok = false;
    EXPECT_EQ(RunDecoder(d, in, 4, 1, kSmall, &ok), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_TRUE(ok);
  }
  // List 7 starts 248, 247, 246: position 2 gives 246, which moves to the front, so the next
  // literal in context 7 at position 0 is 246 again (248 had it not moved).
  std::vector<uint8_t> lens(128, 0);
  lens[0] = 0x22;  // symbols 0 and 1: two bits
  lens[1] = 0x02;  // symbol 2: two bits
  in = HandStream().raw({7, 0, 0, 0}).raw(lens).bits("00 01 10")
           .bits("1 10  0 001 0 1 0  1 00").byte(0).bytes;
  bool ok = false;
  // The match 0 001 0 1 0 copies 2 + 1 = 3 bytes from two back: 7, 246, 7. The odd length matters,
  // because the last byte is then 7 and the final literal reads list 7 again.
  EXPECT_EQ(RunDecoder(Lz_Mtf, in, 6, 1, kSmall, &ok), (std::vector<uint8_t>{7, 246, 7, 246, 7, 246}));
  EXPECT_TRUE(ok);
}

// When 5u is below the stride S, the distances are u, 2u, 3u, S-u, S, S+u, S+2u and 2S; otherwise
// they run from u to 8u. S includes the row padding: 6 pixels of 8 bits give S = 8.
TEST(PackStream, DistanceTables) {
  struct {
    int width, bpp;
    int expect[8];
  } cases[] = {
      {4, 24, {3, 6, 9, 12, 15, 18, 21, 24}},        // 5u = 15 is not below S = 12
      {320, 24, {3, 6, 9, 957, 960, 963, 966, 1920}},
      {6, 8, {1, 2, 3, 7, 8, 9, 10, 16}},            // S = 8, 5 < 8
      {4, 8, {1, 2, 3, 4, 5, 6, 7, 8}},              // S = 4: 5 is not below it
  };
  for (auto &c : cases) {
    int stride = (Pack_RowBytes(c.width, c.bpp) + 3) & ~3;
    int d[8];
    Pack_DistanceTable(stride, Pack_Unit(c.bpp), d);
    for (int i = 0; i < 8; i++) EXPECT_EQ(d[i], c.expect[i]) << c.width << "x" << c.bpp << " [" << i << "]";
  }
}

struct Refusal {
  const char *what;
  Decoder decoder;
  const int *dist;
  std::vector<uint8_t> in;
  uint32_t out_len;
};

// A decoder has to check both ends of its input and output. Table index 1 means distance 2, which
// is too far back when only the prefix byte is written. Streams cut short carry no closing zero
// byte, since a decoder could take it for the data that should be absent.
TEST(PackStream, DamagedStreamsAreRefused) {
  std::vector<Refusal> cases = {
      {"literal byte past the coded length", Lz_Basic, kSmall,
       HandStream().raw({'a', 0, 0, 0}).bits("1").bytes, 3},
      {"bits run out inside a match", Lz_Basic, kSmall,
       HandStream().raw({'a', 0, 0, 0}).bits("0 0").bytes, 3},
      {"distance byte past the coded length", Lz_Explicit, nullptr,
       HandStream().raw({'a', 0, 0, 0}).bits("0 1").bytes, 3},
      {"second distance byte past the coded length", Lz_Explicit, nullptr,
       HandStream().raw({'a', 0, 0, 0}).bits("0 0").byte(0).bytes, 5},
      {"match reaching before the output", Lz_Basic, kSmall,
       HandStream().raw({'a', 0, 0, 0}).bits("0 001 1").byte(0).bytes, 3},
      {"match running past the output", Lz_Basic, kSmall,
       HandStream().raw({'a', 0, 0, 0}).bits("0 000 0 01 10").byte(0).bytes, 4},
      {"explicit distance before the output", Lz_Explicit, nullptr,
       HandStream().raw({'a', 0, 0, 0}).bits("0 1").byte(5).bits("1").byte(0).bytes, 4},
      {"Huffman code not in the table", Lz_Huffman, kSmall,
       HandStream().raw({'a', 0, 0, 0}).raw(OneCode(65)).bits("0").bits("1 1111 1111 1111 111").byte(0).bytes, 3},
      {"code lengths cut short", Lz_Huffman, kSmall,
       HandStream().raw({'a', 0, 0, 0}).raw(std::vector<uint8_t>(60, 0)).bytes, 3},
      {"length bits never end", Lz_Basic, kSmall,
       HandStream().raw({'a', 0, 0, 0}).bits("0 000 0").raw(std::vector<uint8_t>(8, 0)).bytes, 3},
      {"table coding without a table", Lz_Basic, nullptr,
       HandStream().raw({'a', 0, 0, 0}).bits("0 000 1").byte(0).bytes, 3},
      {"Huffman table coding without a table", Lz_Mtf, nullptr,
       HandStream().raw({'a', 0, 0, 0}).raw(OneCode(1)).bits("0 1 0").byte(0).bytes, 2},
      {"prefix longer than the input", Lz_Explicit, nullptr, {}, 2},
  };
  for (const Refusal &c : cases) {
    bool ok = true;
    RunDecoder(c.decoder, c.in, c.out_len, 1, c.dist, &ok);
    EXPECT_FALSE(ok) << c.what;
  }
}

// ---- Container --------------------------------------------------------------------------------

std::vector<uint8_t> Decode(const std::vector<uint8_t> &res, bool with_alpha, uint8_t *palette,
                            bool *ok, std::vector<uint8_t> *alpha = nullptr) {
  // Copies the results into vectors and frees both buffers here, so callers own nothing. a stays
  // null if no alpha plane is made, and free accepts that.
  uint32_t len = 0, alpha_len = 0;
  uint8_t *a = nullptr;
  uint8_t *p = Pack_Decode(res.data(), (uint32_t)res.size(), &len, with_alpha ? &a : nullptr,
                           &alpha_len, palette);
  *ok = p != nullptr;
  std::vector<uint8_t> out;
  if (p) out.assign(p, p + len);
  if (alpha) {
    alpha->clear();
    if (a) alpha->assign(a, a + alpha_len);
  }
  free(p);
  free(a);
  return out;
}

// A unit-1 stream of the plain-literal explicit coding: the prefix byte, then literals.
std::vector<uint8_t> Literals(const std::vector<uint8_t> &bytes) {
  // Each byte after the first costs a 1 bit and itself, so no distance or table is involved. The
  // input must not be empty, as bytes[0] is read unconditionally.
  HandStream s;
  s.raw({bytes[0], 0, 0, 0});
  for (size_t i = 1; i < bytes.size(); i++) s.bits("1").byte(bytes[i]);
  return s.byte(0).bytes;
}

// A main chunk with flag 0x80 is taken as it stands, its size coming from the decoded length 16
// while the coded length is 0. Pack_Decode keeps the row padding; Pack_DecodeImage drops it,
// turning two rows of 8 bytes into two of 6.
TEST(PackResource, StoredMainIsReturnedAndAlphaLeftAlone) {
  std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};  // 2x2, 24-bit
  // The alpha chunk could not even be decoded (its data lies beyond the resource).
  HandChunk alpha{19, 0, 8, {0xFF}, 5000};
  std::vector<uint8_t> res = HandResource({HandInfo(2, 2, 24), {17, 0x80, 16, rows, 0}, alpha});
  bool ok = false;
  std::vector<uint8_t> a;
  EXPECT_EQ(Decode(res, true, nullptr, &ok, &a), rows);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(a.empty());
  SourceImage img;
  ASSERT_EQ(Pack_DecodeImage(res.data(), (uint32_t)res.size(), &img), 1);
  EXPECT_EQ(img.alpha, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(img.pixels, img.pixels + 12),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  free(img.pixels);
}

// The later chunk of a role wins, so the 9x9 information and the one-byte main chunk must have no
// effect. The 9 ending each index row is padding and must not become a pixel.
TEST(PackResource, PalettePictureWithAlphaAndLastChunkOfARoleCounts) {
  // 3x2, 8-bit: indexes in rows of stride 4; a short palette leaves the rest black.
  std::vector<uint8_t> idx = {0, 1, 2, 9, 2, 1, 0, 9};
  // Two colours in red, green, blue order; index 2 lies past them.
  HandChunk pal{18, 0, 6, {255, 0, 0, 0, 255, 0}};
  HandChunk stale{17, 0x80, 1, {99}, 0};
  // The main chunk is coded (a stored one would leave the alpha chunk alone), both as the
  // prefix and plain literals of the explicit coding.
  std::vector<uint8_t> alpha = {10, 20, 30, 0, 40, 50, 60, 0};
  std::vector<uint8_t> res = HandResource({HandInfo(9, 9, 24), stale, HandInfo(3, 2, 8), pal,
                                           {17, 0x01, 8, Literals(idx)}, {19, 0x01, 8, Literals(alpha)}});
  SourceImage img;
  ASSERT_EQ(Pack_DecodeImage(res.data(), (uint32_t)res.size(), &img), 1);
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.half_width, 1);
  EXPECT_EQ(img.half_height, 1);
  // Blue, green, red: index 0 red, 1 green, 2 black.
  std::vector<uint8_t> expect = {0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255};
  EXPECT_EQ(std::vector<uint8_t>(img.pixels, img.pixels + 18), expect);
  ASSERT_NE(img.alpha, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(img.alpha, img.alpha + 6), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
  free(img.pixels);
  free(img.alpha);
}

// Both declared lengths must give a plane of 255, even 0, although 3x2 rows padded to 4 need 8
// bytes. The main chunk is coded so that the alpha chunk is reached at all.
TEST(PackResource, AlphaChunkStoredEmptyIsAnOpaquePlane) {
  // 3x2, 8-bit; the alpha chunk is flagged stored with coded length 0: nothing to decode.
  std::vector<uint8_t> idx = {0, 1, 2, 9, 2, 1, 0, 9};
  struct {
    const char *what;
    uint32_t decoded_len;
  } cases[] = {{"the plane's own length", 8}, {"a length shorter than the rows", 0}};
  for (auto &c : cases) {
    std::vector<uint8_t> res = HandResource(
        {HandInfo(3, 2, 8), {17, 0x01, 8, Literals(idx)}, {19, 0x80, c.decoded_len, {}, 0}});
    SourceImage img;
    ASSERT_EQ(Pack_DecodeImage(res.data(), (uint32_t)res.size(), &img), 1) << c.what;
    ASSERT_NE(img.alpha, nullptr) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(img.alpha, img.alpha + 6), std::vector<uint8_t>(6, 255))
        << c.what;
    EXPECT_EQ(img.alpha_opaque, 1) << c.what;
    free(img.pixels);
    free(img.alpha);
  }
  // A coded alpha chunk with the stored flag still goes to its decoder.
  std::vector<uint8_t> alpha = {10, 20, 30, 0, 40, 50, 60, 0};
  // In flag 0x81 the stored bit is set, but the body is not empty, so it has to be decoded.
  std::vector<uint8_t> res = HandResource(
      {HandInfo(3, 2, 8), {17, 0x01, 8, Literals(idx)}, {19, 0x81, 8, Literals(alpha)}});
  SourceImage img;
  ASSERT_EQ(Pack_DecodeImage(res.data(), (uint32_t)res.size(), &img), 1);
  EXPECT_EQ(std::vector<uint8_t>(img.alpha, img.alpha + 6),
            (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(img.alpha_opaque, 0);
  free(img.pixels);
  free(img.alpha);
}

// Distance byte 1 means two back, and length bits 0 1 1 give z=1, v=1, so 2 + 1 + 1 = 4 bytes.
// Prefix, literal and match make the 6 bytes.
TEST(PackResource, ScriptDecodesWithUnitOneAndNoTable) {
  std::vector<uint8_t> coded = HandStream().raw({'h', 0, 0, 0}).bits("1").byte('a').bits("0 1").byte(1)
                                   .bits("0 1 1").byte(0).bytes;  // "ha" + copy of "ha" x 2
  bool ok = false;
  uint8_t palette[768];
  memset(palette, 0x55, sizeof palette);
  EXPECT_EQ(Decode(HandResource({{2, 0x01, 6, coded}}), false, palette, &ok),
            (std::vector<uint8_t>{'h', 'a', 'h', 'a', 'h', 'a'}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(palette[0], 0x55) << "without a palette chunk the buffer is not touched";
}

// In the short alpha case the main chunk must decode first: z=3 and v=5 give 1 + 7 + 5 = 13 bytes,
// 16 with the three-byte prefix, which fills two rows of 8. The alpha then offers 5 bytes where
// two rows of 4 are needed.
TEST(PackResource, RefusedResources) {
  std::vector<uint8_t> rows(16, 1);
  HandChunk stored{17, 0x80, 16, rows, 0};
  // This is 257 colours, one more than the 768-byte buffer holds.
  HandChunk big_pal{18, 0, 771, std::vector<uint8_t>(771, 1)};
  // With a table this stream gives three 'a'; a script chunk has none, and that alone causes the
  // refusal.
  std::vector<uint8_t> table_coded = HandStream().raw({'a', 0, 0, 0}).bits("0 000 1").byte(0).bytes;
  struct {
    const char *what;
    std::vector<uint8_t> res;
    bool image;  // Pack_DecodeImage, else Pack_Decode with a palette buffer
  } cases[] = {
      {"no main chunk", HandResource({HandInfo(2, 2, 24)}), false},
      {"picture without information", HandResource({stored}), false},
      {"picture of depth 0", HandResource({HandInfo(2, 2, 0), stored}), true},
      {"table coding on a script chunk", HandResource({{2, 0x00, 3, table_coded}}), false},
      {"palette longer than 768 bytes", HandResource({HandInfo(2, 2, 8), big_pal, stored}), false},
      {"main chunk shorter than its rows", HandResource({HandInfo(2, 3, 24), stored}), true},
      {"alpha plane shorter than its rows",
       HandResource({HandInfo(2, 2, 24),
                     {17, 0, 16, HandStream().raw({1, 0, 0, 0}).bits("0 000 0 001 101").byte(0).bytes},
                     {19, 0x01, 5, HandStream().raw({1, 0, 0, 0}).bits("1").byte(2).bits("1").byte(3)
                                       .bits("1").byte(4).bits("1").byte(5).byte(0).bytes}}),
       true},
      {"negative width", HandResource({HandInfo(-4, 2, 24), stored}), true},
      {"chunk data beyond the resource", HandResource({{2, 0x01, 4, {'a'}, 400}}), false},
      {"descriptors beyond the resource", std::vector<uint8_t>(16, 3), false},
      {"stored data beyond the resource", HandResource({{2, 0x80, 40, {1, 2}, 0}}), false},
  };
  for (auto &c : cases) {
    if (c.image) {
      SourceImage img;
      EXPECT_EQ(Pack_DecodeImage(c.res.data(), (uint32_t)c.res.size(), &img), 0) << c.what;
      // Nothing is freed on this path, so a refusal has to leave pixels null.
      EXPECT_EQ(img.pixels, nullptr);
    } else {
      uint8_t palette[768];
      bool ok = true;
      Decode(c.res, true, palette, &ok);
      EXPECT_FALSE(ok) << c.what;
    }
  }
}

}  // namespace
