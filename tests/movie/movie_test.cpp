// Movie playback on the virtual clock: which frame is due when, the last frame shown once,
// dropped frames redrawing every block that changed meanwhile, line doubling, the sound on
// channel 0, refused headers, damaged files, and the step through the real frame buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gapi.h"
#include "platform/plat.h"
#include "platform/window.h"
#include "player/audio/mixer.h"
#include "player/audio/stream.h"
#include "player/gfx/planes.h"
#include "player/movie/movie.h"
#include "player/shell/display.h"
#include "tests/movie/movie_support.h"
#include "tools/movie/dmvmake.h"

namespace {

const uint32_t kStart = 5000;

std::vector<uint8_t> MakeMovie(int type, int32_t rate, const std::vector<Rgb> &frames,
                               const std::vector<uint8_t> &sound = {}, int quality = 80) {
  std::vector<DmvPicture> pics;
  for (const Rgb &f : frames) pics.push_back({f.px.data(), f.w, f.h});
  DmvOptions o = {type, rate, quality, 0, 0};
  DmvBuf b = {};
  char err[128] = "";
  std::vector<uint8_t> out;
  if (Dmv_Make(&o, pics.data(), (int)pics.size(), sound.empty() ? nullptr : sound.data(),
               (uint32_t)sound.size(), &b, err, sizeof err))
    out.assign(b.data, b.data + b.len);
  DmvBuf_Free(&b);
  EXPECT_FALSE(out.empty()) << err;
  return out;
}

// Solid frames, each grey a few 5-bit steps from the one before.
std::vector<Rgb> Greys(int n) {
  std::vector<Rgb> f;
  for (int i = 0; i < n; i++) {
    int v = 40 + (i * 24) % 200;
    f.push_back(Pic_Solid(320, 240, v, v, v));
  }
  return f;
}

void Put32(std::vector<uint8_t> *d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*d)[at + i] = (uint8_t)(v >> (8 * i));
}

class MovieTest : public ::testing::Test {
 protected:
  Screen screen;
  FrameTarget target;
  std::vector<uint8_t> movie;  // the bytes Movie_OpenMemory plays
  void SetUp() override {
    Plat_UseVirtualClock(1);
    Plat_SetClock(kStart);
    Mix_Create(22050);
    target = screen.Target();
  }
  void TearDown() override {
    Movie_Close();
    Mix_Destroy();
    Jpg_Free();
    Plat_UseVirtualClock(0);
  }
  bool Open(const std::vector<uint8_t> &bytes) {
    movie = bytes;
    Plat_SetClock(kStart);  // every movie starts its clock at kStart
    return Movie_OpenMemory(movie.data(), movie.size()) == 1;
  }
  int ShowAt(uint32_t elapsed) {
    Plat_SetClock(kStart + elapsed);
    return Movie_ShowFrame(&target);
  }
};

TEST_F(MovieTest, FrameDueFollowsTheTimeSinceTheSoundStarted) {
  struct Case {
    int32_t rate;
    std::vector<std::pair<uint32_t, int>> at;  // elapsed ms, frame shown
  } cases[] = {
      {15, {{0, 0}, {66, 0}, {67, 1}, {134, 2}, {199, 2}, {200, 3}, {266, 3}, {267, 4}}},
      {29970, {{0, 0}, {33, 0}, {34, 1}, {967, 28}, {968, 29}}},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(Open(MakeMovie(DMV_FULL, c.rate, Greys(40), {}, 50)));
    for (auto [ms, frame] : c.at) {
      ShowAt(ms);
      EXPECT_EQ(Movie_CurrentFrame(), frame) << "rate " << c.rate << " at " << ms << " ms";
    }
    Movie_Close();
  }
}

TEST_F(MovieTest, ReportsNewFramesNothingNewAndTheEnd) {
  ASSERT_TRUE(Open(MakeMovie(DMV_FULL, 10, Greys(3))));
  Plat_SetClock(kStart - 5);  // a clock behind the start shows nothing yet
  EXPECT_EQ(Movie_ShowFrame(&target), 0);
  EXPECT_EQ(Movie_CurrentFrame(), -1);
  EXPECT_EQ(ShowAt(0), 1);
  EXPECT_EQ(ShowAt(50), 0);  // still frame 0
  EXPECT_EQ(ShowAt(100), 1);
  uint16_t grey1 = screen.At(10, 10);
  EXPECT_EQ(ShowAt(250), -1);  // the last frame is shown once and ends the movie
  EXPECT_EQ(Movie_CurrentFrame(), 2);
  EXPECT_NE(screen.At(10, 10), grey1);
  EXPECT_EQ(ShowAt(260), -1);
  Movie_Close();
  EXPECT_EQ(Movie_ShowFrame(&target), -1);  // nothing open
}

