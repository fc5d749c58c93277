// A sound effect as the player plays it, end to end: a tone is packed into the desktop
// edition's effect archive, turned into "tovan.dsn" by the converter program, found in the bank
// by the player's sound service and rendered through the mixer and the MPEG decoder overlay.
// The player plays exactly the bank's sample count of decoded frames, and the decoded stream
// starts with the encoder's delay, so the tone's last 100 ms must still be heard at full level.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "platform/waveout.h"
#include "player/audio/mixer.h"
#include "player/audio/sound.h"
#include "player/shell/shell.h"
#include "tests/audio/audio_fixtures.h"

namespace {

enum { RATE = 22050, TONE_MS = 500, WINDOW = RATE / 100 };  // 10 ms windows

// Root mean square of the left channel over frames [from, from + n) of interleaved stereo.
double Rms(const std::vector<int16_t> &lr, size_t from, size_t n) {
  double sum = 0;
  for (size_t i = from; i < from + n && 2 * i < lr.size(); i++)
    sum += (double)lr[2 * i] * lr[2 * i];
  return sqrt(sum / (double)n);
}

TEST(EffectTail, TheLast100MsOfAConvertedEffectAreHeardInFull) {
  std::string dir = ScratchDir("tail");
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(::Run("mkdir -p '" + dir + "src' '" + dir + "install/Data' '" + dir + "out'"), 0);
  WriteFile(dir + "src/TONE.wav",
            MakeWav(RATE, 1, 16, Tone(RATE, 1000, 16000, RATE * TONE_MS / 1000)));
  std::string bin = TOVAN_BIN;
  ASSERT_EQ(::Run("'" + bin + "/tovan-wbpack' '" + dir + "src' '" + dir +
                  "install/Data/KOVRAX04.WBP' > /dev/null"),
            0);
  int rc =
      ::Run("'" + bin + "/converter' --registry '" + dir + "none' --install '" + dir +
            "install' --output '" + dir + "out' --yes --no-main --no-font --no-bgm --no-voice " +
            "--se --bgm-rate 128 < /dev/null > '" + dir + "log' 2>&1");
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0)
      << std::string((const char *)ReadFile(dir + "log").data(), ReadFile(dir + "log").size());

  snprintf(g_module_dir, sizeof g_module_dir, "%s", (dir + "out/").c_str());
  Plat_UseVirtualClock(1);
  WaveDev_Configure("null", nullptr);
  Snd_Init();
  Snd_PlaySe("tone", 0, 0);
  ASSERT_TRUE(Snd_IsSePlaying(0)) << "the effect is not in the bank";
  std::vector<int16_t> played;
  for (int i = 0; i < 3 * RATE / 64 && Snd_IsSePlaying(0); i++) {  // to within 64 frames
    std::vector<int16_t> block = Render(64);
    played.insert(played.end(), block.begin(), block.end());
  }
  EXPECT_FALSE(Snd_IsSePlaying(0)) << "the effect never ended";
  Snd_Term();
  Plat_UseVirtualClock(0);

  // The tone starts after the encoder's delay: its first frame above a third of the peak.
  size_t frames = played.size() / 2, onset = 0;
  while (onset < frames && abs(played[2 * onset]) < 16000 / 3) onset++;
  ASSERT_LT(onset, frames) << "no tone was heard";
  EXPECT_GT(onset, 1000u) << "the stream starts with the encoder's delay";
  RecordProperty("onset", (int)onset);
  RecordProperty("frames_played", (int)frames);
  double full = Rms(played, onset + RATE * 100 / 1000, RATE * 200 / 1000);
  EXPECT_GT(full, 16000 * 0.7 * 0.8) << "the tone is heard at its level";
  // Every 10 ms of the last 100 ms of the tone, up to 2 ms before its end (the start may be
  // found a little late), is at the level of the middle.
  size_t end = onset + RATE * TONE_MS / 1000 - RATE * 2 / 1000;
  ASSERT_LE(end, frames) << "the effect stopped " << (onset + RATE * TONE_MS / 1000 - frames)
                         << " frames before the end of its tone";
  for (size_t at = end - RATE / 10; at + WINDOW <= end; at += WINDOW)
    EXPECT_GT(Rms(played, at, WINDOW), 0.8 * full)
        << "the tone is missing " << (end - at) * 1000 / RATE << " ms before its end";
  ::Run("rm -rf '" + dir + "'");
}

}  // namespace
