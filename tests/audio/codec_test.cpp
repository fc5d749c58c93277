// Container parsers and decoders: RIFF chunk rules, the ADPCM decoders against sox, MPEG audio
// through the overlay against mpg123, the ID3v2 skip and the "ExSE" frame limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/audio/codec.h"
#include "player/audio/mixer.h"
#include "tests/audio/audio_fixtures.h"

namespace {

// Loads a copy of bytes into channel 0 of a mixer at `rate`; returns the channel record (flags 0 when
// the load failed).
MixChannel LoadInto(const Bytes &b, int32_t rate = 22050) {
  Mix_Create(rate);
  StreamDesc d = MemDesc(b);
  d.kind = STREAM_COPY;  // the channel keeps its own copy, so b may be a temporary
  Mix_Load(0, &g_stream_ops, &d);
  MixChannel rec = {};
  Mix_GetChannel(0, &rec);
  return rec;
}

// Plays channel 0 (loaded at unity) to its end and returns the left samples.
std::vector<int16_t> PlayLeft(uint32_t max_frames) {
  Mix_Play(0, 0, 0);
  std::vector<int16_t> out = Render(max_frames);
  std::vector<int16_t> left;
  for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
  return left;
}

Bytes PcmData(int frames) {
  Bytes d;
  for (int i = 0; i < frames; i++) PutU16(d, (uint16_t)(i * 100));
  return d;
}

TEST(WavParse, ChunkOrderRules) {
  Bytes fmt = FmtChunk(1, 1, 22050, 2, 16);
  Bytes fact = {1, 0, 0, 0};
  Bytes list = {'I', 'N', 'F', 'O'};
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, Bytes>> chunks;
    int loads;
  } cases[] = {
      {"fmt then data", {{"fmt ", fmt}, {"data", PcmData(4)}}, 1},
      {"fact between is skipped", {{"fmt ", fmt}, {"fact", fact}, {"data", PcmData(4)}}, 1},
      {"list between is refused", {{"fmt ", fmt}, {"LIST", list}, {"data", PcmData(4)}}, 0},
      {"fmt not first", {{"LIST", list}, {"fmt ", fmt}, {"data", PcmData(4)}}, 0},
      {"no data chunk", {{"fmt ", fmt}}, 0},
      {"fmt shorter than its core", {{"fmt ", Bytes(fmt.begin(), fmt.begin() + 12)}, {"data", PcmData(4)}}, 0},
      {"three channels", {{"fmt ", FmtChunk(1, 3, 22050, 6, 16)}, {"data", PcmData(4)}}, 0},
      {"24-bit PCM", {{"fmt ", FmtChunk(1, 1, 22050, 3, 24)}, {"data", PcmData(4)}}, 0},
      {"alignment not the frame size", {{"fmt ", FmtChunk(1, 1, 22050, 4, 16)}, {"data", PcmData(4)}}, 0},
      {"unknown format tag", {{"fmt ", FmtChunk(3, 1, 22050, 4, 32)}, {"data", PcmData(4)}}, 0},
  };
  for (const Case &c : cases) {
    MixChannel rec = LoadInto(MakeRiff("WAVE", c.chunks));
    EXPECT_EQ((rec.flags & CH_LOADED) != 0, c.loads != 0) << c.what;
    if (c.loads) {
      EXPECT_EQ(rec.data_len, 8u) << c.what;
      EXPECT_EQ(rec.block_frames, 2048u) << c.what;
    }
  }
  EXPECT_EQ(LoadInto(MakeRiff("AVI ", {{"fmt ", fmt}, {"data", PcmData(4)}})).flags, 0);
  Mix_Destroy();
}

TEST(WavParse, TruncatedFilesNeverLoadOrReadPastTheirEnd) {
  Bytes full = MakeWav(22050, 2, 16, {1, 2, 3, 4});
  for (size_t n = 0; n < 44; n++) {
    Bytes cut(full.begin(), full.begin() + n);
    EXPECT_EQ(LoadInto(cut).flags, 0) << n;
  }
  // A data chunk that claims more than the file holds plays what is there.
  Bytes longer = full;
  longer[40] = 0xFF;
  ASSERT_EQ(LoadInto(longer).flags, CH_LOADED);
  std::vector<int16_t> left = PlayLeft(4);
  EXPECT_EQ(left, (std::vector<int16_t>{1, 3, 0, 0}));
  Mix_Destroy();
}