TEST_F(MovieTest, AFarBehindClockShowsTheLastFrameAtOnce) {
  ASSERT_TRUE(Open(MakeMovie(DMV_FULL, 10, Greys(5))));
  EXPECT_EQ(ShowAt(60000), -1);
  EXPECT_EQ(Movie_CurrentFrame(), 4);
}

// Frames 1, 2, 3 and 4 each change one more block. Falling from frame 0 straight to frame 3
// redraws the blocks of frames 1 to 3 (with frame 3's picture) and nothing else.
TEST_F(MovieTest, DroppedFramesRedrawEveryBlockThatChangedMeanwhile) {
  const int changed[] = {21, 140, 299, 5};  // block numbers changed by frames 1..4
  std::vector<Rgb> frames{Pic_Scene(320, 240, 3)};
  for (int k : changed) {
    Rgb f = frames.back();
    for (int y = (k / 20) * 16; y < (k / 20) * 16 + 16; y++)
      for (int x = (k % 20) * 16; x < (k % 20) * 16 + 16; x++) f.At(x, y)[0] ^= 0x80;
    frames.push_back(f);
  }
  Screen frame3;
  ASSERT_TRUE(Ours_Decode(Frame_Jpeg(frames[3], 80), &frame3));
  ASSERT_TRUE(Open(MakeMovie(DMV_MASKED, 10, frames)));
  EXPECT_EQ(ShowAt(0), 1);
  screen.Fill(0x0841);
  EXPECT_EQ(ShowAt(300), 1);
  EXPECT_EQ(Movie_CurrentFrame(), 3);
  for (int k = 0; k < 300; k++) {
    bool redrawn = k == changed[0] || k == changed[1] || k == changed[2];
    int wrong = 0;
    for (int y = (k / 20) * 16; y < (k / 20) * 16 + 16; y++)
      for (int x = (k % 20) * 16; x < (k % 20) * 16 + 16; x++)
        wrong += screen.At(x, y) != (redrawn ? frame3.At(x, y) : 0x0841);
    EXPECT_EQ(wrong, 0) << "block " << k;
  }
}

// Full pictures redraw everything even without masks; half-height ones are line-doubled.
TEST_F(MovieTest, FullAndHalfHeightMoviesCoverTheScreen) {
  ASSERT_TRUE(Open(MakeMovie(DMV_FULL, 10, {Pic_Solid(320, 240, 128, 128, 128)})));
  screen.Fill(0x0841);
  EXPECT_EQ(ShowAt(0), -1);
  for (uint16_t v : screen.px) ASSERT_NE(v, 0x0841);

  for (int h : {240, 120}) {  // the maker halves a full-height frame of a type 3 movie
    ASSERT_TRUE(Open(MakeMovie(DMV_HALF, 10, {Pic_Solid(320, h, 128, 128, 128)})));
    screen.Fill(0x0841);
    EXPECT_EQ(ShowAt(0), -1);
    for (int x = 0; x < 320; x++) ASSERT_EQ(screen.At(x, 0), 0) << "the top row is dark";
    uint16_t grey = (uint16_t)(16 << 11 | 16 << 6 | 16);  // phase of even x, odd y
    EXPECT_EQ(screen.At(0, 239), grey);
    EXPECT_EQ(screen.At(100, 1), grey);
  }
}

// The decoder's table caches live for one movie: the next movie decodes with its own tables.
TEST_F(MovieTest, EachMovieStartsWithEmptyTableCaches) {
  Rgb pic = Pic_Scene(320, 240, 8);
  Screen want;
  ASSERT_TRUE(Ours_Decode(Frame_Jpeg(pic, 20), &want));
  ASSERT_TRUE(Open(MakeMovie(DMV_FULL, 10, {Pic_Scene(320, 240, 1)}, {}, 95)));
  EXPECT_EQ(ShowAt(0), -1);
  ASSERT_TRUE(Open(MakeMovie(DMV_FULL, 10, {pic}, {}, 20)));
  EXPECT_EQ(ShowAt(0), -1);
  EXPECT_EQ(screen.px, want.px);
}

