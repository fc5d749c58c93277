// End-to-end runs of the demo game: the player runs headless on a copy of build/demo (made by
// the converter from the desktop archives), driven by taps on the virtual clock, from the title
// through one of the two paths to the ending and back to the title. Screenshots are matched
// against the game's own backgrounds; the captured sound against mpg123's decoding of the music.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/archive.h"
#include "common/formats.h"
#include "tests/demo/demo_shot.h"
#include "tests/demo/demo_sound.h"

namespace {

using demo_shot::ReadShot;
using demo_shot::Shell;
using demo_shot::Shot;

using demo_sound::BestMatch;
using demo_sound::Correlation;
using demo_sound::ReadWav;
using demo_sound::Sound;

const std::string kDemo = TOVAN_DEMO;
const std::string kBin = TOVAN_BIN;

std::string TempDir(const char *tag) {
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovan_demo_" + tag + "_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return "";
  return std::string(buf.data()) + "/";
}

// The game's backgrounds as the player holds them (RGB565), read with the player's own
// archive reader from the converted tovan.dat.
std::map<std::string, std::vector<uint16_t>> LoadBackgrounds() {
  std::map<std::string, std::vector<uint16_t>> out;
  Arc_ReadDirectory(kDemo.c_str(), "tovan.dat");
  if (!ArcFile_Open()) return out;
  for (const char *name : {"TITLEBG", "HILL", "HILLYORU", "EYEBG", "FOREST", "RIVER", "VILLAGE"}) {
    uint32_t len = 0;
    uint8_t *data = Arc_Load((std::string(name) + ".WBM").c_str(), &len);
    ImageRecord rec;
    if (data && len >= sizeof rec) {
      memcpy(&rec, data, sizeof rec);
      if (rec.width == 320 && rec.height == 240 && len >= IMG_HEADER_SIZE + 320 * 240 * 2) {
        std::vector<uint16_t> px(320 * 240);
        memcpy(px.data(), data + IMG_HEADER_SIZE, px.size() * 2);
        out[name] = px;
      }
    }
    free(data);
  }
  Arc_Close();
  return out;
}

// An image of the converted game, header and planes, as the player loads it.
struct DemoImage {
  uint32_t w = 0, h = 0;
  std::vector<uint16_t> px;
  std::vector<uint8_t> alpha;
};
DemoImage LoadDemoImage(const char *entry) {
  DemoImage img;
  Arc_ReadDirectory(kDemo.c_str(), "tovan.dat");
  if (!ArcFile_Open()) return img;
  uint32_t len = 0;
  uint8_t *data = Arc_Load(entry, &len);
  ImageRecord rec;
  if (data && len >= sizeof rec) {
    memcpy(&rec, data, sizeof rec);
    uint64_t n = (uint64_t)rec.width * rec.height;
    if (rec.alpha == IMG_ALPHA_PRESENT && len >= IMG_HEADER_SIZE + n * 3) {
      img.w = rec.width, img.h = rec.height;
      img.px.resize(n);
      memcpy(img.px.data(), data + IMG_HEADER_SIZE, n * 2);
      img.alpha.assign(data + IMG_HEADER_SIZE + n * 2, data + IMG_HEADER_SIZE + n * 3);
    }
  }
  free(data);
  Arc_Close();
  return img;
}

// A name plate replaces the window layer's pixels under it, so beside its tab every plate
// carries the frame's own corner: the scene never shows through a notch in the frame.
TEST(DemoPictures, NamePlatesCoverTheFrameUnderThem) {
  DemoImage frame = LoadDemoImage("FRAME1.WBM"), plates = LoadDemoImage("FRAME9.WBM");
  ASSERT_GE(frame.w, 164u);
  ASSERT_GE(frame.h, 20u);
  ASSERT_GE(plates.w, 164u);
  ASSERT_GE(plates.h, 160u);
  for (uint32_t k = 1; k < 8; k++) {
    int holes = 0;
    for (uint32_t y = 0; y < 20; y++)
      for (uint32_t x = 0; x < 164; x++) {
        int under = frame.alpha[y * frame.w + x], plate = plates.alpha[(20 * k + y) * plates.w + x];
        if (plate + 8 < under) holes++;
      }
    EXPECT_EQ(holes, 0) << "plate " << k << " lets the scene through where the frame is";
  }
}

class DemoTest : public ::testing::Test {
 protected:
  static std::map<std::string, std::vector<uint16_t>> backgrounds;
  std::string dir;

