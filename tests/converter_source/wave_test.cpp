// Sound records and the wave converter on hand-made ".WPN" payloads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "converter/source/wave.h"
#include "platform/plat.h"
#include "tests/converter_source/handmade.h"

namespace {

// Checks Wpn_ToWave and Wave_Convert on byte vectors built in memory, so that the expected samples
// can be worked out by hand. HandWpn puts a format record and samples behind a 36-byte header, and
// Convert runs the conversion and hands back the 16-bit output. The fixture routes message boxes
// through CaptureBox into g_boxes, where the refusal test looks up which error was shown. The
// tests share g_boxes, so it has to be cleared before messages are counted.
std::vector<std::string> g_boxes;
// Returning PLAT_IDOK answers the box as if OK had been pressed, so a refusal carries on without a
// user.
int CaptureBox(const char *text, const char *, int) {
  g_boxes.push_back(text);
  return PLAT_IDOK;
}

// A ".WPN" payload: header, format record (16 bytes, then for ADPCM the extra length and the
// extra bytes), samples. fmt_len is the format-chunk length the header gives (-1: 18 + X).
std::vector<uint8_t> HandWpn(int tag, int channels, uint32_t rate, int align, int bits,
                             const std::vector<uint8_t> &extra, const std::vector<uint8_t> &data,
                             int fmt_len = -1) {
  // Header offsets count from the start of the payload: 16 and 20 give the place and length of the
  // format record, 28 and 32 those of the samples. The sample offset depends on the extra bytes,
  // so it is written only after they are added; without extra bytes it is 36 + 18 = 54.
  std::vector<uint8_t> w(36, 0);
  memcpy(&w[12], "fmt ", 4);
  memcpy(&w[24], "data", 4);
  PutLe32(w, 16, 36);
  // fmt_len changes only the length that the header states. The record itself still gets its 18 +
  // X bytes, so passing 16 makes the two disagree.
  PutLe32(w, 20, fmt_len >= 0 ? (uint32_t)fmt_len : 18 + (uint32_t)extra.size());
  AddLe16(w, (uint32_t)tag);
  AddLe16(w, (uint32_t)channels);
  AddLe32(w, rate);
  AddLe32(w, rate * (uint32_t)align);
  AddLe16(w, (uint32_t)align);
  AddLe16(w, (uint32_t)bits);
  AddLe16(w, (uint32_t)extra.size());
  w.insert(w.end(), extra.begin(), extra.end());
  PutLe32(w, 28, (uint32_t)w.size());
  PutLe32(w, 32, (uint32_t)data.size());
  w.insert(w.end(), data.begin(), data.end());
  return w;
}

// Negative samples are stored in two's complement: -3 becomes the bytes FD FF.
std::vector<uint8_t> Pcm16(const std::vector<int> &samples) {
  std::vector<uint8_t> d;
  for (int s : samples) AddLe16(d, (uint32_t)s);
  return d;
}

// Runs Wpn_ToWave; returns the output samples, or empty with *ok false.
std::vector<int16_t> Convert(const std::vector<uint8_t> &wpn, bool *ok, uint32_t *out_len = nullptr) {
  WaveJob job = {};
  // The conversion frees its input, so it gets a malloc copy and never the vector's own storage.
  job.input = (uint8_t *)malloc(wpn.size());
  memcpy(job.input, wpn.data(), wpn.size());
  job.input_len = (uint32_t)wpn.size();
  *ok = Wpn_ToWave(&job) != 0;
  // Tested before *ok is looked at, so the rule covers refused payloads as well as converted ones.
  EXPECT_EQ(job.input, nullptr) << "the payload and the rebuilt wave are freed";
  std::vector<int16_t> out;
  if (*ok) {
    EXPECT_EQ(job.out_len % 4, 0u);
    for (uint32_t i = 0; i + 1 < job.out_len; i += 2)
      out.push_back((int16_t)(job.out_pcm[i] | job.out_pcm[i + 1] << 8));
  }
  if (out_len) *out_len = job.out_len;
  free(job.out_pcm);
  return out;
}

class WaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    Plat_SetMessageHook(CaptureBox);
  }
  void TearDown() override { Plat_SetMessageHook(nullptr); }
};

