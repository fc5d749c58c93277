// The frame decoder against libjpeg: pictures libjpeg compressed, decoded by both and compared
// by PSNR; exact values where the decoder is exact by design (uniform pictures, DC-only blocks,
// the dither phases, the line-doubled first row); the table caches; refusals; damaged frames.
#include <gtest/gtest.h>

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "common/formats.h"
#include "player/system/save.h"
#include "tests/movie/movie_support.h"

namespace {

// Compresses pic with libjpeg after configure() adjusted the defaults (quality 75).
std::vector<uint8_t> EncodeWith(const Rgb &pic, std::function<void(jpeg_compress_struct *)> configure,
                                int components = 3) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *mem = nullptr;
  unsigned long len = 0;
  jpeg_mem_dest(&c, &mem, &len);
  c.image_width = (JDIMENSION)pic.w;
  c.image_height = (JDIMENSION)pic.h;
  c.input_components = components;
  c.in_color_space = components == 4 ? JCS_CMYK : components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  if (configure) configure(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row((size_t)pic.w * components);
  while (c.next_scanline < c.image_height) {
    const uint8_t *src = pic.At(0, (int)c.next_scanline);
    for (int x = 0; x < pic.w; x++)
      for (int k = 0; k < components; k++) row[(size_t)x * components + k] = src[x * 3 + (k % 3)];
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(mem, mem + len);
  free(mem);
  return out;
}

class JpgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Save_SetDisplayFlags(SAVE_DEFAULT_DISPLAY_FLAGS);
    Jpg_Reset();
  }
  void TearDown() override {
    Save_SetDisplayFlags(SAVE_DEFAULT_DISPLAY_FLAGS);
    Jpg_Free();
  }
};

struct PsnrCase {
  const char *name;
  Rgb (*make)(int w, int h, int seed);
  int w, h, quality;
  double min_db;
};

// The decoder halves samples, uses 7-bit cosines and writes 5 bits a field with a dither of up
// to +-3, so it is no closer to libjpeg than about RGB565's own rounding allows. Sizes that are
// no multiple of 16 exercise the partial macroblocks at the right and bottom edges.
TEST_F(JpgTest, DecodesLibjpegFramesCloseToLibjpegsOwnDecoding) {
  const PsnrCase cases[] = {
      {"scene q75", Pic_Scene, 320, 240, 75, 32.0},
      {"scene q95", Pic_Scene, 320, 240, 95, 32.0},
      {"scene q30", Pic_Scene, 320, 240, 30, 32.0},
      {"noise q90", Pic_Noise, 320, 240, 90, 32.0},
      {"noise q50", Pic_Noise, 320, 240, 50, 32.0},
      {"block greys q100", Pic_BlockGreys, 320, 240, 100, 32.0},
      {"odd size 100 x 50", Pic_Scene, 100, 50, 75, 32.0},
      {"odd size 319 x 239", Pic_Noise, 319, 239, 80, 32.0},
      {"half height 320 x 120", Pic_Scene, 320, 120, 75, 32.0},
  };
  for (const PsnrCase &c : cases) {
    SCOPED_TRACE(c.name);
    Rgb pic = c.make(c.w, c.h, 3);
    std::vector<uint8_t> jpeg = Frame_Jpeg(pic, c.quality);
    Rgb ref;
    ASSERT_TRUE(Ref_Decode(jpeg, &ref));
    Screen s;
    ASSERT_TRUE(Ours_Decode(jpeg, &s));
    EXPECT_EQ(Jpg_Width(), c.w);
    EXPECT_EQ(Jpg_Height(), c.h);
    double db = Psnr(s, ref, c.w, c.h);
    EXPECT_GE(db, c.min_db);
    RecordProperty(std::string("psnr ") + c.name, std::to_string(db));
  }
}

