// Mixer: exact output of the conversion routines, mixing, gains, fades, loops and ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "player/audio/mixer.h"
#include "tests/audio/audio_fixtures.h"

namespace {

struct MixerTest : ::testing::Test {
  void SetUp() override { Mix_Create(22050); }
  void TearDown() override { Mix_Destroy(); }
  // Loads a WAV image into a channel and plays it.
  void Start(int ch, const Bytes &wav, int loop = 0, int fade_ms = 0) {
    StreamDesc d = MemDesc(wav);
    Mix_Load(ch, &g_stream_ops, &d);
    ASSERT_TRUE(Mix_ChannelFlags(ch) & CH_LOADED);
    Mix_Play(ch, loop, fade_ms);
  }
};

std::vector<int> Ramp(int n, int start, int stride) {
  std::vector<int> v(n);
  for (int i = 0; i < n; i++) v[i] = start + i * stride;
  return v;
}

TEST_F(MixerTest, UnityCopyReproducesSamplesAndSilenceFollows) {
  std::vector<int> st = {100, -200, 32767, -32768, 5, 6};
  Bytes stereo = MakeWav(22050, 2, 16, st);
  Start(3, stereo);
  std::vector<int16_t> out = Render(5);
  std::vector<int16_t> want = {100, -200, 32767, -32768, 5, 6, 0, 0, 0, 0};
  EXPECT_EQ(out, want);
  // It ended mid-buffer: silence after the last sample, ended, not playing.
  EXPECT_EQ(Mix_ChannelFlags(3), CH_LOADED | CH_ENDED);
}

TEST_F(MixerTest, EightBitExtremesAndMidpoint) {
  Bytes mono8 = MakeWav(22050, 1, 8, {0, 255, 128});
  Start(0, mono8);
  std::vector<int16_t> out = Render(3);
  std::vector<int16_t> want = {-32768, -32768, 32512, 32512, 0, 0};
  EXPECT_EQ(out, want);
}

TEST_F(MixerTest, TwoFullScaleChannelsClipInsteadOfWrapping) {
  Bytes hi = MakeWav(22050, 1, 16, {32767, 32767, -32768});
  Bytes lo = MakeWav(22050, 1, 16, {32767, -32768, -32768});
  Start(1, hi);
  Start(9, lo);
  std::vector<int16_t> out = Render(4);
  std::vector<int16_t> want = {32767, 32767, -1, -1, -32768, -32768, 0, 0};
  EXPECT_EQ(out, want);
}

TEST_F(MixerTest, DecimationAveragesPairs) {
  Bytes wav = MakeWav(44100, 1, 16, {100, 300, -1000, -3000, 7, 8, 32767, 32767});
  Start(0, wav);
  std::vector<int16_t> out = Render(5);
  std::vector<int16_t> want = {200, 200, -2000, -2000, 7, 7, 32767, 32767, 0, 0};
  EXPECT_EQ(out, want);
}

// 11025 Hz doubles every sample, also when the output is asked for in odd-sized pieces that
// end between a sample and its repeat.
TEST_F(MixerTest, InterpolationFrom11025RepeatsEverySampleAcrossCallBoundaries) {
  std::vector<int> src = Ramp(9, 1000, 1000);
  Bytes wav = MakeWav(11025, 1, 16, src);
  Start(0, wav);
  std::vector<int16_t> got;
  for (uint32_t n : {1u, 3u, 2u, 5u, 7u}) {
    std::vector<int16_t> part = Render(n);
    for (size_t i = 0; i < part.size(); i += 2) got.push_back(part[i]);
  }
  std::vector<int16_t> want;
  for (int s : src) want.insert(want.end(), {(int16_t)s, (int16_t)s});
  got.resize(want.size());
  EXPECT_EQ(got, want);
}

// 8000 Hz (step 705): one blended sample, then one or two held ones per source sample.
TEST_F(MixerTest, InterpolationFrom8000BlendsThenHolds) {
  Bytes wav = MakeWav(8000, 1, 16, {1000, 2000, 3000, 4000, 5000});
  Start(0, wav);
  std::vector<int16_t> out = Render(14);
  std::vector<int16_t> left;
  for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
  // phase 0: s0; hold (449->193). s1 blended 193/63; hold twice (642->386->130).
  // s2 blended 130/126; hold twice (579->323->67). s3 blended 67/189; hold twice (516->260->4).
  // s4 blended 4/252; one hold (453->197), then the data ends.
  std::vector<int16_t> want = {1000, 1000,
                               (int16_t)((1000 * 193 + 2000 * 63) >> 8), 2000, 2000,
                               (int16_t)((2000 * 130 + 3000 * 126) >> 8), 3000, 3000,
                               (int16_t)((3000 * 67 + 4000 * 189) >> 8), 4000, 4000,
                               (int16_t)((4000 * 4 + 5000 * 252) >> 8), 5000, 0};
  EXPECT_EQ(left, want);
}

TEST_F(MixerTest, VolumeIndexGainsAndClamping) {
  struct Case {
    int32_t index, gain;
  } cases[] = {{-40, 16}, {-16, 16}, {-15, 19}, {-1, 215}, {0, 256}, {1, 304}, {7, 861}, {8, 1024}, {20, 1024}};
  Bytes wav = MakeWav(22050, 1, 16, {1000});
  for (const Case &c : cases) {
    Mix_SetVolume(5, c.index);
    Start(5, wav);
    EXPECT_EQ(Mix_ChannelGain(5), c.gain) << c.index;
    std::vector<int16_t> out = Render(1);
    EXPECT_EQ(out[0], (int16_t)((1000 * c.gain) >> 8)) << c.index;
  }
  // The index stays recorded for the channel and applies to the next sound loaded there.
  Mix_SetVolume(6, -8);
  Start(6, wav);
  EXPECT_EQ(Mix_ChannelGain(6), 64);
}

std::vector<int> Constant(int n, int v) { return std::vector<int>(n, v); }

// 500 ms at 22050 Hz is 11025 frames, taken in steps of 144 frames whose gain is the gain at
// the step's end: the last audible step ends at 76 * 144 = 10944.
TEST_F(MixerTest, FadeOutOf500msFallsLinearlyAndEndsOnTime) {
  Bytes wav = MakeWav(22050, 1, 16, Constant(30000, 10000));
  Start(0, wav);
  Mix_Stop(0, 500);
  MixChannel rec;
  ASSERT_TRUE(Mix_GetChannel(0, &rec));
  EXPECT_EQ(rec.fade_len, 11025u);
  std::vector<int16_t> out = Render(12000);
  EXPECT_EQ(out[0], (10000 * (256 - 144 * 256 / 11025)) >> 8);
  int prev = 32767;
  for (int k = 0; k < 76; k++) {
    int v = out[(size_t)k * 144 * 2];
    int gain = 256 - (int)((uint32_t)(k + 1) * 144 * 256 / 11025);
    EXPECT_EQ(v, (10000 * gain) >> 8) << k;
    EXPECT_LE(v, prev);
    prev = v;
  }
  EXPECT_NE(out[10943 * 2], 0);
  for (size_t f = 10944; f < 12000; f++) ASSERT_EQ(out[f * 2], 0) << f;
  EXPECT_FALSE(Mix_IsPlaying(0));
}

TEST_F(MixerTest, StopWithoutFadeSilencesAtOnce) {
  Bytes wav = MakeWav(22050, 1, 16, Constant(100, 5000));
  Start(2, wav);
  Mix_Stop(2, 0);
  EXPECT_FALSE(Mix_IsPlaying(2));
  std::vector<int16_t> out = Render(10);
  EXPECT_EQ(out, std::vector<int16_t>(20, 0));
}

TEST_F(MixerTest, FadeInDuringFadeOutIsIgnoredAndFadeOutReplacesFadeIn) {
  Bytes wav = MakeWav(22050, 1, 16, Constant(40000, 10000));
  // Fade-out running; a later fade-in request on the playing channel changes nothing.
  Start(0, wav);
  Mix_Stop(0, 500);
  Render(144);
  Mix_Play(0, 0, 500);
  MixChannel rec;
  ASSERT_TRUE(Mix_GetChannel(0, &rec));
  EXPECT_EQ(rec.fade_out, 1);
  EXPECT_EQ(rec.fade_pos, 144u);
  Render(11025);
  EXPECT_FALSE(Mix_IsPlaying(0));

  // Fade-in running; a fade-out replaces it and starts from the full gain.
  Start(1, wav, 0, 1000);
  std::vector<int16_t> in = Render(144);
  EXPECT_EQ(in[0], (10000 * (int)(144u * 256 / 22050)) >> 8);
  Mix_Stop(1, 500);
  std::vector<int16_t> out = Render(144);
  EXPECT_EQ(out[0], (10000 * (256 - 144 * 256 / 11025)) >> 8);
}

TEST_F(MixerTest, LoopContinuesSeamlesslyFromDataStart) {
  std::vector<int> src = Ramp(7, -3000, 1000);
  Bytes wav = MakeWav(22050, 1, 16, src);
  Start(4, wav, 1);
  std::vector<int16_t> out = Render(7 * 300);
  for (size_t f = 0; f < 7 * 300; f++) ASSERT_EQ(out[f * 2], src[f % 7]) << f;
  EXPECT_TRUE(Mix_IsPlaying(4));
}

TEST_F(MixerTest, ManyChannelsMixThroughTheAccumulatorInChunks) {
  // Three channels, 5000 frames: more than one 2048-frame chunk; sum of three constants.
  Bytes a = MakeWav(22050, 1, 16, Constant(5000, 1000));
  Bytes b = MakeWav(44100, 2, 16, Constant(40000, -300));  // 20000 frames
  Bytes c = MakeWav(11025, 1, 8, Constant(2500, 129));  // (129 - 128) * 256 = 256
  Start(0, a);
  Start(7, b);
  Start(15, c);
  std::vector<int16_t> out = Render(5001);
  for (size_t f = 0; f < 5000; f++) ASSERT_EQ(out[f * 2], 1000 - 300 + 256) << f;
  EXPECT_EQ(out[5000 * 2], -300);  // only the 44100 Hz sound lasts longer
}

TEST_F(MixerTest, NoPlayingChannelOrNoMixerGivesSilence) {
  EXPECT_EQ(Render(300), std::vector<int16_t>(600, 0));
  Mix_Destroy();
  EXPECT_EQ(Render(300), std::vector<int16_t>(600, 0));
  Mix_Create(7999);  // out of range: no mixer, operations do nothing
  Bytes wav = MakeWav(22050, 1, 16, {1});
  StreamDesc d = MemDesc(wav);
  Mix_Load(0, &g_stream_ops, &d);
  EXPECT_EQ(Mix_ChannelFlags(0), 0);
  EXPECT_FALSE(Mix_IsPlaying(0));
}

TEST_F(MixerTest, LoadRefusesRatesOutsideRangeAndBadChannelNumbers) {
  for (uint32_t rate : {7999u, 48001u}) {
    Bytes wav = MakeWav(rate, 1, 16, {1, 2, 3});
    StreamDesc d = MemDesc(wav);
    Mix_Load(0, &g_stream_ops, &d);
    EXPECT_EQ(Mix_ChannelFlags(0), 0) << rate;
  }
  Bytes ok = MakeWav(48000, 1, 16, {1, 2, 3});
  StreamDesc d = MemDesc(ok);
  Mix_Load(0, &g_stream_ops, &d);
  EXPECT_EQ(Mix_ChannelFlags(0), CH_LOADED);
  Mix_Load(16, &g_stream_ops, &d);
  Mix_Load(-1, &g_stream_ops, &d);
  Mix_Play(16, 0, 0);
  EXPECT_FALSE(Mix_IsPlaying(16));
  StreamOps no_seek = g_stream_ops;
  no_seek.seek = nullptr;
  Mix_Load(0, &no_seek, &d);
  EXPECT_EQ(Mix_ChannelFlags(0), 0);
}

// Channel operations from one thread while another mixes: under the sanitizers a missing
// lock shows as a use after free or a race on the channel's buffer.
TEST_F(MixerTest, ChannelOperationsWhileMixingOnAnotherThread) {
  Bytes wav = MakeWav(22050, 2, 16, Constant(8000, 1234));
  std::atomic<int> stop{0};
  std::thread filler([&] {
    std::vector<int16_t> buf(2304 * 2);
    while (!stop) Mix_Fill(buf.data(), 2304);
  });
  for (int i = 0; i < 300; i++) {
    StreamDesc d = MemDesc(wav);
    Mix_Load(i % 16, &g_stream_ops, &d);
    Mix_Play(i % 16, i & 1, i % 3 ? 0 : 20);
    if (i % 5 == 0) Mix_Stop((i + 3) % 16, 10);
    if (i % 7 == 0) Mix_Unload((i + 5) % 16);
    Mix_SetVolume(i % 16, i % 25 - 16);
  }
  stop = 1;
  filler.join();
  SUCCEED();
}

}  // namespace