TEST_F(MovieTest, SoundPlaysOnChannelZeroAndIsEmptiedAtTheEnd) {
  std::vector<uint8_t> wav = Wav_Tone(440, 300);
  ASSERT_TRUE(Open(MakeMovie(DMV_FULL, 10, Greys(3), wav)));
  EXPECT_TRUE(Mix_ChannelFlags(0) & CH_PLAYING);
  MixChannel ch;
  ASSERT_TRUE(Mix_GetChannel(0, &ch));
  EXPECT_EQ(ch.loop, 0);
  Movie_Close();
  EXPECT_EQ(Mix_ChannelFlags(0), 0) << "nothing points into the closed movie";

  // A movie without sound, or with a sound block outside its file, plays silent and still
  // replaces the music.
  StreamDesc music = {STREAM_COPY, nullptr, wav.data(), (uint32_t)wav.size()};
  for (int outside : {0, 1}) {
    Mix_Load(0, &g_stream_ops, &music);
    Mix_Play(0, 1, 0);
    std::vector<uint8_t> m = MakeMovie(DMV_FULL, 10, Greys(2), outside ? wav : std::vector<uint8_t>{});
    if (outside) Put32(&m, 24, (uint32_t)m.size() - 10);
    ASSERT_TRUE(Open(m));
    EXPECT_EQ(Mix_ChannelFlags(0), 0) << outside;
    EXPECT_EQ(ShowAt(0), 1);
  }
}

TEST_F(MovieTest, RefusedHeadersLeaveNothingOpenAndTheMusicPlaying) {
  std::vector<uint8_t> good = MakeMovie(DMV_MASKED, 15, Greys(3));
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> d = good;
    Put32(&d, at, v);
    return d;
  };
  struct {
    const char *name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"type 2", with(4, 2)},
      {"type 0", with(4, 0)},
      {"640 wide", with(16, 640)},
      {"480 high", with(20, 480)},
      {"rate 0", with(12, 0)},
      {"negative rate", with(12, 0xFFFFFFF6u)},
      {"negative frame count", with(8, 0x80000000u)},
      {"frame table past the end", with(8, 100000)},
      {"masks past the end", with(8, (uint32_t)(good.size() / 40))},
      {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"empty file", {}},
  };
  std::vector<uint8_t> wav = Wav_Tone(440, 200);
  StreamDesc music = {STREAM_COPY, nullptr, wav.data(), (uint32_t)wav.size()};
  Mix_Load(0, &g_stream_ops, &music);
  Mix_Play(0, 1, 0);
  for (const auto &c : cases) {
    EXPECT_FALSE(Open(c.bytes)) << c.name;
    EXPECT_EQ(Movie_CurrentFrame(), -1) << c.name;
    EXPECT_EQ(Movie_ShowFrame(&target), -1) << c.name;
    Movie_Close();
    EXPECT_TRUE(Mix_ChannelFlags(0) & CH_PLAYING) << c.name;
  }
  std::string dir = Tmp_Dir("refused");
  ASSERT_FALSE(dir.empty());
  EXPECT_FALSE(Movie_Open((dir + "MISSING.DMV").c_str()));
  ASSERT_TRUE(Tmp_Write(dir + "GOOD.DMV", good));
  EXPECT_TRUE(Movie_Open((dir + "GOOD.DMV").c_str()));  // and a mapped file plays
  EXPECT_EQ(ShowAt(0), 1);
  Movie_Close();
  Tmp_Remove(dir);
}

// A frame whose bytes lie outside the file, or that the decoder refuses, ends the movie there.
TEST_F(MovieTest, ABadFrameEndsTheMovieAtThatFrame) {
  std::vector<uint8_t> good = MakeMovie(DMV_FULL, 10, Greys(4));
  uint32_t frame2 = good[32 + 8] | good[33 + 8] << 8 | good[34 + 8] << 16 | good[35 + 8] << 24;
  struct {
    const char *name;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"end offset past the file", 32 + 12, (uint32_t)good.size() + 1},
      {"offsets backwards", 32 + 12, frame2 - 1},
      {"not a picture", frame2, 0x00000000u},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> d = good;
    Put32(&d, c.at, c.value);
    if (c.at == frame2) memset(&d[frame2], 0, 64);
    ASSERT_TRUE(Open(d)) << c.name;
    EXPECT_EQ(ShowAt(100), 1) << c.name;
    EXPECT_EQ(ShowAt(200), -1) << c.name;
    EXPECT_EQ(Movie_CurrentFrame(), 2) << c.name;
  }
}

// Cut at many lengths and with random damage, a movie either is refused or plays to its end;
// each copy is exactly sized so that the sanitizer sees any read past it.
TEST_F(MovieTest, DamagedFilesPlayOrAreRefusedWithinTheirBytes) {
  std::vector<Rgb> frames{Pic_Scene(320, 240, 1), Pic_Scene(320, 240, 2), Pic_Scene(320, 240, 3)};
  std::vector<uint8_t> good = MakeMovie(DMV_MASKED, 10, frames, Wav_Tone(300, 100), 40);
  uint32_t rng = 99;
  auto next = [&] { return rng = rng * 1664525u + 1013904223u; };
  for (int round = 0; round < 160; round++) {
    std::vector<uint8_t> d = good;
    if (round < 80) {
      d.resize(good.size() * (size_t)round / 80);
    } else {
      for (int i = 0; i < 6; i++) d[next() % (round & 1 ? 200 : d.size())] = (uint8_t)(next() >> 24);
    }
    uint8_t *copy = (uint8_t *)malloc(d.size() + 1);
    memcpy(copy, d.data(), d.size());
    Plat_SetClock(kStart);
    if (Movie_OpenMemory(copy, d.size())) {
      int r = 0;
      for (uint32_t ms = 0; ms <= 400 && r >= 0; ms += 50) r = ShowAt(ms);
      EXPECT_EQ(r, -1) << "round " << round;
    }
    Movie_Close();
    free(copy);
  }
}