// libjpeg's YCbCr planes (chroma replicated over each 2 x 2 group).
bool RefDecodeYcc(const std::vector<uint8_t> &jpeg, Rgb *out) {
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, jpeg.data(), (unsigned long)jpeg.size());
  if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) return false;
  c.out_color_space = JCS_YCbCr;
  c.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&c);
  *out = Pic_Solid((int)c.output_width, (int)c.output_height, 0, 0, 0);
  while (c.output_scanline < c.output_height) {
    JSAMPROW r = out->At(0, (int)c.output_scanline);
    jpeg_read_scanlines(&c, &r, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return true;
}

// The samples themselves, before colour conversion and dither: doubled back to full scale they
// follow libjpeg's inverse transform to within the half-scale rounding, so a wrong constant or
// a wrong coefficient position shows here even where RGB565 would hide it.
TEST_F(JpgTest, SamplesFollowLibjpegsInverseTransform) {
  struct {
    const char *name;
    Rgb pic;
    int quality;
  } cases[] = {
      {"scene q90", Pic_Scene(320, 240, 2), 90},
      {"noise q90", Pic_Noise(320, 240, 2), 90},
      {"noise q40", Pic_Noise(320, 240, 8), 40},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> jpeg = Frame_Jpeg(c.pic, c.quality);
    Rgb ycc;
    ASSERT_TRUE(RefDecodeYcc(jpeg, &ycc));
    Jpg_Reset();  // each case brings its own tables
    ASSERT_TRUE(Jpg_Decode(jpeg.data(), jpeg.size()));
    const int8_t *s = Jpg_Samples();
    double sq[3] = {0, 0, 0};
    int clipped = 0;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++) {
        const int8_t *mb = s + ((y / 16) * 20 + x / 16) * 384;
        int lx = x & 15, ly = y & 15;
        int ours[3] = {mb[((ly >> 3) * 2 + (lx >> 3)) * 64 + (ly & 7) * 8 + (lx & 7)],
                       mb[256 + (ly >> 1) * 8 + (lx >> 1)], mb[320 + (ly >> 1) * 8 + (lx >> 1)]};
        for (int k = 0; k < 3; k++) {
          int ref = ycc.At(x, y)[k];
          if (ref == 0 || ref == 255) {  // libjpeg clamps where the samples run on
            clipped++;
            continue;
          }
          double d = 2 * ours[k] + 128 - ref;
          sq[k] += d * d;
        }
      }
    for (int k = 0; k < 3; k++) {
      double rms = sqrt(sq[k] / (320.0 * 240.0 - clipped / 3.0));
      EXPECT_LT(rms, 1.6) << "component " << k;
      RecordProperty(std::string("sample rms ") + c.name + " " + std::to_string(k), std::to_string(rms));
    }
  }
}

// Mid-grey gives index 320 in every table: 128 plus the phase offset, cut to 5 bits.
TEST_F(JpgTest, UniformGreyShowsTheDitherPhasesExactly) {
  struct {
    int flags;
    uint8_t even_even, odd_even, even_odd, odd_odd;  // (x, y) parity
  } cases[] = {
      {SAVE_DEFAULT_DISPLAY_FLAGS, 15, 16, 16, 15},  // (128-3)>>3, (128+1)>>3, (128+3)>>3, (128-1)>>3
      {SAVE_DEFAULT_DISPLAY_FLAGS | SAVE_DISP_MOVIE_ALT_TABLES, 14, 16, 16, 14},  // even values
  };
  std::vector<uint8_t> jpeg = Frame_Jpeg(Pic_Solid(320, 240, 128, 128, 128), 90);
  for (const auto &c : cases) {
    Save_SetDisplayFlags(c.flags);
    Screen s;
    ASSERT_TRUE(Ours_Decode(jpeg, &s));
    auto px = [](int v) { return (uint16_t)(v << 11 | v << 6 | v); };
    int wrong = 0;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++) {
        int v = (y & 1) ? ((x & 1) ? c.odd_odd : c.even_odd) : ((x & 1) ? c.odd_even : c.even_even);
        wrong += s.At(x, y) != px(v);
      }
    EXPECT_EQ(wrong, 0) << "flags " << c.flags;
  }
}

// At quality 100 every quantization value is 1, so a uniform grey of 136 has a luminance DC of
// 8 x (136 - 128) = 64 and no AC: 64 samples of 64 >> 4 = 4. Chroma stays 0.
TEST_F(JpgTest, DcOnlyBlockOf64GivesSamplesOf4) {
  std::vector<uint8_t> jpeg = Frame_Jpeg(Pic_Solid(32, 16, 136, 136, 136), 100);
  ASSERT_TRUE(Jpg_Decode(jpeg.data(), jpeg.size()));
  const int8_t *s = Jpg_Samples();
  for (int mb = 0; mb < 2; mb++)
    for (int i = 0; i < 384; i++) ASSERT_EQ(s[mb * 384 + i], i < 256 ? 4 : 0) << mb << " " << i;
}

