// The player run headless on small games that play a movie: the movie's frames and sound while
// it plays, the script going on afterwards, and a tap ending it at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "player/audio/output.h"
#include "player/audio/sound.h"
#include "tests/game/play_support.h"
#include "tests/movie/movie_support.h"
#include "tools/movie/dmvmake.h"

namespace {

std::string At(int ms, const std::string &action) { return std::to_string(ms) + " " + action + "\n"; }

class PlayMovieTest : public ::testing::Test {
 protected:
  TestGame game;
  std::string err;
  void SetUp() override {
    Tg_Begin(&game, "movie");
    ASSERT_FALSE(game.dir.empty());
    ASSERT_TRUE(Play_AddAssets(&game, &err)) << err;
  }
  void TearDown() override {
    if (!HasFailure()) Tmp_Remove(game.dir);
  }
  // CLIP.DMV: `frames` solid frames at 10 per second, frame i of red 20 + 20 i on green 200,
  // with a 1000 Hz tone as long as the frames, as a WAV file or MP3 made by lame.
  void AddClip(int frames, bool mp3 = false) {
    std::vector<Rgb> pics;
    for (int i = 0; i < frames; i++) pics.push_back(Pic_Solid(320, 240, 20 + 20 * (i % 10), 200, 0));
    std::vector<DmvPicture> p;
    for (const Rgb &f : pics) p.push_back({f.px.data(), f.w, f.h});
    std::vector<uint8_t> wav = mp3 ? Tg_EncodeTone(1000, frames * 100, &err) : Wav_Tone(1000, frames * 100);
    ASSERT_FALSE(wav.empty()) << err;
    DmvOptions o = {4, 10, 75, 0, 0};
    DmvBuf b = {};
    char e[128];
    ASSERT_TRUE(Dmv_Make(&o, p.data(), (int)p.size(), wav.data(), (uint32_t)wav.size(), &b, e, sizeof e)) << e;
    ASSERT_TRUE(Tmp_Write(game.dir + "CLIP.DMV", std::vector<uint8_t>(b.data, b.data + b.len)));
    DmvBuf_Free(&b);
  }
  void Write(const std::string &boot) {
    ASSERT_TRUE(Tg_AddScript(&game, "BOOT", boot, &err)) << err;
    ASSERT_TRUE(Tg_AddScript(&game, "TITLE", "    wait -1\n", &err)) << err;
    ASSERT_TRUE(Tg_Write(&game, &err)) << err;
  }
  Shot ShotAt(const std::string &name) { return Play_ReadPng(game.dir + name); }
  std::string Screenshot(int ms, const char *name) { return At(ms, "screenshot " + game.dir + name); }
};

const uint16_t kRed = Tg_Rgb(200, 0, 0), kBlue = Tg_Rgb(0, 0, 200);
// What is mixed is heard after the buffers already queued on the output have played.
const int kHeardAfterMs = WAVEOUT_BUFFERS * WAVEOUT_FRAMES * 1000 / SND_OUTPUT_RATE;

// Red of the movie's frame in 5 bits (the frames are solid: any pixel will do).
int FrameRed(const Shot &s) { return s.At(160, 120) >> 11; }
bool IsMovie(const Shot &s) { return ((s.At(160, 120) >> 6) & 31) > 20 && (s.At(160, 120) & 31) < 4; }

// Where the captured sound first rises above the noise floor, in ms of the capture; -1 if never.
int SoundStartMs(const Capture &cap) {
  for (size_t i = 0; i < cap.samples.size(); i += (size_t)cap.channels)
    if (abs(cap.samples[i]) > 1000) return (int)((int64_t)(i / cap.channels) * 1000 / cap.rate);
  return -1;
}

// The frame on screen at every moment is the one the heard sound has reached, within a frame
// period (100 ms): nothing of the movie shows before its sound is heard, and the picture keeps
// up to the end. Then the script goes on after the last frame.
TEST_F(PlayMovieTest, PictureFollowsTheSoundAsItIsHeard) {
  AddClip(10);
  Write("    bg 0, \"bg1\", 0, 0\n    movie \"clip.mpg\"\n    bg 0, \"bg2\", 0, 0\n    wait -1\n");
  std::string wav = game.dir + "out.wav";
  std::string in;
  const int kStep = 20, kEnd = 1700;
  for (int t = kStep; t <= kEnd; t += kStep) in += Screenshot(t, ("s" + std::to_string(t) + ".png").c_str());
  ASSERT_EQ(Play_Run(game, in, kEnd + 100, wav), 0);
  Capture cap = Play_ReadWav(wav);
  ASSERT_GT(cap.rate, 0);
  const int sound = SoundStartMs(cap);
  // The sound is handed to the mixer at once and heard after the buffers queued ahead of it.
  ASSERT_GE(sound, kHeardAfterMs * 3 / 4);
  EXPECT_GT(cap.Tone(1000, sound + 50, sound + 950), 1000) << "the movie's sound plays";
  EXPECT_LT(cap.Tone(1000, sound + 1050, sound + 1200), 100) << "and ends with the movie";
  // The frames are told apart by their red, which rises from frame to frame; the k-th picture
  // of the movie to appear is frame k, and it must appear within a frame period of the moment
  // the sound reaches it.
  std::vector<int> appeared;  // ms at which each frame first showed
  int last_red = -1;
  for (int t = kStep; t <= kEnd; t += kStep) {
    SCOPED_TRACE("at " + std::to_string(t) + " ms, sound from " + std::to_string(sound) + " ms");
    Shot shot = ShotAt("s" + std::to_string(t) + ".png");
    ASSERT_TRUE(shot.ok());
    if (!IsMovie(shot)) {
      EXPECT_TRUE(appeared.empty() || t - sound > 900) << "the movie stopped showing early";
      if (t - sound > 1000) {
        EXPECT_EQ(shot.At(160, 120), kBlue) << "the script went on after the last frame";
      }
      continue;
    }
    if (FrameRed(shot) == last_red) continue;
    EXPECT_GT(FrameRed(shot), last_red) << "frames show in order";
    last_red = FrameRed(shot);
    appeared.push_back(t);
  }
  // The last frame is shown once and the movie ends in the same pass: no screenshot sees it.
  ASSERT_EQ(appeared.size(), 9u) << "every frame shows";
  for (int k = 0; k < (int)appeared.size(); k++)
    EXPECT_NEAR(appeared[k] - sound, k * 100, 99) << "frame " << k << " against its sound";
}

// The sound block may be MP3, decoded through the decoder overlay like the music.
TEST_F(PlayMovieTest, AnMp3SoundPlaysToo) {
  AddClip(10, true);
  Write("    movie \"clip\"\n    wait -1\n");
  std::string wav = game.dir + "out.wav";
  ASSERT_EQ(Play_Run(game, "", 1700, wav), 0);
  Capture cap = Play_ReadWav(wav);
  int h = kHeardAfterMs;
  EXPECT_GT(cap.Tone(1000, h + 100, h + 900), 1000);
  EXPECT_LT(cap.Tone(1000, h + 1100, h + 1250), 100);
}

TEST_F(PlayMovieTest, ATapEndsTheMovieAndThePictureBeforeItReturns) {
  AddClip(100);  // ten seconds
  Write("    bg 0, \"bg1\", 0, 0\n    movie \"CLIP\"\n    set v1, 1\n    wait -1\n");
  std::string wav = game.dir + "out.wav";
  std::string in = Screenshot(650, "a.png") + At(700, "tap 100 100") + Screenshot(800, "b.png");
  ASSERT_EQ(Play_Run(game, in, 1600, wav), 0);
  Shot a = ShotAt("a.png"), b = ShotAt("b.png");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(IsMovie(a));
  EXPECT_EQ(b.At(160, 120), kRed);
  EXPECT_EQ(b.At(0, 0), kRed);
  EXPECT_EQ(b.At(319, 239), kRed);
  Capture cap = Play_ReadWav(wav);
  int sound = SoundStartMs(cap);
  ASSERT_GT(sound, 0);
  EXPECT_GT(cap.Tone(1000, sound + 20, 700), 1000);
  // The stop is heard after the buffers already queued: by 700 ms + the output's latency.
  EXPECT_LT(cap.Tone(1000, 700 + kHeardAfterMs + 120, 700 + kHeardAfterMs + 400), 100)
      << "the tap stops the sound too";
}

TEST_F(PlayMovieTest, AMissingOrRefusedMovieIsSkipped) {
  AddClip(3);
  std::vector<uint8_t> bad(64, 0);
  bad[4] = 2;  // type 2
  ASSERT_TRUE(Tmp_Write(game.dir + "BAD.DMV", bad));
  Write("    bg 0, \"bg1\", 0, 0\n    movie \"nothere\"\n    movie \"bad\"\n    bg 0, \"bg2\", 0, 0\n"
        "    wait -1\n");
  ASSERT_EQ(Play_Run(game, Screenshot(100, "a.png"), 200), 0);
  Shot a = ShotAt("a.png");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.At(160, 120), kBlue);
}

// A movie name with a path separator is refused even where it would name a movie inside the
// game folder (a ".." cannot survive the cut at the name's first full stop).
TEST_F(PlayMovieTest, MovieNamesWithSeparatorsAreRefused) {
  AddClip(10);
  ASSERT_EQ(system(("mkdir -p '" + game.dir + "SUB'").c_str()), 0);
  ASSERT_EQ(rename((game.dir + "CLIP.DMV").c_str(), (game.dir + "SUB/CLIP.DMV").c_str()), 0);
  Write("    bg 0, \"bg1\", 0, 0\n    movie \"sub/clip\"\n    movie \"sub\\\\clip\"\n"
        "    movie \"../clip\"\n    bg 0, \"bg2\", 0, 0\n    wait -1\n");
  ASSERT_EQ(Play_Run(game, Screenshot(100, "a.png"), 200), 0);
  Shot a = ShotAt("a.png");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.At(160, 120), kBlue);
}

}  // namespace