  static void SetUpTestSuite() { backgrounds = LoadBackgrounds(); }

  void SetUp() override {
    ASSERT_EQ(backgrounds.size(), 7u) << "the demo game in " << kDemo << " is not built";
    dir = TempDir("run");
    ASSERT_FALSE(dir.empty());
    // A copy of the game of its own: the player writes tovan.sav into its folder.
    ASSERT_EQ(Shell("cp -r '" + kDemo + "/tovan.dat' '" + kDemo + "/tovan.dfn' '" + kDemo +
                    "/tovan.dsn' '" + kDemo + "/tovan.dvc' '" + kDemo + "/BGM' '" + dir + "'"),
              0);
  }
  void TearDown() override {
    if (!HasFailure()) Shell("rm -rf '" + dir + "'");
  }

  // Runs the player with the input lines until run_for ms, taking a screenshot every `every`
  // ms (from `from` on); returns the exit code. Shots are read back with ShotAt().
  int Run(const std::string &input, int run_for, int every, bool capture = false, int from = 0) {
    // The player reads its input in order, so the lines are merged by time.
    std::multimap<int, std::string> lines;
    for (size_t pos = 0; pos < input.size();) {
      size_t end = input.find('\n', pos);
      if (end == std::string::npos) end = input.size();
      std::string l = input.substr(pos, end - pos);
      if (!l.empty()) lines.emplace(atoi(l.c_str()), l);
      pos = end + 1;
    }
    from = from / every * every + every;
    for (int t = from; t < run_for; t += every) {
      char l[64];
      snprintf(l, sizeof l, "%d screenshot s%06d.png", t, t);
      lines.emplace(t, l);
    }
    FILE *f = fopen((dir + "input.txt").c_str(), "w");
    if (!f) return -1;
    for (auto &l : lines) fprintf(f, "%s\n", l.second.c_str());
    fclose(f);
    shots_every = every;
    shots_from = from;
    shots_until = run_for;
    // Host settings of the run's own (the defaults), never the user's.
    std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "config' '" + kBin +
                      "/player' --backend headless --game . " +
                      "--input input.txt --run-for " + std::to_string(run_for) +
                      (capture ? " --capture capture.wav" : "") + " 2>stderr.txt";
    return Shell(cmd);
  }
  int shots_every = 0, shots_from = 0, shots_until = 0;

  Sound BankSound(const char *bank, const char *name) { return demo_sound::BankSound(dir, bank, name); }

  Shot ShotAt(int t) {
    char name[32];
    snprintf(name, sizeof name, "s%06d.png", t);
    return ReadShot(dir + name);
  }

  // The background a shot shows: the one that matches at least 95% of the top 20 rows (where
  // no sprite or window lies in this game), or "" during a transition.
  static std::string Scene(const Shot &s) {
    if (!s.ok()) return "";
    for (auto &b : backgrounds) {
      int same = 0;
      for (int i = 0; i < 320 * 20; i++) same += s.px[i] == b.second[i];
      if (same >= 320 * 20 * 95 / 100) return b.first;
    }
    return "";
  }