// A DC table with one code of every length from 1 to 16, the categories in use on the long
// ones: decoding must follow the canonical codes of every length.
TEST_F(JpgTest, HuffmanCodesOfEveryLengthDecode) {
  Rgb pic = Pic_BlockGreys(320, 240, 9);
  std::vector<uint8_t> jpeg = EncodeWith(pic, [](jpeg_compress_struct *c) {
    jpeg_set_quality(c, 100, TRUE);
    for (int t = 0; t < 2; t++) {
      JHUFF_TBL *h = c->dc_huff_tbl_ptrs[t];
      ASSERT_NE(h, nullptr);
      memset(h->bits, 0, sizeof h->bits);
      for (int len = 1; len <= 16; len++) h->bits[len] = 1;
      for (int i = 0; i < 16; i++) h->huffval[i] = (UINT8)(15 - i);  // 15..12 unused, short
    }
  });
  Rgb ref;
  ASSERT_TRUE(Ref_Decode(jpeg, &ref));
  Screen s;
  ASSERT_TRUE(Ours_Decode(jpeg, &s));
  EXPECT_GE(Psnr(s, ref, 320, 240), 32.0);
}

// Tables are stored the first time only: a later frame that brings other tables is decoded
// with the first frame's, and one that brings none still decodes.
TEST_F(JpgTest, TablesOfTheFirstFrameServeTheWholeMovie) {
  Rgb a = Pic_Scene(320, 240, 1), b = Pic_Scene(320, 240, 5);
  std::vector<uint8_t> first = Frame_Jpeg(a, 90);
  std::vector<uint8_t> other_tables = Frame_Jpeg(b, 20);
  std::vector<uint8_t> no_tables = Frame_Jpeg(b, 90, false);
  Rgb ref_b;
  ASSERT_TRUE(Ref_Decode(other_tables, &ref_b));
  Screen fresh;
  ASSERT_TRUE(Ours_Decode(other_tables, &fresh));
  double fresh_db = Psnr(fresh, ref_b, 320, 240);
  EXPECT_GE(fresh_db, 32.0);

  Jpg_Reset();
  ASSERT_TRUE(Jpg_Decode(first.data(), first.size()));
  ASSERT_TRUE(Jpg_Decode(other_tables.data(), other_tables.size()));
  Screen cached;
  FrameTarget t = cached.Target();
  Jpg_OutputMasked(&t, kAllBlocks);
  EXPECT_LT(Psnr(cached, ref_b, 320, 240), fresh_db - 5) << "quantized at 20, dequantized at 90";

  ASSERT_TRUE(Jpg_Decode(no_tables.data(), no_tables.size()));
  Screen abbreviated;
  t = abbreviated.Target();
  Jpg_OutputMasked(&t, kAllBlocks);
  Rgb ref_b90;
  ASSERT_TRUE(Ref_Decode(Frame_Jpeg(b, 90), &ref_b90));
  EXPECT_GE(Psnr(abbreviated, ref_b90, 320, 240), 32.0);

  Jpg_Reset();  // a fresh state forgets them
  ASSERT_TRUE(Jpg_Decode(other_tables.data(), other_tables.size()));
  Screen again;
  t = again.Target();
  Jpg_OutputMasked(&t, kAllBlocks);
  EXPECT_EQ(again.px, fresh.px);
}