// An IMA ADPCM block of 1024 bytes per channel holds 2041 frames.
TEST(WavParse, ImaBlockSizesAndBadAlignments) {
  struct Case {
    uint16_t channels, align;
    uint32_t frames;  // 0 = refused
  } cases[] = {{1, 1024, 2041}, {2, 2048, 2041}, {1, 4, 1}, {1, 1022, 0}, {1, 0, 0}, {2, 2, 0}};
  for (const Case &c : cases) {
    Bytes blocks((size_t)std::max<int>(c.align, 1) * 2, 0);
    Bytes wav = MakeRiff("WAVE", {{"fmt ", FmtChunk(0x11, c.channels, 22050, c.align, 4)}, {"data", blocks}});
    MixChannel rec = LoadInto(wav);
    EXPECT_EQ(rec.flags & CH_LOADED ? rec.block_frames : 0u, c.frames) << c.channels << "/" << c.align;
  }
  Mix_Destroy();
}

// A Microsoft ADPCM file in code, one mono block of 7 header bytes and 2 code bytes (6 frames).
Bytes MsAdpcmFile(uint8_t predictor, uint16_t coef_count, uint16_t samples_per_block = 6) {
  Bytes fmt = FmtChunk(2, 1, 22050, 9, 4);
  PutU16(fmt, (uint16_t)((coef_count + 1) * 4));
  PutU16(fmt, samples_per_block);
  PutU16(fmt, coef_count);
  for (int i = 0; i < coef_count; i++) {
    PutU16(fmt, 256);
    PutU16(fmt, 0);
  }
  Bytes block = {predictor};
  PutU16(block, 16);    // delta
  PutU16(block, 1000);  // sample1
  PutU16(block, 500);   // sample2
  block.push_back(0x12);
  block.push_back(0xF0);
  return MakeRiff("WAVE", {{"fmt ", fmt}, {"data", block}});
}

TEST(WavParse, MsAdpcmHeaderChecksAndPredictorRange) {
  // Coefficient pair (256, 0) predicts the previous sample; codes 1, 2, -1, 0 step by delta.
  ASSERT_EQ(LoadInto(MsAdpcmFile(2, 3)).flags, CH_LOADED);
  std::vector<int16_t> left = PlayLeft(7);
  // delta 16: +1*16 -> 1016, delta 16 (230*16>>8 = 14 -> 16); +2*16 -> 1048; -1*16 -> 1032; 0.
  EXPECT_EQ(left, (std::vector<int16_t>{500, 1000, 1016, 1048, 1032, 1032, 0}));
  // A block naming a predictor at or above the coefficient count is refused: the sound ends.
  ASSERT_EQ(LoadInto(MsAdpcmFile(3, 3)).flags, CH_LOADED);
  EXPECT_EQ(PlayLeft(4), std::vector<int16_t>(4, 0));
  EXPECT_EQ(Mix_ChannelFlags(0), CH_LOADED | CH_ENDED);
  // Samples per block must match the alignment; the extra size must match the table.
  EXPECT_EQ(LoadInto(MsAdpcmFile(0, 3, 8)).flags, 0);
  EXPECT_EQ(LoadInto(MsAdpcmFile(0, 0)).flags, 0);
  Mix_Destroy();
}

// ---- Against the outside tools ---------------------------------------------------------------