// Values stay within -30000 to 29999 and so fit 16 bits. At scale 117 the last of 513 samples
// reaches 512 * 117 = 59904 and the ramp does not wrap; at scale 321 it wraps within 500 samples.
std::vector<int> Ramp(int n, int scale) {
  std::vector<int> v;
  for (int i = 0; i < n; i++) v.push_back((i * scale) % 60000 - 30000);
  return v;
}

TEST_F(WaveTest, At22050SamplesPassThroughWithTrailingZeros) {
  // 512 samples give 1024 + 16 = 1040 bytes, or 520 samples. 513 give 1026 + 16 = 1042, raised to
  // 1044, or 522 samples.
  for (int n : {512, 513}) {  // 16 bytes and the rounding to 4: 8 or 9 zero samples
    std::vector<int> in = Ramp(n, 117);
    bool ok = false;
    std::vector<int16_t> out = Convert(HandWpn(1, 1, 22050, 2, 16, {}, Pcm16(in)), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(out.size(), (size_t)n + (n % 2 ? 9 : 8));
    for (int i = 0; i < n; i++) ASSERT_EQ(out[i], in[i]) << i;
    for (size_t i = n; i < out.size(); i++) EXPECT_EQ(out[i], 0);
  }
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(WaveTest, ResamplingAndMixing) {
  // Truncation shows on negative pairs: -3 and -4 average to -3.5 and give -3, where rounding down
  // would give -4. 8-bit samples are centred on 128 and scaled by 256, so 255 becomes 127 * 256 =
  // 32512 and 0 becomes -32768; the pair 129, 127 becomes 256 and -256, which cancel to 0.
  struct {
    const char *what;
    int channels;
    uint32_t rate;
    int bits;
    std::vector<uint8_t> data;
    std::vector<int> expect;  // leading output samples
  } cases[] = {
      {"44100: averages truncated toward zero", 1, 44100, 16, Pcm16({3, 4, -3, -4, 7, 7, -1, 0}),
       {3, -3, 7, 0}},
      {"11025: every sample twice", 1, 11025, 16, Pcm16({5, -9, 100}), {5, 5, -9, -9, 100, 100}},
      {"16-bit stereo: mean truncated toward zero", 2, 22050, 16, Pcm16({3, 4, -3, -4, 32767, 32767}),
       {3, -3, 32767}},
      {"8-bit stereo extremes", 2, 22050, 8, {255, 255, 0, 0, 128, 128, 129, 127}, {32512, -32768, 0, 0}},
      {"8-bit mono", 1, 22050, 8, {255, 0, 128}, {32512, -32768, 0}},
      {"three channels read one sample a frame", 3, 22050, 16, Pcm16({1, 2, 3, 4, 5, 6}), {1, 2}},
  };
  for (auto &c : cases) {
    // Pad to 1024 bytes with silence so that the data is not repeated.
    std::vector<uint8_t> data = c.data;
    // Silence is 128 for unsigned 8-bit samples and 0 for 16-bit ones. 1200 bytes also divide into
    // whole frames of 1, 2, 4 or 6 bytes, which covers every layout in the table.
    data.resize(1200, c.bits == 8 ? 128 : 0);
    bool ok = false;
    std::vector<int16_t> out = Convert(HandWpn(1, c.channels, c.rate, 2, c.bits, {}, data), &ok);
    ASSERT_TRUE(ok) << c.what;
    ASSERT_GE(out.size(), c.expect.size()) << c.what;
    for (size_t i = 0; i < c.expect.size(); i++) EXPECT_EQ(out[i], c.expect[i]) << c.what << " [" << i << "]";
  }
}

TEST_F(WaveTest, OutputLengths) {
  bool ok = false;
  uint32_t len = 0;
  // 32000 Hz, 1000 frames: trunc(2000 * 22050 / 32000) + 16 = 1394, raised to 1396.
  std::vector<int16_t> out = Convert(HandWpn(1, 1, 32000, 2, 16, {}, Pcm16(std::vector<int>(1000, 1000))), &ok, &len);
  ASSERT_TRUE(ok);
  EXPECT_EQ(len, 1396u);
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[688], 1000);  // 1000 frames make 689 samples of the constant
  EXPECT_EQ(out[690], 0);
  // Exactly 1024 bytes are not repeated.
  Convert(HandWpn(1, 1, 22050, 2, 16, {}, Pcm16(std::vector<int>(512, 1))), &ok, &len);
  EXPECT_EQ(len, 1040u);
}

TEST_F(WaveTest, ShortDataIsRepeatedTenThousandTimes) {
  std::vector<int> in = Ramp(500, 321);  // 1000 bytes
  bool ok = false;
  uint32_t len = 0;
  std::vector<int16_t> out = Convert(HandWpn(1, 1, 22050, 2, 16, {}, Pcm16(in)), &ok, &len);
  ASSERT_TRUE(ok);
  EXPECT_EQ(len, 10000000u + 16u);
  // The stride is one short of ten repeats of the 500-sample pattern, so each check lands one
  // position earlier in it, and the 1001 checks reach every position without comparing all five
  // million samples.
  for (size_t i = 0; i < 5000000; i += 4999) ASSERT_EQ(out[i], in[i % 500]) << i;
  EXPECT_EQ(out[4999999], in[499]);
  EXPECT_EQ(out[5000000], 0);
}

// Microsoft ADPCM extra bytes: samples per block, coefficient count and pairs.
std::vector<uint8_t> MsExtra(int spb, int count) {
  // The first seven pairs are the standard Microsoft ADPCM set. The eighth is there for the test
  // that expects a count of eight to be refused.
  static const int kCoef[8][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}, {1, 1}};
  std::vector<uint8_t> e;
  AddLe16(e, (uint32_t)spb);
  AddLe16(e, (uint32_t)count);
  for (int i = 0; i < count; i++) {
    AddLe16(e, (uint32_t)kCoef[i][0]);
    AddLe16(e, (uint32_t)kCoef[i][1]);
  }
  return e;
}