intptr_t NoProc(WndHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

// The step writes through the game API's frame buffer, the picture turned a quarter like the
// flush does it, for either sign of both pitches, and empties the dirty rectangle.
TEST_F(MovieTest, StepWritesTheFrameBufferTurnedAQuarter) {
  Rgb pic = Pic_Scene(320, 240, 6);
  Screen want;
  ASSERT_TRUE(Ours_Decode(Frame_Jpeg(pic, 80), &want));
  std::vector<uint8_t> m = MakeMovie(DMV_FULL, 10, {pic, pic});
  const int32_t pitches[][2] = {{2, 480}, {-2, -480}, {640, 2}};
  for (const auto &p : pitches) {
    Wnd_Reset();
    ASSERT_TRUE(Wnd_RegisterClass("MovieTest", NoProc));
    WndHandle w = Wnd_Create("MovieTest", "movie");
    ASSERT_TRUE(Gapi_SetPitches(p[0], p[1]));
    ASSERT_TRUE(Disp_Open(w));
    Disp_ReadProperties();
    ASSERT_TRUE(Open(m));
    Gfx_MarkDirty(0, 0, 10, 10);
    Plat_SetClock(kStart);
    EXPECT_EQ(Movie_Step(), 0);
    EXPECT_GT(g_dirty.left, g_dirty.right);
    EXPECT_FALSE(Gapi_IsDrawing());
    int wrong = 0;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++) wrong += Gapi_ReadPixel(y, 319 - x) != want.At(x, y);
    EXPECT_EQ(wrong, 0) << p[0] << " " << p[1];
    Gapi_FailBeginDraw(1);  // no drawing access: nothing shown, but the time still runs out
    Plat_SetClock(kStart + 50);
    EXPECT_EQ(Movie_Step(), 0);
    Plat_SetClock(kStart + 100);
    EXPECT_EQ(Movie_Step(), 1);
    Gapi_FailBeginDraw(0);
    Plat_SetClock(kStart + 100);
    Movie_Close();
    Disp_Close();
  }
  Gapi_SetPitches(2, 480);
  Wnd_Reset();
}

// Between frames a step ends no drawing access (the loop may then wait instead of presenting
// the same picture again), and the next step's tick is the next frame's: the first whole ms at
// which it is due, for a whole and a thousandths frame rate.
TEST_F(MovieTest, StepsBetweenFramesDrawNothingAndNameTheNextFrame) {
  Wnd_Reset();
  ASSERT_TRUE(Wnd_RegisterClass("MovieTest", NoProc));
  ASSERT_TRUE(Disp_Open(Wnd_Create("MovieTest", "movie")));
  Disp_ReadProperties();
  struct Case {
    int32_t rate;
    uint32_t next[3];  // ticks since the start of frames 1, 2 and 3
  } cases[] = {{15, {67, 134, 200}}, {29970, {34, 67, 101}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(Open(MakeMovie(DMV_FULL, c.rate, Greys(4))));
    uint32_t tick = 0;
    for (int f = 0; f < 3; f++) {
      Plat_SetClock(kStart + (f ? c.next[f - 1] : 0));
      uint32_t drawn = g_disp_frames;
      EXPECT_EQ(Movie_Step(), 0);
      EXPECT_EQ(g_disp_frames, drawn + 1) << "frame " << f << " is drawn";
      EXPECT_EQ(Movie_CurrentFrame(), f);
      ASSERT_TRUE(Movie_NextTick(&tick));
      EXPECT_EQ(tick, kStart + c.next[f]);
      Plat_SetClock(tick - 1);  // just before the next frame: nothing to draw
      EXPECT_EQ(Movie_Step(), 0);
      EXPECT_EQ(g_disp_frames, drawn + 1) << "a step with no new frame ends no draw";
    }
    Plat_SetClock(kStart + c.next[2]);
    EXPECT_EQ(Movie_Step(), 1) << "the last frame ends the movie";
    Movie_Close();
    EXPECT_FALSE(Movie_NextTick(&tick));
  }
  Disp_Close();
  Wnd_Reset();
}

}  // namespace