  // The scenes of all shots in order, each run of equal scenes once, transitions left out.
  std::vector<std::string> Scenes(std::vector<int> *first_at = nullptr) {
    std::vector<std::string> out;
    for (int t = shots_from; t < shots_until; t += shots_every) {
      std::string s = Scene(ShotAt(t));
      if (s.empty() || (!out.empty() && out.back() == s)) continue;
      out.push_back(s);
      if (first_at) first_at->push_back(t);
    }
    return out;
  }
};
std::map<std::string, std::vector<uint16_t>> DemoTest::backgrounds;

std::string At(int ms, const std::string &action) { return std::to_string(ms) + " " + action + "\n"; }

// Taps from `from` to `to` every `step` ms at each of the points in turn.
std::string Taps(int from, int to, int step, std::vector<std::pair<int, int>> points) {
  std::string out;
  for (int t = from; t < to; t += step)
    for (size_t k = 0; k < points.size(); k++)
      out += At(t + (int)k * (step / (int)points.size()),
                "tap " + std::to_string(points[k].first) + " " + std::to_string(points[k].second));
  return out;
}

// A tap that skips the opening movie, then the title's "はじめる" button, pointed at and
// tapped.
const std::string kStart = At(300, "tap 10 10") + At(1800, "move 160 150") + At(2000, "tap 160 150");
// Choice rows: the first at y 91..102, the second at 103..114.
const std::pair<int, int> kRow0 = {60, 97}, kRow1 = {60, 109};
// The light at the river, which the player has to touch.
const std::pair<int, int> kLight = {230, 90};

std::string Joined(const std::vector<std::string> &v) {
  std::string s;
  for (auto &x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

std::vector<std::string> Without(std::vector<std::string> v, const std::string &drop) {
  std::vector<std::string> out;
  for (auto &x : v)
    if (x != drop && (out.empty() || out.back() != x)) out.push_back(x);
  return out;
}

TEST_F(DemoTest, OpeningMovieLeadsToTheTitleWhoseButtonsLightUnderThePointer) {
  // No tap until the start button: the opening movie plays to its end and the title follows;
  // after the start, the first page types itself out at 40 ms a character.
  ASSERT_EQ(Run(At(4800, "move 160 175") + At(5300, "move 160 150") + At(5500, "tap 160 150"),
                13000, 100, true),
            0);

  // The movie: night pictures that are none of the backgrounds and change as the light flies.
  Shot m1 = ShotAt(1000), m2 = ShotAt(1500);
  ASSERT_TRUE(m1.ok() && m2.ok());
  EXPECT_EQ(Scene(m1), "");
  EXPECT_GT(m1.Bright(0, 0, 320, 200), 20) << "no stars: the movie did not show";
  int moved = 0;
  for (size_t i = 0; i < m1.px.size(); i++) moved += m1.px[i] != m2.px[i];
  EXPECT_GT(moved, 500);

  // The pointer over "つづきから" lights that button up (its highlight sprite covers the dim
  // label of the title picture), then over "はじめる" only that one.
  Shot hover = ShotAt(4900), start = ShotAt(5400);
  ASSERT_TRUE(hover.ok() && start.ok());
  EXPECT_EQ(Scene(hover), "TITLEBG");
  // The hill, then the first page appearing a few characters at a time until it is complete.
  std::vector<int> ink;
  for (int t = 5600; t < 13000; t += 100) {
    Shot s = ShotAt(t);
    if (Scene(s) == "HILL") ink.push_back(s.Ink(9, 188, 290, 42));
  }
  ASSERT_FALSE(ink.empty()) << "the hill never showed";
  int steps = 0;
  for (size_t i = 1; i < ink.size(); i++) {
    EXPECT_GE(ink[i], ink[i - 1]) << "the page lost text while typing at shot " << i;
    steps += ink[i] > ink[i - 1];
  }
  EXPECT_GE(steps, 8) << "the page did not appear character by character";
  EXPECT_GT(ink.back(), 200);
  EXPECT_EQ(ink[ink.size() - 1], ink[ink.size() - 5]) << "the page should wait complete";

  // The title music as the player played it is the title music as mpg123 decodes it.
  ASSERT_EQ(Shell("mpg123 -q -m -r 22050 -e s16 -w '" + dir + "s02.wav' '" + dir + "BGM/S02.MP3'"), 0);
  Sound ref = ReadWav(dir + "s02.wav"), cap = ReadWav(dir + "capture.wav");
  ASSERT_EQ(cap.rate, 22050);
  ASSERT_GT(ref.s.size(), 22050u * 3);
  ASSERT_GT(cap.s.size(), 22050u * 3);
  // Half a second from 0.3 s into the music, looked for in the first 6 s of the capture (it
  // starts after the movie): coarse steps first, then every lag around the best one.
  const size_t win = 11025, from = 6615;
  ASSERT_GT(cap.s.size(), 22050u * 6 + win);
  double best = 0;
  size_t lag = 0;
  for (size_t l = 0; l < 22050 * 6; l += 8) {
    double c = Correlation(cap.s, l, ref.s, from, win, 4);
    if (c > best) best = c, lag = l;
  }
  for (size_t l = lag >= 16 ? lag - 16 : 0; l < lag + 16; l++) {
    double c = Correlation(cap.s, l, ref.s, from, win);
    if (c > best) best = c;
  }
  EXPECT_GT(best, 0.9) << "the title music was not found in the captured sound";
}

TEST_F(DemoTest, ForestPathRunsFromTheTitleToTheEndingAndBackWithTheStarShown) {
  // Taps on the first choice row: text pages turn, effects are cut, both choices take row 0.
  ASSERT_EQ(Run(kStart + Taps(3000, 45000, 300, {kRow0}), 45000, 250, true), 0);
  std::vector<int> at;
  std::vector<std::string> scenes = Without(Scenes(&at), "EYEBG");
  ASSERT_EQ(Joined(scenes), "TITLEBG HILL HILLYORU FOREST VILLAGE TITLEBG");

  // Natsu's first line is heard on the hill as night falls and the chime of the light's farewell in the
  // village, each as mpg123 decodes it from its bank; the river's voice and splash are not.
  Sound cap = ReadWav(dir + "capture.wav");
  ASSERT_EQ(cap.rate, 22050);
  auto heard = [&](const char *bank, const char *name, int from_ms, int to_ms) {
    Sound ref = BankSound(bank, name);
    EXPECT_GT(ref.s.size(), 22050u / 2) << name << " is not in " << bank;
    return BestMatch(cap, ref, 22050 / 5, 22050 / 4, (size_t)from_ms * 22, (size_t)to_ms * 22);
  };
  int hill = at[1], night = at[2], village = at[4];
  double voice = heard("tovan.dvc", "NATSU01", hill, night);
  double other_voice = heard("tovan.dvc", "NATSU02", hill, night);
  double chime = heard("tovan.dsn", "CHIME", village, village + 15000);
  double splash = heard("tovan.dsn", "SPLASH", village, village + 15000);
  EXPECT_GT(voice, 0.7);
  EXPECT_LT(other_voice, 0.45);
  EXPECT_GT(chime, 0.7);
  EXPECT_LT(splash, 0.45);

  // Back at the title, the ending reached is marked by the star in the lower right corner,
  // which the first visit did not show; the rest of the title is as before.
  Shot first = ShotAt(1750), last = ShotAt(45000 - 250);
  ASSERT_TRUE(first.ok() && last.ok());
  ASSERT_EQ(Scene(last), "TITLEBG");
  int star = 0, elsewhere = 0;
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) {
      bool in_star = x >= 288 && y >= 206;
      if (first.At(x, y) != last.At(x, y)) (in_star ? star : elsewhere)++;
    }
  EXPECT_GT(star, 100);
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(DemoTest, RiverPathWaitsForTheLightToBeTouchedAndThenReachesTheEnding) {
  // Taps on the second choice row only: the river is reached, and the game stays there, the
  // hint shown, until the light itself is touched.
  std::string taps = Taps(3000, 30000, 300, {kRow1}) + Taps(30000, 60000, 300, {kRow1, kLight});
  ASSERT_EQ(Run(kStart + taps, 60000, 250), 0);
  std::vector<int> at;
  std::vector<std::string> scenes = Without(Scenes(&at), "EYEBG");
  ASSERT_EQ(Joined(scenes), "TITLEBG HILL HILLYORU RIVER VILLAGE TITLEBG");
  int river = 0, village = 0;
  for (size_t i = 0; i < scenes.size(); i++) {
    if (scenes[i] == "RIVER") river = at[i];
    if (scenes[i] == "VILLAGE") village = at[i];
  }
  EXPECT_LT(river, 20000);
  EXPECT_GT(village, 30000) << "the river was left before the light was touched";
  Shot waiting = ShotAt(29750);
  EXPECT_EQ(Scene(waiting), "RIVER");
  EXPECT_GT(waiting.Ink(9, 188, 290, 13), 50) << "the hint is not shown while waiting";
}

TEST_F(DemoTest, SaveInTheForestThenLoadItFromTheTitleAndPlayOnToTheEnding) {
  // First run: into the forest, where the system menu saves at the waiting page into slot 0
  // (its keys: セーブ, then the slot list's first entry).
  std::string save = At(16000, "key b") + At(16100, "key down") + At(16200, "key c") +
                     At(16300, "key down") + At(16400, "key c");
  ASSERT_EQ(Run(kStart + Taps(3000, 15500, 300, {kRow0}) + save, 17000, 250), 0);
  Shot saved = ShotAt(15750);
  ASSERT_EQ(Scene(saved), "FOREST") << "the forest is not reached where the test saves";
  FILE *f = fopen((dir + "tovan.sav").c_str(), "rb");
  ASSERT_NE(f, nullptr) << "nothing was saved";
  fclose(f);

  // Second run: つづきから opens the slot list at the pointer; its first entry loads the save,
  // which shows the forest with the page that was waiting, and the game plays on.
  std::string load = At(300, "tap 10 10") + At(1800, "move 160 175") + At(2000, "tap 160 175") +
                     At(2400, "key down") + At(2500, "key c");
  ASSERT_EQ(Run(load + Taps(6000, 40000, 300, {kRow0}), 40000, 250), 0);
  Shot loaded = ShotAt(5000);
  EXPECT_EQ(Scene(loaded), "FOREST");
  EXPECT_GT(loaded.Ink(9, 188, 290, 42), 100) << "the saved page is not shown";
  std::vector<std::string> scenes = Without(Scenes(), "EYEBG");
  EXPECT_EQ(Joined(scenes), "TITLEBG FOREST VILLAGE TITLEBG");
}

TEST_F(DemoTest, LoadListClosedWithoutLoadingLeavesTheTitleButtonsWorking) {
  ASSERT_EQ(Run(At(300, "tap 10 10") + At(1800, "move 160 175") + At(2000, "tap 160 175") +
                    At(2500, "key b") + At(3000, "move 160 150") + At(3100, "tap 160 150"),
                6000, 100),
            0);
  // The slot list opens at the pointer (over the right half of the title), and goes away.
  auto changed = [](const Shot &s) {
    int n = 0;
    for (int y = 30; y < 130; y++)
      for (int x = 170; x < 230; x++) n += s.At(x, y) != backgrounds["TITLEBG"][y * 320 + x];
    return n;
  };
  Shot open = ShotAt(2300), closed = ShotAt(2800);
  ASSERT_TRUE(open.ok() && closed.ok());
  EXPECT_GT(changed(open), 3000);
  EXPECT_EQ(changed(closed), 0);
  EXPECT_EQ(Scene(ShotAt(5900)), "HILL") << "はじめる no longer starts the game";
}

TEST_F(DemoTest, EyeCatchLastsItsVoiceAndThreeSecondsUnlessATapLeavesIt) {
  // The virtual clock makes runs with the same input identical, so a first run finds when the
  // path choice shows, and the later runs stop tapping right after it is picked.
  std::string taps = kStart + Taps(3000, 25000, 300, {kRow0});
  ASSERT_EQ(Run(taps, 25000, 100, false, 5000), 0);
  int choice = 0;
  for (int t = 5100; t < 25000 && !choice; t += 100) {
    Shot s = ShotAt(t);  // the cream choice frame over the night hill
    if (s.ok() && (s.At(40, 100) >> 11) >= 28 && ((s.At(40, 100) >> 5) & 63) >= 56) choice = t;
  }
  ASSERT_GT(choice, 0) << "the path choice never showed";
  std::string until_choice;
  for (size_t pos = 0; pos < taps.size();) {
    size_t end = taps.find('\n', pos);
    if (atoi(taps.c_str() + pos) <= choice + 300) until_choice += taps.substr(pos, end + 1 - pos);
    pos = end + 1;
  }

  // Untouched: the eye-catch shows for three seconds at least, then the forest.
  ASSERT_EQ(Run(until_choice, choice + 9000, 100, false, choice), 0);
  std::vector<int> at;
  std::vector<std::string> scenes = Scenes(&at);
  ASSERT_GE(scenes.size(), 2u);
  ASSERT_EQ(scenes[scenes.size() - 2], "EYEBG");
  ASSERT_EQ(scenes.back(), "FOREST");
  EXPECT_GE(at.back() - at[at.size() - 2], 3000);

  // A tap once it shows leaves it at once: the forest comes within its own fade.
  int eye = at[at.size() - 2];
  ASSERT_EQ(Run(until_choice + At(eye + 200, "tap 10 10"), eye + 3000, 100, false, eye), 0);
  scenes = Scenes(&at);
  ASSERT_EQ(scenes.back(), "FOREST");
  EXPECT_LT(at.back(), eye + 1800);
}

TEST_F(DemoTest, QuitButtonEndsThePlayer) {
  ASSERT_EQ(Run(At(300, "tap 10 10") + At(1900, "move 160 200") + At(2000, "tap 160 200"), 6000,
                500),
            0);
  EXPECT_TRUE(ShotAt(1500).ok());
  EXPECT_FALSE(ShotAt(4000).ok()) << "the player was still running after おわる";
}

}  // namespace