// One mono Microsoft ADPCM block: header (predictor, delta, sample 1, sample 2) and codes.
std::vector<uint8_t> MsBlock(int pred, int delta, int s1, int s2, const std::vector<uint8_t> &codes) {
  // The header takes 7 bytes and carries two samples, the newer one (s1) first, though s2 is
  // played first. Each code byte adds two samples, high nibble first, so two code bytes make a
  // 9-byte block of 2 + 4 = 6 samples.
  std::vector<uint8_t> b = {(uint8_t)pred};
  AddLe16(b, (uint32_t)delta);
  AddLe16(b, (uint32_t)s1);
  AddLe16(b, (uint32_t)s2);
  b.insert(b.end(), codes.begin(), codes.end());
  return b;
}

TEST_F(WaveTest, MsAdpcmBlockByHand) {
  // Predictor 0 (256, 0): prediction = s1. Codes 1 then 0xF (-1), delta 16 stays 16 (230/256
  // shrinks it, the floor keeps it), code 7 (delta 16 -> 16 * 614 / 256 = 38).
  std::vector<uint8_t> block = MsBlock(0, 16, 100, 50, {0x1F, 0x70});
  std::vector<uint8_t> data;
  for (int r = 0; r < 200; r++) data.insert(data.end(), block.begin(), block.end());  // 1800 bytes
  bool ok = false;
  std::vector<int16_t> out = Convert(HandWpn(2, 1, 22050, 9, 4, MsExtra(6, 7), data), &ok);
  ASSERT_TRUE(ok);
  // After the header samples 50 and 100 come 100 + 16 = 116, 116 - 16 = 100 and 100 + 7 * 16 =
  // 212; the last code is 0 and repeats 212.
  std::vector<int> expect = {50, 100, 116, 100, 212, 212};
  for (size_t i = 0; i < expect.size(); i++) EXPECT_EQ(out[i], expect[i]) << i;
  EXPECT_EQ(out[6], 50) << "the next block starts afresh";
}