struct ToolTest : ::testing::Test {
  static std::string dir;
  static void SetUpTestSuite() {
    dir = ScratchDir("codec");
    // Two tones with a little noise-like mixing so the coders have something to work on.
    std::vector<int> a = Tone(22050, 440, 9000, 22050), b = Tone(22050, 1870, 4000, 22050);
    for (size_t i = 0; i < a.size(); i++) a[i] += b[i];
    WriteFile(dir + "tone.wav", MakeWav(22050, 1, 16, a));
    std::vector<int> st;
    for (size_t i = 0; i < a.size(); i++) st.insert(st.end(), {a[i], b[i]});
    WriteFile(dir + "stereo.wav", MakeWav(22050, 2, 16, st));
    WriteFile(dir + "tone44.wav", MakeWav(44100, 1, 16, Tone(44100, 300, 12000, 44100)));
  }
  static bool Tool(const std::string &cmd) { return ::Run(cmd + " >/dev/null 2>&1") == 0; }
};
std::string ToolTest::dir;

// sox's decoding of an ADPCM file against ours, sample by sample.
int MaxDiffAgainstSox(const std::string &dir, const std::string &name, size_t *compared) {
  Bytes coded = ReadFile(dir + name);
  MixChannel rec = LoadInto(coded);
  if (!(rec.flags & CH_LOADED)) return -1;
  std::vector<int16_t> ref = WavSamples(ReadFile(dir + name + ".ref.wav"));
  int nch = rec.channels;
  Mix_Play(0, 0, 0);
  std::vector<int16_t> out = Render((uint32_t)(ref.size() / nch));
  int worst = 0;
  *compared = ref.size();
  for (size_t i = 0; i < ref.size(); i++) {
    size_t frame = i / nch, side = nch == 2 ? i % 2 : 0;
    worst = std::max(worst, std::abs(out[frame * 2 + side] - ref[i]));
  }
  Mix_Destroy();
  return worst;
}

TEST_F(ToolTest, MsAdpcmMatchesSoxExactly) {
  for (const char *src : {"tone", "stereo"}) {
    std::string name = std::string(src) + "_ms.wav";
    ASSERT_TRUE(Tool("sox " + dir + src + ".wav -e ms-adpcm " + dir + name));
    ASSERT_TRUE(Tool("sox " + dir + name + " -e signed-integer -b 16 " + dir + name + ".ref.wav"));
    size_t n = 0;
    EXPECT_EQ(MaxDiffAgainstSox(dir, name, &n), 0) << src;
    EXPECT_GT(n, 20000u);
  }
}

// IMA ADPCM: our single multiplication rounds a little differently from the reference
// decoder's shift-and-add, and the difference carries within a block; it stays small.
TEST_F(ToolTest, ImaAdpcmMatchesSoxWithinRounding) {
  for (const char *src : {"tone", "stereo"}) {
    std::string name = std::string(src) + "_ima.wav";
    ASSERT_TRUE(Tool("sox " + dir + src + ".wav -e ima-adpcm " + dir + name));
    ASSERT_TRUE(Tool("sox " + dir + name + " -e signed-integer -b 16 " + dir + name + ".ref.wav"));
    size_t n = 0;
    int worst = MaxDiffAgainstSox(dir, name, &n);
    EXPECT_GE(worst, 0) << src;
    EXPECT_LE(worst, 32) << src;
    EXPECT_GT(n, 20000u);
    printf("IMA ADPCM %s: largest difference from sox %d over %zu samples\n", src, worst, n);
  }
}

// Finds the shift of `ours` against `ref` (within a frame either way) at which they agree,
// and returns how many samples agree there; shift is set to it.
size_t BestAlignment(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref, int *shift) {
  size_t best = 0;
  *shift = 0;
  for (int s = -1152; s <= 1152; s++) {
    size_t same = 0, total = 0;
    for (size_t i = 0; i < ref.size(); i++) {
      long j = (long)i + s;
      if (j < 0 || j >= (long)ours.size()) continue;
      total++;
      if (ours[j] == ref[i]) same++;
    }
    if (total > ref.size() / 2 && same > best) {
      best = same;
      *shift = s;
    }
  }
  return best;
}

std::vector<int16_t> RawSamples(const Bytes &raw) {
  std::vector<int16_t> v(raw.size() / 2);
  memcpy(v.data(), raw.data(), v.size() * 2);
  return v;
}