TEST_F(JpgTest, RefusesWhatIsNotBaseline420WithinTheScreen) {
  Rgb pic = Pic_Scene(320, 240, 2);
  struct {
    const char *name;
    std::vector<uint8_t> jpeg;
  } cases[] = {
      {"restart interval", EncodeWith(pic, [](jpeg_compress_struct *c) { c->restart_interval = 4; })},
      {"progressive", EncodeWith(pic, [](jpeg_compress_struct *c) { jpeg_simple_progression(c); })},
      {"4:4:4", EncodeWith(pic, [](jpeg_compress_struct *c) { c->comp_info[0].h_samp_factor = 1;
                                                               c->comp_info[0].v_samp_factor = 1; })},
      {"4:2:2", EncodeWith(pic, [](jpeg_compress_struct *c) { c->comp_info[0].v_samp_factor = 1; })},
      {"four components", EncodeWith(pic, nullptr, 4)},
      {"one component", EncodeWith(pic, nullptr, 1)},
      {"336 wide", Frame_Jpeg(Pic_Scene(336, 240, 2), 75)},
      {"256 high", Frame_Jpeg(Pic_Scene(320, 256, 2), 75)},
      {"no picture", {0x00, 0x11, 0xFF, 0x00}},
  };
  for (const auto &c : cases) {
    ASSERT_FALSE(c.jpeg.empty()) << c.name;
    Rgb ref;
    EXPECT_TRUE(c.name[0] == 'n' || Ref_Decode(c.jpeg, &ref)) << c.name << ": libjpeg reads it";
    Screen s;
    EXPECT_FALSE(Ours_Decode(c.jpeg, &s)) << c.name;
  }
}

// Header fields the parser checks, each broken in a small valid frame.
TEST_F(JpgTest, RefusesBrokenSegments) {
  std::vector<uint8_t> good = Frame_Jpeg(Pic_Scene(64, 32, 1), 75);
  auto find = [&](uint8_t marker) {
    for (size_t i = 0; i + 1 < good.size(); i++)
      if (good[i] == 0xFF && good[i + 1] == marker) return i;
    return (size_t)0;
  };
  size_t sof = find(0xC0), dqt = find(0xDB), dht = find(0xC4), sos = find(0xDA);
  ASSERT_TRUE(sof && dqt && dht && sos);
  struct {
    const char *name;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"precision 12", sof + 4, 12},
      {"sampling factor 0", sof + 11, 0x02},
      {"sampling factor 5", sof + 11, 0x52},
      {"quantization table 2", sof + 12, 2},
      {"component count 4", sof + 9, 4},
      {"16-bit quantization table", dqt + 4, 0x10},
      {"quantization table number 2", dqt + 4, 0x02},
      {"Huffman class 2", dht + 4, 0x20},
      {"DC table 2 in the scan", sos + 6, 0x20},
      {"AC table 2 in the scan", sos + 6, 0x02},
      {"unknown component in the scan", sos + 5, 0x77},
      {"segment length 1", sof + 3, 1},
      {"segment longer than the frame", sof + 2, 0xFF},
      {"unknown marker", sof + 1, 0xC1},
      {"application segment 1", sof + 1, 0xE1},
  };
  Screen s;
  ASSERT_TRUE(Ours_Decode(good, &s));
  for (const auto &c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    EXPECT_FALSE(Ours_Decode(bad, &s)) << c.name;
  }
}

// Cut anywhere: a frame cut in its headers is refused; one cut in its entropy data decodes
// as far as it goes (the reader pads with 0xFF). The copies are exactly sized, so a read past
// the end would be caught.
TEST_F(JpgTest, TruncatedFramesNeverReadPastTheirEnd) {
  std::vector<uint8_t> good = Frame_Jpeg(Pic_Noise(320, 240, 4), 60);
  size_t sos = 0;
  for (size_t i = 0; i + 1 < good.size(); i++)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) sos = i;
  ASSERT_GT(sos, 0u);
  size_t data_start = sos + 2 + (good[sos + 2] << 8 | good[sos + 3]);
  Screen s;
  for (size_t len = 0; len < good.size(); len += (len < data_start + 64 ? 1 : 97)) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + len);
    EXPECT_EQ(Ours_Decode(cut, &s), len >= data_start) << len;
  }
}

// Random damage to the entropy data and to the tables: whatever comes out, the decoder stays
// inside its buffers (run under the sanitizers).
TEST_F(JpgTest, DamagedFramesStayInBounds) {
  std::vector<uint8_t> good = Frame_Jpeg(Pic_Noise(320, 240, 6), 80);
  uint32_t rng = 12345;
  auto next = [&] { return rng = rng * 1664525u + 1013904223u; };
  Screen s;
  for (int round = 0; round < 200; round++) {
    std::vector<uint8_t> bad = good;
    int flips = 1 + (int)(next() % 16);
    for (int i = 0; i < flips; i++) bad[next() % bad.size()] = (uint8_t)(next() >> 24);
    Ours_Decode(bad, &s);
    FrameTarget t = s.Target();
    Jpg_OutputDoubled(&t);
  }
}