TEST_F(WaveTest, ImaStepIndexAbove88StartsAtZero) {
  // A = 8, mono: 9 samples a block; header sample 0 and step index 200; codes all 1: each adds
  // (7 * 3) >> 3 = 2 with the index held at 0. An index taken as 88 would add thousands.
  std::vector<uint8_t> block = {0, 0, 200, 0, 0x11, 0x11, 0x11, 0x11};
  std::vector<uint8_t> data;
  for (int r = 0; r < 130; r++) data.insert(data.end(), block.begin(), block.end());
  bool ok = false;
  std::vector<int16_t> out = Convert(HandWpn(0x11, 1, 22050, 8, 4, {9, 0}, data), &ok);
  ASSERT_TRUE(ok);
  // Code 1 lowers the step index by one, which is clamped at 0, so the step stays 7 and the eight
  // codes climb evenly to 16.
  for (int i = 0; i < 9; i++) EXPECT_EQ(out[i], 2 * i) << i;
}

TEST_F(WaveTest, RefusalsAndTheirMessages) {
  const std::string kFmt = "wavecnv : Cannot found fmt tag", kData = "wavecnv : Cannot found data tag";
  std::vector<uint8_t> pcm = Pcm16(std::vector<int>(600, 5));
  std::vector<uint8_t> ms = MsBlock(0, 16, 1, 2, {0, 0});  // one block, A = 9
  std::vector<uint8_t> ms_pred7 = MsBlock(7, 16, 1, 2, {0, 0});
  // Limits behind the block cases: an alignment of 9 holds at most 6 samples, so 7 is too many;
  // seven coefficient pairs allow predictors 0 to 6; two IMA channels need 8 header bytes, more
  // than the alignment of 6.
  struct {
    const char *what;
    std::vector<uint8_t> wpn;
    std::string message;
  } cases[] = {
      {"unknown format tag", HandWpn(3, 1, 22050, 4, 32, {}, pcm), kFmt},
      {"format chunk length that misses the data chunk", HandWpn(1, 1, 22050, 2, 16, {}, pcm, 16), kData},
      {"format tag that misses the fmt chunk", [&] {
         std::vector<uint8_t> w = HandWpn(1, 1, 22050, 2, 16, {}, pcm);
         memcpy(&w[12], "fmtx", 4);
         return w;
       }(), kFmt},
      {"no channels", HandWpn(1, 0, 22050, 2, 16, {}, pcm), kFmt},
      {"rate 0", HandWpn(1, 1, 0, 2, 16, {}, pcm), kFmt},
      {"eight coefficient pairs", HandWpn(2, 1, 22050, 9, 4, MsExtra(6, 8), ms), kFmt},
      {"predictor index at the coefficient count", HandWpn(2, 1, 22050, 9, 4, MsExtra(6, 7), ms_pred7), kFmt},
      {"samples per block beyond the alignment", HandWpn(2, 1, 22050, 9, 4, MsExtra(7, 7), ms), kFmt},
      {"IMA alignment below the channel headers", HandWpn(0x11, 2, 22050, 6, 4, {1, 0}, pcm), kFmt},
      {"format record beyond the payload", [&] {
         std::vector<uint8_t> w = HandWpn(1, 1, 22050, 2, 16, {}, pcm);
         // Leaves 8 bytes for a format record that needs at least 16.
         PutLe32(w, 16, (uint32_t)w.size() - 8);
         return w;
       }(), kFmt},
      {"sample data beyond the payload", [&] {
         std::vector<uint8_t> w = HandWpn(1, 1, 22050, 2, 16, {}, pcm);
         // The length equals the whole payload, but the samples start at byte 54, so they would
         // run past the end.
         PutLe32(w, 32, (uint32_t)w.size());
         return w;
       }(), kData},
      {"payload shorter than its header", std::vector<uint8_t>(20, 0), kFmt},
  };
  for (auto &c : cases) {
    g_boxes.clear();
    bool ok = true;
    Convert(c.wpn, &ok);
    EXPECT_FALSE(ok) << c.what;
    ASSERT_EQ(g_boxes.size(), 1u) << c.what;
    EXPECT_EQ(g_boxes[0], c.message) << c.what;
  }
  // A block that is not a RIFF wave: refused without a message.
  g_boxes.clear();
  // This buffer is on the stack, so the case relies on Wave_Convert not freeing an input it
  // refuses here.
  uint8_t junk[64] = {'R', 'I', 'F', 'X'};
  WaveJob job = {};
  job.input = junk;
  job.input_len = sizeof junk;
  EXPECT_EQ(Wave_Convert(&job), 0);
  EXPECT_TRUE(g_boxes.empty());
}

}  // namespace
