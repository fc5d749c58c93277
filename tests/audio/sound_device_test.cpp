// The desktop's sound device through SDL's disk driver, which writes what SDL's audio thread
// takes into a file as a sound card would play it, and reports the device gone when a write
// fails: the file size limit of the process stands in for a device pulled out (a write past it
// fails), and lifting the limit with another file named stands in for a device plugged in.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <cmath>
#include <functional>
#include <string>

#include "platform/plat.h"
#include "platform/waveout.h"
#include "player/audio/mixer.h"
#include "player/audio/output.h"
#include "tests/audio/audio_fixtures.h"

namespace {

double NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

bool WaitFor(const std::function<bool()> &done, int ms) {
  double end = NowMs() + ms;
  while (!done()) {
    if (NowMs() > end) return false;
    Plat_Sleep(5);
  }
  return true;
}

std::vector<int16_t> RawSamples(const std::string &path) {
  Bytes b = ReadFile(path);
  std::vector<int16_t> s(b.size() / 2);
  if (!s.empty()) memcpy(s.data(), b.data(), s.size() * 2);  // an empty file has no data()
  return s;
}

// A fading tone on one channel and a steady one on another: both mixing paths and the fade's
// steps, which are where a different buffer size would show.
void StartSounds(const Bytes &a, const Bytes &b) {
  static StreamDesc da, db;
  da = MemDesc(a);
  db = MemDesc(b);
  Mix_Load(0, &g_stream_ops, &da);
  Mix_Play(0, 0, 700);
  Mix_Load(1, &g_stream_ops, &db);
  Mix_Play(1, 0, 0);
}

struct SoundDeviceTest : ::testing::Test {
  std::string dir = ScratchDir("sounddev");
  Bytes tone, steady;
  void SetUp() override {
    std::vector<int> t(22050 * 2), u(22050 * 2);
    for (size_t i = 0; i < t.size(); i++) {
      t[i] = (int)(9000 * sin(i * 0.03));
      u[i] = (int)(3000 * sin(i * 0.11));
    }
    tone = MakeWav(22050, 1, 16, t);
    steady = MakeWav(22050, 1, 16, u);
    setenv("SDL_AUDIODRIVER", "disk", 1);
  }
  void TearDown() override {
    WaveOut_Close();
    Mix_Destroy();
    Plat_UseVirtualClock(0);
    WaveDev_Configure("", nullptr);
    WaveDev_SetAheadMs(0);
  }
};

// The same sounds give the same samples on the desktop's device, a few small buffers ahead, as
// on the capture device with the handheld's four buffers of 2304 frames; only the silence of
// the open before them is shorter (two buffers of 288 frames).
TEST_F(SoundDeviceTest, TheDeviceGetsTheCapturesSamplesAfterAShortSilence) {
  std::string capture = dir + "capture.wav", disk = dir + "disk.raw";
  Plat_UseVirtualClock(1);
  Plat_SetClock(0);
  WaveDev_Configure("capture", capture.c_str());
  Mix_Create(22050);
  StartSounds(tone, steady);
  ASSERT_EQ(WaveOut_Open(22050, 2), 0);
  for (uint32_t t = 0; t < 1500; t += 10) {
    Plat_AdvanceClock(10);
    WaveDev_Sync();
  }
  WaveOut_Close();
  Mix_Destroy();
  Plat_UseVirtualClock(0);
  std::vector<int16_t> want = WavSamples(ReadFile(capture));
  ASSERT_GT(want.size(), 4u * 2304 * 2);
  want.erase(want.begin(), want.begin() + 4 * 2304 * 2);

  setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
  WaveDev_Configure("sdl", nullptr);
  uint32_t frames = 0, count = 0;
  ASSERT_TRUE(WaveDev_BufferLayout(22050, &frames, &count));
  EXPECT_EQ(frames, 288u);
  EXPECT_EQ(count, 2u);  // 26 ms ahead of the device
  // The samples are compared with the queue a loaded machine's scheduler cannot run dry (the
  // setting a system that needs more would use): only the number of buffers changes, and with
  // it the silence of the open.
  WaveDev_SetAheadMs(300);
  ASSERT_TRUE(WaveDev_BufferLayout(22050, &frames, &count));
  EXPECT_EQ(frames, 288u);
  EXPECT_GT(count, 2u);
  const size_t silence = (size_t)count * 288 * 2;
  Mix_Create(22050);
  StartSounds(tone, steady);
  ASSERT_EQ(WaveOut_Open(22050, 2), 0);
  ASSERT_TRUE(WaitFor([&] { return RawSamples(disk).size() > want.size() + silence; }, 8000));
  WaveOut_Close();
  WaveDev_SetAheadMs(0);
  std::vector<int16_t> got = RawSamples(disk);
  // The sound starts after at most the queue's silence; from its first sample on, every sample
  // is the capture's.
  // (The sound's own first samples may be zeros: they are left out on both sides.)
  size_t lead = 0;
  while (lead < got.size() && got[lead] == 0) lead++;
  size_t want_lead = 0;
  while (want_lead < want.size() && want[want_lead] == 0) want_lead++;
  EXPECT_LE(lead, silence + want_lead) << "the open's silence is longer than the queue";
  want.erase(want.begin(), want.begin() + want_lead);
  ASSERT_GE(got.size(), lead + want.size());
  got.erase(got.begin(), got.begin() + lead);
  got.resize(want.size());
  size_t first_bad = 0;
  while (first_bad < want.size() && got[first_bad] == want[first_bad]) first_bad++;
  // (A request of the device that found nothing ready would have put silence in between.)
  EXPECT_EQ(first_bad, want.size()) << "samples differ from the capture at frame " << first_bad / 2;
}

// The device goes away while sound plays: the output neither stops nor hangs (the mixer goes on
// at the pace of the clock), a device that comes back is opened again and gets the sound from
// then on, and nothing piles up meanwhile to come out in a burst: over the whole run the mixer
// has run at real-time pace, the queue's few ms ahead.
TEST_F(SoundDeviceTest, ARemovedDeviceIsOpenedAgainWhenOneComesBack) {
  std::string first = dir + "first.raw", second = dir + "second.raw";
  struct rlimit was;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
  struct rlimit small = was;
  small.rlim_cur = 40000;  // about 0.45 s of sound
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  setenv("SDL_DISKAUDIOFILE", first.c_str(), 1);
  WaveDev_Configure("sdl", nullptr);
  WaveDevStats before, st;
  WaveDev_GetStats(&before);

  std::vector<int> loud(22050 * 10, 5000);
  Bytes music = MakeWav(22050, 1, 16, loud);
  StreamDesc d = MemDesc(music);
  Mix_Create(22050);
  Mix_Load(0, &g_stream_ops, &d);
  Mix_Play(0, 1, 0);
  uint64_t mixed0 = Mix_FramesMixed();
  double t0 = NowMs();
  ASSERT_EQ(WaveOut_Open(22050, 2), 0);
  ASSERT_TRUE(WaitFor([&] { WaveDev_GetStats(&st); return st.live != 0; }, 3000)) << "opens";
  setenv("SDL_DISKAUDIOFILE", second.c_str(), 1);  // the device that will come back

  ASSERT_TRUE(WaitFor([&] { WaveDev_GetStats(&st); return st.lost > before.lost; }, 3000))
      << "the failing device is seen gone";
  EXPECT_FALSE(st.live);
  EXPECT_LE(ReadFile(first).size(), 40000u);
  uint64_t m1 = Mix_FramesMixed();
  Plat_Sleep(300);
  uint64_t away = Mix_FramesMixed() - m1;
  EXPECT_GT(away, 22050u * 150 / 1000) << "the sound goes on along the clock while away";
  EXPECT_LT(away, 22050u * 600 / 1000);

  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &was), 0);  // plugged in again
  ASSERT_TRUE(WaitFor([&] { WaveDev_GetStats(&st); return st.reopened > before.reopened; }, 3000))
      << "the device is opened again";
  EXPECT_TRUE(st.live);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(second).size() > 22050 * 4 / 2; }, 3000));
  double elapsed = NowMs() - t0;
  uint64_t mixed = Mix_FramesMixed() - mixed0;
  WaveOut_Close();
  // Real time plus what is queued ahead, give or take a device period and the scheduler.
  double ahead = (2 * 288 + 1024) * 1000.0 / 22050;
  EXPECT_LT(mixed * 1000.0 / 22050, elapsed + ahead + 150) << "no burst";
  EXPECT_GT(mixed * 1000.0 / 22050, elapsed - 300) << "no stall";
  std::vector<int16_t> s = RawSamples(second);
  size_t loud_from = 0;
  while (loud_from < s.size() && s[loud_from] == 0) loud_from++;
  ASSERT_LT(loud_from, s.size()) << "the music plays on the device that came back";
  EXPECT_EQ(s[loud_from], 5000);
}

}  // namespace
