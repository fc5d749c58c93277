// The encoder library on its own, called through its MPGE_ entry points as any user would:
// calls out of order and settings it cannot take are refused, a stereo 44100 Hz source is
// mixed down and resampled, and the frame count follows the frames delivered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "encoder/mpge.h"
#include "platform/plat.h"
#include "tests/converter_output/output_support.h"

using namespace out_test;

namespace {

// Loads the encoder library, looks up its entry points by name, and drives them through the tests
// below. The library handle is declared first because members are initialised in order and every
// lookup needs it. Sound flows from g_pcm through the Input callback into the encoder, and the
// encoded bytes come back through Output into g_out. The calls run in a fixed order: initialise,
// set, detect, then frames or a whole track, then end.
struct Library {
  void *lib = Plat_LoadLibrary("GOGO.DLL");
  MpgeInitializeWorkFn init = (MpgeInitializeWorkFn)Plat_GetProc(lib, "MPGE_initializeWork");
  MpgeSetConfigureFn set = (MpgeSetConfigureFn)Plat_GetProc(lib, "MPGE_setConfigure");
  MpgeGetConfigureFn get = (MpgeGetConfigureFn)Plat_GetProc(lib, "MPGE_getConfigure");
  MpgeDetectConfigureFn detect = (MpgeDetectConfigureFn)Plat_GetProc(lib, "MPGE_detectConfigure");
  MpgeProcessFrameFn frame = (MpgeProcessFrameFn)Plat_GetProc(lib, "MPGE_processFrame");
  MpgeCloseCoderFn close = (MpgeCloseCoderFn)Plat_GetProc(lib, "MPGE_closeCoder");
  MpgeEndCoderFn end = (MpgeEndCoderFn)Plat_GetProc(lib, "MPGE_endCoder");
  MpgeGetUnitStatesFn units = (MpgeGetUnitStatesFn)Plat_GetProc(lib, "MPGE_getUnitStates");
  MpgeProcessTrackFn track = (MpgeProcessTrackFn)Plat_GetProc(lib, "MPGE_processTrack");
  ~Library() { Plat_FreeLibrary(lib); }
};

// Input of the test encodings: a PCM block handed out in the sizes asked for.
std::vector<int16_t> g_pcm;
// Position in g_pcm counted in 16-bit values, not bytes; a stereo pair advances it by two.
size_t g_pos;
std::vector<uint8_t> g_out;

// Returns 1 only when nothing is left. A short last block is filled up with zeros and still
// returns 0: with 1000 bytes left and 1152 asked for, 1000 are copied, 152 are zeroed and g_pos
// moves on by 500.
int Input(void *buf, uint32_t len) {
  size_t left = (g_pcm.size() - g_pos) * 2;
  if (left == 0) return 1;
  size_t n = len < left ? len : left;
  memcpy(buf, (const uint8_t *)g_pcm.data() + g_pos * 2, n);
  memset((uint8_t *)buf + n, 0, len - n);
  g_pos += n / 2;
  return 0;
}

// A null buffer is accepted and adds nothing.
int Output(void *buf, uint32_t len) {
  if (buf) g_out.insert(g_out.end(), (uint8_t *)buf, (uint8_t *)buf + len);
  return 0;
}

TEST(Encoder, RefusesCallsOutOfOrderAndSettingsItCannotTake) {
  Library l;
  ASSERT_NE(l.track, nullptr);
  ASSERT_EQ(l.init(), (uint32_t)MPGE_OK);
  MpgeSource src = {Input, 0, 16, 22050, 1};
  struct Case {
    const char *what;
    uint32_t id, value;
    const void *extra;
    uint32_t want;
  } cases[] = {
      {"unknown setting", 99, 0, nullptr, MPGE_ERR_SETTING},
      {"input without description", MPGE_SET_INPUT, MPGE_IO_CALLBACK, nullptr, MPGE_ERR_SETTING},
      {"input from a file", MPGE_SET_INPUT, 1, &src, MPGE_ERR_SETTING},
      {"info frame", MPGE_SET_INFO_TAG, 1, nullptr, MPGE_ERR_SETTING},
      {"ID3 tag", MPGE_SET_ID3, 1, nullptr, MPGE_ERR_SETTING},
      {"odd output rate", MPGE_SET_OUT_RATE, 22000, nullptr, MPGE_ERR_SETTING},
      {"emphasis 2", MPGE_SET_EMPHASIS, 2, nullptr, MPGE_ERR_SETTING},
      {"copyright bit", MPGE_SET_COPYRIGHT, 1, nullptr, MPGE_OK},
  };
  // These run before a successful detect, because after one a setting is refused with
  // MPGE_ERR_STATE instead.
  for (const Case &c : cases) EXPECT_EQ(l.set(c.id, c.value, c.extra), c.want) << c.what;
  EXPECT_EQ(l.frame(), (uint32_t)MPGE_ERR_STATE) << "frames before the configuration is checked";
  EXPECT_EQ(l.detect(), (uint32_t)MPGE_ERR_CONFIG) << "no input or output yet";
  ASSERT_EQ(l.set(MPGE_SET_INPUT, MPGE_IO_CALLBACK, &src), (uint32_t)MPGE_OK);
  ASSERT_EQ(l.set(MPGE_SET_OUTPUT, MPGE_IO_CALLBACK, (const void *)Output), (uint32_t)MPGE_OK);
  // The bit rate is accepted when set and refused only by detect, as whether it is valid depends
  // on the sample rate. A 22050 Hz source means MPEG-2, whose Layer III rates end at 160 kbps.
  ASSERT_EQ(l.set(MPGE_SET_BITRATE, 320, nullptr), (uint32_t)MPGE_OK);
  EXPECT_EQ(l.detect(), (uint32_t)MPGE_ERR_CONFIG) << "320 kbps is no MPEG-2 bit rate";
  // A failed detect leaves the settings open, so the test corrects one at a time and tries again.
  ASSERT_EQ(l.set(MPGE_SET_BITRATE, 32, nullptr), (uint32_t)MPGE_OK);
  ASSERT_EQ(l.set(MPGE_SET_MODE, MPGE_MODE_STEREO, nullptr), (uint32_t)MPGE_OK);
  EXPECT_EQ(l.detect(), (uint32_t)MPGE_ERR_CONFIG) << "a mono source is not spread to stereo";
  ASSERT_EQ(l.set(MPGE_SET_MODE, MPGE_MODE_MONO, nullptr), (uint32_t)MPGE_OK);
  uint32_t v = 0;
  EXPECT_EQ(l.get(MPGE_SET_BITRATE, &v), (uint32_t)MPGE_OK);
  EXPECT_EQ(v, 32u);
  EXPECT_EQ(l.detect(), (uint32_t)MPGE_OK);
  EXPECT_EQ(l.set(MPGE_SET_BITRATE, 64, nullptr), (uint32_t)MPGE_ERR_STATE)
      << "settings are fixed once checked";
  l.close();
  l.end();
  // The function pointer itself is still valid here, as the library is unloaded only when l is
  // destroyed.
  EXPECT_EQ(l.frame(), (uint32_t)MPGE_ERR_STATE) << "the work is gone after endCoder";
}

TEST(Encoder, MixesDownAndResamplesAWholeTrack) {
  Library l;
  TempFolder dir("encoder");
  // One second of stereo at 44100 Hz: a tone on the left, silence on the right.
  g_pcm.clear();
  // At 441 Hz one period is exactly 100 sample pairs. The loop pushes 88200 values, left and right
  // in turn.
  for (int i = 0; i < 44100; i++) {
    g_pcm.push_back((int16_t)(12000 * sin(2 * M_PI * 441 * i / 44100.0)));
    g_pcm.push_back(0);
  }
  // The callbacks work on globals, so position and output are reset before the encoder first calls
  // them.
  g_pos = 0;
  g_out.clear();
  MpgeSource src = {Input, 0, 16, 44100, 2};
  ASSERT_EQ(l.init(), (uint32_t)MPGE_OK);
  ASSERT_EQ(l.set(MPGE_SET_INPUT, MPGE_IO_CALLBACK, &src), (uint32_t)MPGE_OK);
  ASSERT_EQ(l.set(MPGE_SET_OUTPUT, MPGE_IO_CALLBACK, (const void *)Output), (uint32_t)MPGE_OK);
  ASSERT_EQ(l.set(MPGE_SET_MODE, MPGE_MODE_MONO, nullptr), (uint32_t)MPGE_OK);
  ASSERT_EQ(l.set(MPGE_SET_BITRATE, 48, nullptr), (uint32_t)MPGE_OK);
  ASSERT_EQ(l.set(MPGE_SET_OUT_RATE, 22050, nullptr), (uint32_t)MPGE_OK);
  ASSERT_EQ(l.detect(), (uint32_t)MPGE_OK);
  ASSERT_EQ(l.track(), (uint32_t)MPGE_OK);
  uint32_t frames = 0;
  EXPECT_EQ(l.units(&frames), (uint32_t)MPGE_OK);
  // One second at 22050 Hz is 22050 / 576 = 38.3 frames, so at least 38 must be counted.
  EXPECT_GE(frames, 38u) << "one input frame of 576 samples per call";
  l.end();

  std::string mp3 = dir + "mix.mp3";
  FILE *f = fopen(mp3.c_str(), "wb");
  fwrite(g_out.data(), 1, g_out.size(), f);
  fclose(f);
  // An independent decoder checks the stream; mpg123 has to be on the path, and -s makes it write
  // raw samples to standard output.
  std::string cmd = "mpg123 -q -s '" + mp3 + "' > '" + dir.path + "mix.raw' 2>/dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::vector<uint8_t> raw = ReadFile(dir + "mix.raw");
  size_t n = raw.size() / 2;
  EXPECT_GE(n, 22050u) << "decoded at 22050 Hz, one channel";
  // Encoded sound comes in whole frames with some padding, so up to four extra frames are allowed:
  // 22050 + 2304 = 24354 samples.
  EXPECT_LE(n, 22050u + 4 * 576);
  // The mix halves the tone: RMS about 12000 / 2 / sqrt(2).
  const int16_t *s = (const int16_t *)raw.data();
  double sum = 0;
  // The window stays clear of the start and end of the track. At 22050 Hz a period is 50 samples,
  // so these 10000 samples hold 200 whole periods. The expected RMS is about 4243, give or take
  // 636; a tone that was not halved would give about 8485 and fail.
  for (size_t i = 5000; i < 15000; i++) sum += (double)s[i] * s[i];
  EXPECT_NEAR(sqrt(sum / 10000), 12000 / 2 / sqrt(2.0), 12000 / 2 / sqrt(2.0) * 0.15);
}

}  // namespace
