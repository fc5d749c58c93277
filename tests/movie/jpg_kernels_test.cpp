// The frame decoder's kernel sets (the plain C transform and colour conversion, and the SIMD
// ones the processor offers) against digests of what the decoder gave before it had kernel
// sets: samples and pixels of every output layout, for smooth, busy and damaged frames and for
// blocks with only a DC, only a first row or column, and all coefficients. Every set must give
// those same bytes, so they also agree with each other.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "player/system/save.h"
#include "tests/movie/movie_support.h"

namespace {

struct Digest {
  uint64_t h = 1469598103934665603ull;  // FNV-1a, 64 bits
  void Add(const void *p, size_t n) {
    const uint8_t *b = (const uint8_t *)p;
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
  }
};

uint64_t DigestOf(const std::vector<uint8_t> &v) {
  Digest d;
  d.Add(v.data(), v.size());
  return d.h;
}

// Pictures whose blocks code only the first row of coefficients (the picture changes along x
// only) or only the first column (along y only).
Rgb Pic_Stripes(int w, int h, bool along_x) {
  Rgb p = Pic_Solid(w, h, 0, 0, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int t = along_x ? x : y;
      uint8_t *q = p.At(x, y);
      q[0] = (uint8_t)(128 + 100 * ((t / 3) % 2) - 50 * ((t / 5) % 2));
      q[1] = (uint8_t)((t * 37) & 255);
      q[2] = (uint8_t)(255 - (t * 11 & 255));
    }
  return p;
}

// Byte damage to the entropy-coded data only, so the frame still parses.
std::vector<uint8_t> Damage(std::vector<uint8_t> f, uint32_t seed, int flips) {
  size_t sos = 0;
  for (size_t i = 0; i + 1 < f.size(); i++)
    if (f[i] == 0xFF && f[i + 1] == 0xDA) sos = i;
  size_t start = sos + 2 + (f[sos + 2] << 8 | f[sos + 3]);
  for (int i = 0; i < flips; i++) {
    seed = seed * 1664525u + 1013904223u;
    f[start + (seed >> 8) % (f.size() - start - 2)] = (uint8_t)(seed >> 24);
  }
  return f;
}

// The layouts a FrameTarget can have: the landscape buffer, the rotated portrait frame buffer
// (rows of 240 pixels, the movie's x going up), mirrored ones, and spacings with no adjacent
// pixels at all.
struct Layout {
  const char *name;
  intptr_t x_step, y_step;
  size_t bytes;     // buffer size
  size_t origin;    // byte offset of pixel (0, 0)
};
const Layout kLayouts[] = {
    {"landscape", 2, 640, 320 * 240 * 2, 0},
    {"portrait rotated", -480, 2, 320 * 240 * 2, 319 * 480},
    {"mirrored x", -2, 640, 320 * 240 * 2, 319 * 2},
    {"mirrored y rotated", 480, -2, 320 * 240 * 2, 239 * 2},
    {"spaced", 6, 4000, 240 * 4000, 8},
};

// Every byte the decoder gives for one frame: whether it was taken, its samples, its pixels
// in every layout (all blocks, the other dither tables, a checkerboard of blocks over a
// filled buffer) and, for short pictures, the line-doubled pixels.
uint64_t DecodeDigest(const std::vector<uint8_t> &frame) {
  Digest d;
  Jpg_Reset();
  int ok = Jpg_Decode(frame.data(), frame.size());
  d.Add(&ok, sizeof ok);
  if (!ok) return d.h;
  int mbs = ((Jpg_Width() + 15) / 16) * ((Jpg_Height() + 15) / 16);
  d.Add(Jpg_Samples(), (size_t)mbs * JPG_MB_BYTES);
  uint8_t checker[JPG_MASK_BYTES];
  for (int k = 0; k < JPG_MASK_BYTES * 8; k++)
    if (((k / 20) + (k % 20)) % 2) checker[k / 8] |= (uint8_t)(1 << (k % 8));
    else checker[k / 8] &= (uint8_t) ~(1 << (k % 8));
  for (const Layout &l : kLayouts) {
    std::vector<uint8_t> buf(l.bytes, 0x5A);
    FrameTarget t = {l.x_step, l.y_step, buf.data() + l.origin};
    Jpg_OutputMasked(&t, checker);
    d.Add(buf.data(), buf.size());
    Jpg_OutputMasked(&t, kAllBlocks);
    d.Add(buf.data(), buf.size());
    Save_SetDisplayFlags(SAVE_DEFAULT_DISPLAY_FLAGS | SAVE_DISP_MOVIE_ALT_TABLES);
    Jpg_OutputMasked(&t, kAllBlocks);
    d.Add(buf.data(), buf.size());
    Save_SetDisplayFlags(SAVE_DEFAULT_DISPLAY_FLAGS);
    if (Jpg_Height() <= JPG_DOUBLED_MAX_H) {
      std::fill(buf.begin(), buf.end(), 0x5A);
      int doubled = Jpg_OutputDoubled(&t);
      d.Add(&doubled, sizeof doubled);
      d.Add(buf.data(), buf.size());
    }
  }
  return d.h;
}

struct KernelCase {
  const char *name;
  std::function<std::vector<uint8_t>()> frame;
  uint64_t frame_digest;   // the frame's own bytes (so a changed encoder shows as such)
  uint64_t output_digest;  // everything the decoder gave for it
};

std::vector<uint8_t> Busy(int quality) { return Frame_Jpeg(Pic_Noise(320, 240, 5), quality); }

const KernelCase kCases[] = {
    {"scene q75", [] { return Frame_Jpeg(Pic_Scene(320, 240, 3), 75); },
     0x23d4543a18a56e64ull, 0x080cb529d1f996cbull},
    {"busy q90", [] { return Busy(90); },
     0x724a67eee4dc1dfeull, 0xa620fbc3b21036d3ull},
    {"busy q40", [] { return Frame_Jpeg(Pic_Noise(320, 240, 8), 40); },
     0xa10bfcf2ab21e088ull, 0x737f3df46154f831ull},
    {"busy q100", [] { return Busy(100); },
     0x47eab918f45a2dc9ull, 0xe04ce617ab8fe37cull},
    {"first row only", [] { return Frame_Jpeg(Pic_Stripes(320, 240, true), 90); },
     0x62eda82208171806ull, 0xf7b450c2b9ca36c2ull},
    {"first column only", [] { return Frame_Jpeg(Pic_Stripes(320, 240, false), 90); },
     0x931c80f21172202cull, 0x15523ca0ae55d922ull},
    {"dc only", [] { return Frame_Jpeg(Pic_BlockGreys(320, 240, 4), 75); },
     0x5b6c2bfd4a221f47ull, 0x4ff2c1e96502da82ull},
    {"grey", [] { return Frame_Jpeg(Pic_Solid(320, 240, 128, 128, 128), 90); },
     0xc04e03a30e9d5934ull, 0xea454261ce9f3ea2ull},
    {"partial 200 x 136", [] { return Frame_Jpeg(Pic_Scene(200, 136, 5), 80); },
     0x65316942cea14dfaull, 0x96b58677e4b8875full},
    {"half height busy", [] { return Frame_Jpeg(Pic_Noise(320, 120, 9), 75); },
     0x877a316c28977000ull, 0xb53fc9feb86afa5eull},
    {"half height stripes", [] { return Frame_Jpeg(Pic_Stripes(320, 120, false), 75); },
     0x60f8267a57f99fa6ull, 0xf09fe1ccd1c176f3ull},
    {"damaged busy 1", [] { return Damage(Busy(90), 1, 1); },
     0xda67ee7b33706195ull, 0x822323505fb9b2b2ull},
    {"damaged busy 8", [] { return Damage(Busy(90), 2, 8); },
     0xc320bdcab3dc0a32ull, 0xb782df5d6641b2acull},
    {"damaged busy 64", [] { return Damage(Busy(75), 3, 64); },
     0x682a66ef02607718ull, 0xb2774155d13bf7a3ull},
    {"damaged half height", [] { return Damage(Frame_Jpeg(Pic_Noise(320, 120, 2), 90), 4, 16); },
     0xf1d97792e488f04bull, 0xb3ca13c261ceb3e1ull},
    {"cut short", [] {
       std::vector<uint8_t> f = Busy(90);
       f.resize(f.size() / 2);
       return f;
     }, 0x017f2e106d44b556ull, 0x15f8b1abcf49e17cull},
};

class JpgKernelsTest : public ::testing::Test {
 protected:
  void SetUp() override { Save_SetDisplayFlags(SAVE_DEFAULT_DISPLAY_FLAGS); }
  void TearDown() override {
    Jpg_SelectKernels(0);
    Jpg_Free();
  }
};

// The kernel sets this processor runs: the plain one and, when it has one, the vector one.
std::vector<int> KernelSets() {
  std::vector<int> sets = {Jpg_SelectKernels(1)};
  int best = Jpg_SelectKernels(0);
  if (best != sets[0]) sets.push_back(best);
  return sets;
}

TEST_F(JpgKernelsTest, EveryKernelSetGivesThePinnedBytes) {
  std::vector<int> sets = KernelSets();
#if defined(__x86_64__) || defined(__aarch64__)
  EXPECT_EQ(sets.size(), 2u) << "no vector kernels chosen on a processor that always has them";
#endif
  for (int set : sets) {
    Jpg_SelectKernels(set == JPG_KERNELS_PLAIN);
    ASSERT_EQ(Jpg_KernelsInUse(), set);
    SCOPED_TRACE(Jpg_KernelName(set));
    for (const KernelCase &c : kCases) {
      SCOPED_TRACE(c.name);
      std::vector<uint8_t> frame = c.frame();
      ASSERT_FALSE(frame.empty());
      EXPECT_EQ(DigestOf(frame), c.frame_digest) << "the movie maker now makes other bytes";
      EXPECT_EQ(DecodeDigest(frame), c.output_digest);
    }
  }
}

// Random frames of every kind through both sets: the same samples and pixels.
TEST_F(JpgKernelsTest, KernelSetsAgreeOnVariedFrames) {
  std::vector<int> sets = KernelSets();
  if (sets.size() < 2) GTEST_SKIP() << "only the plain kernels on this processor";
  uint32_t rng = 777;
  auto next = [&] { return rng = rng * 1664525u + 1013904223u; };
  for (int round = 0; round < 24; round++) {
    int w = 16 + (int)(next() % 305), h = 16 + (int)(next() % 225);
    int quality = 10 + (int)(next() % 91);
    Rgb pic = round % 3 == 0   ? Pic_Noise(w, h, round)
              : round % 3 == 1 ? Pic_Scene(w, h, round)
                               : Pic_Stripes(w, h, round % 2 == 0);
    std::vector<uint8_t> frame = Frame_Jpeg(pic, quality);
    if (round % 4 == 3) frame = Damage(frame, next(), 1 + (int)(next() % 32));
    Jpg_SelectKernels(1);
    uint64_t plain = DecodeDigest(frame);
    Jpg_SelectKernels(0);
    EXPECT_EQ(DecodeDigest(frame), plain)
        << "round " << round << ": " << w << " x " << h << " q" << quality;
  }
}

}  // namespace