TEST_F(JpgTest, MaskedOutputWritesOnlyTheMarkedBlocks) {
  std::vector<uint8_t> jpeg = Frame_Jpeg(Pic_Scene(320, 240, 7), 80);
  Screen full;
  ASSERT_TRUE(Ours_Decode(jpeg, &full));
  uint8_t mask[JPG_MASK_BYTES] = {};
  const int blocks[] = {0, 19, 20, 157, 280, 299};
  for (int k : blocks) mask[k / 8] |= (uint8_t)(1 << (k % 8));
  mask[38] |= 0xF0;  // bits past block 299 name no block
  mask[39] = 0xFF;
  Screen part;
  part.Fill(0x1234);
  FrameTarget t = part.Target();
  Jpg_OutputMasked(&t, mask);
  for (int by = 0; by < 15; by++)
    for (int bx = 0; bx < 20; bx++) {
      int k = by * 20 + bx;
      bool set = (mask[k / 8] >> (k % 8)) & 1;
      int differ = 0;
      for (int y = by * 16; y < by * 16 + 16; y++)
        for (int x = bx * 16; x < bx * 16 + 16; x++)
          differ += part.At(x, y) != (set ? full.At(x, y) : 0x1234);
      EXPECT_EQ(differ, 0) << "block " << k;
    }
}

// Line doubling of a uniform grey: row 0 is the mean with the zeroed carry row (index 160,
// colour value below 0: black); every other row shows the grey in the phases of its own row.
TEST_F(JpgTest, LineDoublingDarkensTheTopRowAndRepeatsEachRow) {
  std::vector<uint8_t> jpeg = Frame_Jpeg(Pic_Solid(320, 120, 128, 128, 128), 90);
  ASSERT_TRUE(Jpg_Decode(jpeg.data(), jpeg.size()));
  Screen s;
  s.Fill(0x1234);
  FrameTarget t = s.Target();
  ASSERT_TRUE(Jpg_OutputDoubled(&t));
  auto px = [](int v) { return (uint16_t)(v << 11 | v << 6 | v); };
  int wrong = 0;
  for (int x = 0; x < 320; x++) wrong += s.At(x, 0) != 0;
  for (int y = 1; y < 240; y++)
    for (int x = 0; x < 320; x++) {
      int v = (y & 1) ? ((x & 1) ? 15 : 16) : ((x & 1) ? 16 : 15);
      wrong += s.At(x, y) != px(v);
    }
  EXPECT_EQ(wrong, 0);
}

// A real picture: odd rows are the picture's rows, even rows (but the first) the mean of two.
TEST_F(JpgTest, LineDoublingFollowsLibjpeg) {
  Rgb pic = Pic_Scene(320, 120, 4);
  std::vector<uint8_t> jpeg = Frame_Jpeg(pic, 85);
  Rgb ref;
  ASSERT_TRUE(Ref_Decode(jpeg, &ref));
  Rgb doubled = Pic_Solid(320, 240, 0, 0, 0);
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) {
      int j = y / 2;
      const uint8_t *a = ref.At(x, j), *b = ref.At(x, (y & 1) || j == 0 ? j : j - 1);
      for (int c = 0; c < 3; c++) doubled.At(x, y)[c] = (uint8_t)((a[c] + b[c]) / 2);
    }
  ASSERT_TRUE(Jpg_Decode(jpeg.data(), jpeg.size()));
  Screen s;
  FrameTarget t = s.Target();
  ASSERT_TRUE(Jpg_OutputDoubled(&t));
  EXPECT_GE(Psnr(s, doubled, 320, 240, 1), 32.0);
}

TEST_F(JpgTest, LineDoublingRefusesPicturesTallerThanHalfTheScreen) {
  std::vector<uint8_t> jpeg = Frame_Jpeg(Pic_Scene(320, 121, 1), 75);
  ASSERT_TRUE(Jpg_Decode(jpeg.data(), jpeg.size()));
  Screen s;
  s.Fill(0x5555);
  FrameTarget t = s.Target();
  EXPECT_FALSE(Jpg_OutputDoubled(&t));
  for (uint16_t v : s.px) ASSERT_EQ(v, 0x5555);
}

}  // namespace