struct MpegTest : ToolTest {
  static std::vector<int16_t> ref22, ref44;
  static Bytes mp3_22, mp3_44;
  static void SetUpTestSuite() {
    ToolTest::SetUpTestSuite();
    Mp3_LoadOverlay();
    // No info frame (-t), so every frame in the file is audio for both decoders.
    Tool("lame -t --quiet -b 64 -m m --resample 22.05 " + dir + "tone.wav " + dir + "tone.mp3");
    Tool("lame -t --quiet -b 96 -m m --resample 44.1 " + dir + "tone44.wav " + dir + "tone44.mp3");
    ::Run("mpg123 -q --no-gapless -s " + dir + "tone.mp3 > " + dir + "tone.raw 2>/dev/null");
    ::Run("mpg123 -q --no-gapless -s " + dir + "tone44.mp3 > " + dir + "tone44.raw 2>/dev/null");
    mp3_22 = ReadFile(dir + "tone.mp3");
    mp3_44 = ReadFile(dir + "tone44.mp3");
    ref22 = RawSamples(ReadFile(dir + "tone.raw"));
    ref44 = RawSamples(ReadFile(dir + "tone44.raw"));
  }
  void SetUp() override {
    ASSERT_TRUE(Mp3_OverlayLoaded()) << "Morvasku.ovl beside the test program";
    ASSERT_GT(mp3_22.size(), 1000u);
    ASSERT_GT(ref22.size(), 20000u);
  }
  void TearDown() override { Mix_Destroy(); }
};
std::vector<int16_t> MpegTest::ref22, MpegTest::ref44;
Bytes MpegTest::mp3_22, MpegTest::mp3_44;

TEST_F(MpegTest, OverlayDecodesLikeMpg123SampleForSample) {
  MixChannel rec = LoadInto(mp3_22);
  ASSERT_EQ(rec.flags, CH_LOADED);
  EXPECT_EQ(rec.rate, 22050u);
  EXPECT_EQ(rec.channels, 1);
  EXPECT_EQ(rec.block_frames, 576u);
  EXPECT_EQ(rec.data_start, 0);
  EXPECT_NE(rec.set_gain, nullptr);  // layer III: the overlay applies the gain
  std::vector<int16_t> ours = PlayLeft((uint32_t)ref22.size() + 4000);
  EXPECT_FALSE(Mix_IsPlaying(0));
  int shift = 0;
  size_t same = BestAlignment(ours, ref22, &shift);
  EXPECT_EQ(shift, 0);
  EXPECT_EQ(same, ref22.size());
  // After the last frame the channel is silent.
  for (size_t i = ref22.size() + (size_t)shift; i < ours.size(); i++) ASSERT_EQ(ours[i], 0) << i;
}

TEST_F(MpegTest, Id3v2TagIsSkipped) {
  Bytes tagged = {'I', 'D', '3', 3, 0, 0, 0x00, 0x00, 0x02, 0x01};
  tagged.resize(267, 0);
  tagged.insert(tagged.end(), mp3_22.begin(), mp3_22.end());
  MixChannel rec = LoadInto(tagged);
  ASSERT_EQ(rec.flags, CH_LOADED);
  EXPECT_EQ(rec.data_start, 267);
  std::vector<int16_t> ours = PlayLeft(4000);
  EXPECT_TRUE(std::equal(ours.begin(), ours.end(), ref22.begin()));
}

// "ExSE" with N = 1000 over 1152-sample frames: exactly 1000 frames, then the end.
TEST_F(MpegTest, ExSeDeliversExactlyItsFrameCount) {
  ASSERT_GT(ref44.size(), 2000u);
  Bytes exse = {'E', 'x', 'S', 'E'};
  PutU32(exse, 1000);
  exse.insert(exse.end(), mp3_44.begin(), mp3_44.end());
  MixChannel rec = LoadInto(exse, 44100);
  ASSERT_EQ(rec.flags, CH_LOADED);
  EXPECT_EQ(rec.block_frames, 1152u);
  EXPECT_EQ(rec.set_gain, nullptr);
  std::vector<int16_t> ours = PlayLeft(3000);
  EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + 1000, ref44.begin()));
  EXPECT_EQ(std::vector<int16_t>(ours.begin() + 1000, ours.end()), std::vector<int16_t>(2000, 0));
  EXPECT_EQ(Mix_ChannelFlags(0), CH_LOADED | CH_ENDED);
  // A frame count of zero is refused.
  PutU32(exse, 0);
  memset(exse.data() + 4, 0, 4);
  EXPECT_EQ(LoadInto(exse, 44100).flags, 0);
}

