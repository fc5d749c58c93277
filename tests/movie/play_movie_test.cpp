// The player run headless on small games that play a movie: the movie's frames and sound while
// it plays, the script going on afterwards, and a tap ending it at once.
#include <gtest/gtest.h>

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

TEST_F(PlayMovieTest, MoviePlaysWithItsSoundAndTheScriptGoesOnAfterIt) {
  AddClip(10);
  Write("    bg 0, \"bg1\", 0, 0\n    movie \"clip.mpg\"\n    bg 0, \"bg2\", 0, 0\n    wait -1\n");
  std::string wav = game.dir + "out.wav";
  std::string in = Screenshot(250, "a.png") + Screenshot(750, "b.png") + Screenshot(1400, "c.png");
  ASSERT_EQ(Play_Run(game, in, 1700, wav), 0);
  Shot a = ShotAt("a.png"), b = ShotAt("b.png"), c = ShotAt("c.png");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_TRUE(IsMovie(a));
  EXPECT_TRUE(IsMovie(b));
  // Frame 2 (red 60) at 250 ms, frame 7 (red 160) at 750 ms, give or take a frame.
  EXPECT_NEAR(FrameRed(a), 60 >> 3, 3);
  EXPECT_NEAR(FrameRed(b), 160 >> 3, 3);
  EXPECT_EQ(c.At(160, 120), kBlue) << "the script went on after the last frame";
  Capture cap = Play_ReadWav(wav);
  ASSERT_GT(cap.rate, 0);
  int h = kHeardAfterMs;
  EXPECT_LT(cap.Tone(1000, 0, h - 50), 100);
  EXPECT_GT(cap.Tone(1000, h + 100, h + 900), 1000) << "the movie's sound plays";
  EXPECT_LT(cap.Tone(1000, h + 1100, h + 1250), 100) << "and ends with the movie";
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
  std::string in = Screenshot(400, "a.png") + At(500, "tap 100 100") + Screenshot(600, "b.png");
  ASSERT_EQ(Play_Run(game, in, 1400, wav), 0);
  Shot a = ShotAt("a.png"), b = ShotAt("b.png");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(IsMovie(a));
  EXPECT_EQ(b.At(160, 120), kRed);
  EXPECT_EQ(b.At(0, 0), kRed);
  EXPECT_EQ(b.At(319, 239), kRed);
  Capture cap = Play_ReadWav(wav);
  int h = kHeardAfterMs;
  EXPECT_GT(cap.Tone(1000, h + 100, h + 450), 1000);
  EXPECT_LT(cap.Tone(1000, h + 550, h + 850), 100) << "the tap stops the sound too";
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
