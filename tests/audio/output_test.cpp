// Wave output over the capture device on the virtual clock: buffer timing, the format
// fallback, close and restart, and a whole sound timeline captured through the channels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "common/formats.h"
#include "platform/plat.h"
#include "platform/waveout.h"
#include "player/audio/codec.h"
#include "player/audio/mixer.h"
#include "player/audio/output.h"
#include "player/audio/sound.h"
#include "player/shell/shell.h"
#include "tests/audio/audio_fixtures.h"

namespace {

const uint32_t kBufferFrames = 2304;

// Moves the virtual clock to `ms` in small steps, letting the device keep up.
void RunClockTo(uint32_t ms) {
  while (Plat_Ticks() < ms) {
    Plat_AdvanceClock(std::min<uint32_t>(10, ms - Plat_Ticks()));
    WaveDev_Sync();
  }
}

// Buffers whose stretch of sound has ended by tick ms.
uint32_t BuffersDue(uint32_t ms) { return (uint32_t)((uint64_t)ms * 22050 / 1000 / kBufferFrames); }

struct CaptureTest : ::testing::Test {
  std::string dir = ScratchDir("capture");
  std::string path = dir + "out.wav";
  void SetUp() override {
    Plat_UseVirtualClock(1);
    Plat_SetClock(0);
    WaveDev_Configure("capture", path.c_str());
  }
  void TearDown() override {
    WaveOut_Close();
    Mix_Destroy();
    WaveDev_SetCapsMask(0);
    Plat_UseVirtualClock(0);
  }
  std::vector<int16_t> Captured(uint32_t *rate = nullptr) { return WavSamples(ReadFile(path), rate); }
};

TEST_F(CaptureTest, FourSilentBuffersThenTheMixerAlongTheClock) {
  Mix_Create(22050);
  ASSERT_EQ(WaveOut_Open(22050, 2), 0);
  EXPECT_EQ(WaveOut_Open(22050, 2), 1);  // a second open fails and leaves the first running
  Bytes wav = MakeWav(22050, 1, 16, std::vector<int>(22050 * 3, 700));
  StreamDesc d = MemDesc(wav);
  Mix_Load(0, &g_stream_ops, &d);
  Mix_Play(0, 0, 0);
  RunClockTo(1000);
  WaveOut_Close();
  WaveOut_Close();  // harmless when closed
  RunClockTo(2000);  // nothing plays while closed
  std::vector<int16_t> s = Captured();
  ASSERT_EQ(s.size(), (size_t)BuffersDue(1000) * kBufferFrames * 2);
  for (size_t f = 0; f < 4 * kBufferFrames; f++) ASSERT_EQ(s[f * 2], 0) << f;
  for (size_t f = 4 * kBufferFrames; f < s.size() / 2; f++) ASSERT_EQ(s[f * 2], 700) << f;
}

// The output tells when a channel's first frame is heard, and the capture agrees: for sounds
// started at several moments (between refills, and before the output has refilled at all),
// the tick given is where the sound begins in the capture, to the millisecond.
TEST_F(CaptureTest, HeardTickOfASoundIsWhereTheCaptureHasIt) {
  Mix_Create(22050);
  ASSERT_EQ(WaveOut_Open(22050, 2), 0);
  Bytes wav = MakeWav(22050, 1, 16, std::vector<int>(22050 / 10, 900));  // 100 ms
  StreamDesc d = MemDesc(wav);
  uint32_t tick = 0;
  EXPECT_EQ(Snd_HeardTick(0, &tick), 0) << "nothing plays";
  std::vector<std::pair<uint32_t, uint32_t>> heard;  // (started, heard) ticks
  for (uint32_t start : {0u, 250u, 1003u, 1500u}) {
    RunClockTo(start);
    Mix_Load(0, &g_stream_ops, &d);
    Mix_Play(0, 0, 0);
    EXPECT_EQ(Snd_HeardTick(0, &tick), 0) << "not mixed yet at " << start;
    while (!Snd_HeardTick(0, &tick) && Plat_Ticks() < start + 200) RunClockTo(Plat_Ticks() + 1);
    ASSERT_TRUE(Snd_HeardTick(0, &tick)) << "mixed within a buffer's time";
    heard.push_back({start, tick});
    RunClockTo(start + 200);  // the 100 ms sound has been mixed whole
  }
  RunClockTo(2200);
  WaveOut_Close();
  std::vector<int16_t> s = Captured();
  size_t f = 0;
  for (auto &h : heard) {
    SCOPED_TRACE("started at " + std::to_string(h.first));
    while (f < s.size() / 2 && s[f * 2] == 0) f++;
    ASSERT_LT(f, s.size() / 2);
    EXPECT_EQ(h.second, (uint32_t)(f * 1000 / 22050));
    // After the queued buffers: 313 to 418 ms after the start.
    EXPECT_GE(h.second - h.first, 3 * kBufferFrames * 1000 / 22050);
    EXPECT_LE(h.second - h.first, 4 * kBufferFrames * 1000 / 22050 + 1);
    while (f < s.size() / 2 && s[f * 2] != 0) f++;
  }
}

// The clock jumps without anyone waiting for the device: closing still plays out every buffer
// due by then, so the capture always ends at the tick of the close.
TEST_F(CaptureTest, CloseCatchesUpWithTheClock) {
  for (uint32_t jump : {1000u, 2400u}) {
    std::string file = dir + std::to_string(jump) + ".wav";
    WaveDev_Configure("capture", file.c_str());
    Plat_SetClock(0);
    ASSERT_EQ(WaveOut_Open(22050, 2), 0);
    Plat_AdvanceClock(jump);
    WaveOut_Close();
    EXPECT_EQ(WavSamples(ReadFile(file)).size(), (size_t)BuffersDue(jump) * kBufferFrames * 2) << jump;
  }
}

// Reopening appends: after a restart four fresh silent buffers come first.
TEST_F(CaptureTest, RestartQueuesSilenceFirstAndAppendsToTheCapture) {
  Mix_Create(22050);
  ASSERT_EQ(WaveOut_Open(22050, 2), 0);
  Bytes wav = MakeWav(22050, 1, 16, std::vector<int>(1000, 321));
  StreamDesc d = MemDesc(wav);
  Mix_Load(0, &g_stream_ops, &d);
  Mix_Play(0, 1, 0);
  RunClockTo(1000);
  size_t first = (size_t)BuffersDue(1000) * kBufferFrames;
  WaveOut_Restart();
  RunClockTo(2000);
  WaveOut_Close();
  std::vector<int16_t> s = Captured();
  size_t second = (size_t)BuffersDue(1000) * kBufferFrames;
  ASSERT_EQ(s.size(), (first + second) * 2);
  EXPECT_EQ(s[(first - 1) * 2], 321);
  for (size_t f = first; f < first + 4 * kBufferFrames; f++) ASSERT_EQ(s[f * 2], 0) << f;
  EXPECT_EQ(s[(first + 4 * kBufferFrames) * 2], 321);
}

TEST_F(CaptureTest, FormatFallbackToTheStereo22kDevice) {
  WaveDev_SetCapsMask(WAVEDEV_CAP_22K_STEREO);
  ASSERT_EQ(WaveOut_Open(22050, 2), 0);
  WaveOut_Close();
  ASSERT_EQ(WaveOut_Open(11025, 2), 0);  // found through the 22050 Hz stereo bit
  RunClockTo(500);
  WaveOut_Close();
  uint32_t rate = 0;
  Captured(&rate);
  EXPECT_EQ(rate, 11025u);  // opened at the rate asked for
  WaveDev_SetCapsMask(WAVEDEV_CAP_22K_MONO);
  EXPECT_EQ(WaveOut_Open(22050, 2), 1);
  EXPECT_FALSE(WaveOut_IsOpen());
}

// Goertzel amplitude of one frequency over frames [from, from + n) of the left side.
double ToneAmplitude(const std::vector<int16_t> &s, size_t from, size_t n, double hz) {
  double w = 2 * M_PI * hz / 22050, c = 2 * cos(w), s1 = 0, s2 = 0;
  for (size_t i = 0; i < n && (from + i) * 2 < s.size(); i++) {
    double s0 = s[(from + i) * 2] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return 2 * sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / n;
}

// First frame (in steps of 128) from which the tone is at half its full amplitude.
long Onset(const std::vector<int16_t> &s, double hz, double full) {
  for (size_t f = 0; f + 512 < s.size() / 2; f += 128)
    if (ToneAmplitude(s, f, 512, hz) > full / 2) return (long)f + 256;
  return -1;
}

// Music, an effect and a voice through the sound service, captured on the virtual clock:
// each is heard from the first buffer refilled after it started plus the three queued ahead,
// at the level of its setting, and the effect lasts exactly its frame count.
TEST_F(CaptureTest, SoundTimelineOfMusicEffectAndVoice) {
  std::string game = ScratchDir("timeline");
  auto tone = [&](const char *name, double hz, double amp, uint32_t frames) {
    WriteFile(dir + name + ".wav", MakeWav(22050, 1, 16, Tone(22050, hz, amp, frames)));
    std::string cmd = "lame -t --quiet -b 64 -m m --resample 22.05 " + dir + name + ".wav " + dir + name + ".mp3";
    EXPECT_EQ(::Run(cmd + " >/dev/null 2>&1"), 0);
    return ReadFile(dir + name + ".mp3");
  };
  Bytes music = tone("music", 440, 8000, 22050 * 4);
  Bytes effect = {'E', 'x', 'S', 'E'};
  PutU32(effect, 11025);
  Bytes fx = tone("effect", 1500, 6000, 22050);
  effect.insert(effect.end(), fx.begin(), fx.end());
  Bytes voice = tone("voice", 3000, 6000, 11025);
  mkdir((game + "BGM").c_str(), 0755);
  WriteFile(game + "BGM/M.MP3", music);
  WriteFile(game + "tovan.dsn", MakeBank(BANK_MAGIC_SE, {{"HIT", effect}}));
  WriteFile(game + "tovan.dvc", MakeBank(BANK_MAGIC_VOICE, {{"V1", voice}}));
  snprintf(g_module_dir, sizeof g_module_dir, "%s", game.c_str());

  Snd_Init();
  ASSERT_TRUE(Mp3_OverlayLoaded());
  Snd_SetBgmVolume(10);
  Snd_SetSeVolume(10);
  Snd_SetVoiceVolume(7);  // gain 107 / 256
  Snd_PlayBgm("M", 1);
  RunClockTo(1000);
  Snd_PlaySe("HIT", 0, 0);
  RunClockTo(2000);
  Snd_PlayVoice("V1", 0, 0);
  RunClockTo(3500);
  Snd_Term();

  std::vector<int16_t> s = Captured();
  ASSERT_EQ(s.size(), (size_t)BuffersDue(3500) * kBufferFrames * 2);
  const double T = kBufferFrames * 1000.0 / 22050;  // ms per buffer
  auto start_frame = [&](uint32_t ms) { return (long)((uint32_t)(ms / T) + 4) * (long)kBufferFrames; };
  const long delay = 1105;  // encoder and decoder delay of the MP3 streams
  long music_on = Onset(s, 440, 8000), effect_on = Onset(s, 1500, 6000), voice_on = Onset(s, 3000, 6000 * 107 / 256.0);
  printf("onsets: music %ld (start %ld), effect %ld (start %ld), voice %ld (start %ld)\n", music_on,
         start_frame(0), effect_on, start_frame(1000), voice_on, start_frame(2000));
  EXPECT_NEAR(music_on, start_frame(0) + delay, 400);
  EXPECT_NEAR(effect_on, start_frame(1000) + delay, 400);
  EXPECT_NEAR(voice_on, start_frame(2000) + delay, 400);
  // Levels where each has settled (within the coding loss and the window's leakage).
  EXPECT_NEAR(ToneAmplitude(s, 16000, 8192, 440), 8000, 8000 * 0.08);
  EXPECT_NEAR(ToneAmplitude(s, effect_on + 2000, 4096, 1500), 6000, 6000 * 0.08);
  EXPECT_NEAR(ToneAmplitude(s, voice_on + 2000, 4096, 3000), 6000 * 107 / 256.0, 6000 * 107 / 256.0 * 0.08);
  // The effect plays its 11025 frames and stops; the music goes on under it.
  long effect_end = start_frame(1000) + 11025;
  EXPECT_LT(ToneAmplitude(s, effect_end + 256, 2048, 1500), 100);
  EXPECT_GT(ToneAmplitude(s, effect_end + 256, 2048, 440), 7000);
}

// On the real clock the null device hands each buffer back once its stretch of sound has
// played, never before, and without waiting on past it: the device thread sleeps until the
// buffer is due rather than looking now and then.
struct RealClockLog {
  WaveDevHeader headers[2];
  uint32_t done_at[8];
  int done, written;
};

static void RealClockDone(WaveDev *dev, uint32_t msg, uintptr_t instance, WaveDevHeader *h,
                          uintptr_t) {
  RealClockLog *log = (RealClockLog *)instance;
  if (msg != WAVEDEV_MSG_DONE || log->done >= 8) return;
  log->done_at[log->done++] = Plat_Ticks();
  if (log->written < 8) {
    log->written++;
    WaveDev_Write(dev, h);
  }
}

TEST(WaveDevRealClock, ABufferComesBackWhenItsSoundHasPlayed) {
  Plat_UseVirtualClock(0);
  WaveDev_Configure("null", nullptr);
  static uint8_t data[2][1000 * 4];  // 1000 frames: 22.7 ms at 44.1 kHz
  static RealClockLog log;
  log = {};
  WaveDevFormat fmt = {WAVEDEV_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  // The device clock starts somewhere inside the open, which can take milliseconds (under an
  // emulator above all): t0 and t1 bracket it.
  uint32_t t0 = Plat_Ticks();
  WaveDev *dev = WaveDev_Open(0, &fmt, RealClockDone, (uintptr_t)&log);
  ASSERT_NE(dev, nullptr);
  uint32_t open_ms = Plat_Ticks() - t0;
  for (int i = 0; i < 2; i++) {
    log.headers[i].data = data[i];
    log.headers[i].length = sizeof data[i];
    ASSERT_TRUE(WaveDev_Prepare(dev, &log.headers[i]));
    log.written++;
    ASSERT_TRUE(WaveDev_Write(dev, &log.headers[i]));
  }
  for (int i = 0; i < 200 && log.done < 8; i++) Plat_Sleep(5);
  while (!WaveDev_Close(dev)) Plat_Sleep(5);
  ASSERT_EQ(log.done, 8);
  // A thread that looked only now and then, or slept too long, would be late by its period at
  // every buffer; a loaded machine's scheduler may make one or two late now and then, which
  // is allowed, and none may be later than a fifth of a second.
  int late = 0;
  for (int n = 0; n < 8; n++) {
    uint32_t due = (uint32_t)((n + 1) * 1000u * 1000u / 44100u);  // whole ms after the open
    uint32_t at = log.done_at[n] - t0;
    EXPECT_GE(at + 1, due) << n;
    if (at > due + open_ms + 15) late++;
    EXPECT_LE(at, due + open_ms + 200) << n;
  }
  EXPECT_LE(late, 2) << "buffers came back late";
  WaveDev_Configure("", nullptr);
}

}  // namespace