// Looping an "ExSE" sound decodes two frames after the loop point only to prime the decoder.
TEST_F(MpegTest, ExSeLoopPrimesTheDecoder) {
  Bytes exse = {'E', 'x', 'S', 'E'};
  PutU32(exse, 3000);
  exse.insert(exse.end(), mp3_44.begin(), mp3_44.end());
  LoadInto(exse, 44100);
  Mix_Play(0, 1, 0);
  std::vector<int16_t> out = Render(6000);
  EXPECT_TRUE(Mix_IsPlaying(0));
  for (size_t i = 0; i < 3000; i++) ASSERT_EQ(out[i * 2], ref44[i]) << i;
  // The second pass starts with the third frame of the stream (the decoder carries its state
  // over the loop, so it may differ from a fresh decoding in the last bit).
  for (size_t i = 0; i < 3000; i++) ASSERT_NEAR(out[(3000 + i) * 2], ref44[2 * 1152 + i], 2) << i;
}

TEST_F(MpegTest, MpegInRiffAndTheGainOfTheOverlay) {
  Bytes rmp3 = MakeRiff("RMP3", {{"data", mp3_22}});
  MixChannel rec = LoadInto(rmp3);
  ASSERT_EQ(rec.flags, CH_LOADED);
  EXPECT_EQ(rec.data_start, 20);
  EXPECT_EQ(rec.data_len, (uint32_t)mp3_22.size());
  // Volume index -4 is half the amplitude, applied inside the overlay; the mixer stays at 256.
  Mix_SetVolume(0, -4);
  EXPECT_EQ(Mix_ChannelGain(0), 256);
  std::vector<int16_t> half = PlayLeft(8000);
  for (size_t i = 2000; i < 8000; i++) ASSERT_NEAR(half[i], ref22[i] / 2.0, 1.0) << i;
}

TEST_F(MpegTest, DamagedStreamsEndWhereTheyBreak) {
  // A cut in the middle of a frame: everything before it plays, then the channel ends.
  Bytes cut(mp3_22.begin(), mp3_22.begin() + (long)mp3_22.size() / 2 + 37);
  LoadInto(cut);
  std::vector<int16_t> ours = PlayLeft((uint32_t)ref22.size());
  EXPECT_EQ(Mix_ChannelFlags(0), CH_LOADED | CH_ENDED);
  size_t played = 0;
  while (played < ours.size() && ours[played] == ref22[played]) played++;
  EXPECT_GT(played, ref22.size() / 3);
  for (size_t i = played; i < ours.size(); i++) ASSERT_EQ(ours[i], 0) << i;
  // Garbage after a valid first header: the first bad header ends the sound.
  Bytes junk(mp3_22.begin(), mp3_22.begin() + 4);
  junk.resize(3000, 0x5A);
  LoadInto(junk);
  PlayLeft(2000);
  EXPECT_EQ(Mix_ChannelFlags(0), CH_LOADED | CH_ENDED);
}

TEST_F(MpegTest, WithoutTheOverlayMpegFailsAndPcmStillPlays) {
  Mp3_FreeOverlay();
  EXPECT_EQ(LoadInto(mp3_22).flags, 0);
  EXPECT_EQ(LoadInto(MakeRiff("RMP3", {{"data", mp3_22}})).flags, 0);
  EXPECT_EQ(LoadInto(MakeWav(22050, 1, 16, {5, 6})).flags, CH_LOADED);
  Mp3_LoadOverlay();
  EXPECT_EQ(LoadInto(mp3_22).flags, CH_LOADED);
}

}  // namespace
