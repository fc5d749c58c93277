// The player run headless on small games, driven by input scripts on the virtual clock; each
// test asserts what a player would see (screenshots) or hear (the captured sound).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/game/play_support.h"

namespace {

class PlayTest : public ::testing::Test {
 protected:
  TestGame game;
  std::string err;
  void SetUp() override {
    Tg_Begin(&game, "play");
    ASSERT_FALSE(game.dir.empty());
    ASSERT_TRUE(Play_AddAssets(&game, &err)) << err;
  }
  void TearDown() override {
    if (!HasFailure()) {
      std::string cmd = "rm -rf '" + game.dir + "'";
      (void)!system(cmd.c_str());
    }
  }
  // Writes the game with BOOT = boot and TITLE = title (when given).
  void Write(const std::string &boot, const std::string &title = "    wait -1\n") {
    ASSERT_TRUE(Tg_AddScript(&game, "BOOT", boot, &err)) << err;
    ASSERT_TRUE(Tg_AddScript(&game, "TITLE", title, &err)) << err;
    ASSERT_TRUE(Tg_Write(&game, &err)) << err;
  }
  std::string Path(const std::string &name) { return game.dir + name; }
  Shot ShotAt(const std::string &name) { return Play_ReadPng(Path(name)); }
};

// Input lines: "<ms> <action>".
std::string At(int ms, const std::string &action) { return std::to_string(ms) + " " + action + "\n"; }

const uint16_t kRed = Tg_Rgb(200, 0, 0), kBlue = Tg_Rgb(0, 0, 200);

// Ink of the message text at column c of line 0 (the text is white on the dark frame).
int Ink(const Shot &s, int c, int line = 0) { return s.Bright(9 + 6 * c, 188 + 14 * line, 6, 13); }

TEST_F(PlayTest, TextIsTypedAt40MsACharacterWithANamePlateAndCompletedByATap) {
  Write("    bg 0, \"bg1\", 0, 0\n    showwindow\n    speaker \"AB\"\n"
        "    msg \"AAAAAAAAAA\"\n    wait -1\n");
  std::string in = At(105, "screenshot " + Path("a.png")) + At(145, "screenshot " + Path("b.png")) +
                   At(150, "tap 100 50") + At(170, "screenshot " + Path("c.png"));
  ASSERT_EQ(Play_Run(game, in, 300), 0);
  Shot a = ShotAt("a.png"), b = ShotAt("b.png"), c = ShotAt("c.png");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_GT(Ink(a, 1), 0);
  EXPECT_EQ(Ink(a, 2), 0);
  EXPECT_GT(Ink(b, 2), 0);
  EXPECT_EQ(Ink(b, 3), 0);
  for (int col = 0; col < 10; col++) EXPECT_GT(Ink(c, col), 0) << col;
  EXPECT_EQ(Ink(c, 10), 0);
  // The name plate (plate 1 for a two-byte name) and the name on it.
  EXPECT_NE(a.At(100, 170), c.At(100, 150));
  EXPECT_GT(a.Bright(20, 167, 12, 13), 0);
  // Above the window the background shows.
  EXPECT_EQ(c.At(100, 50), kRed);
}

TEST_F(PlayTest, PageWaitIsTurnedByATapAndByTheRightKey) {
  Write("    showwindow\n    msg \"AAA\"\n    msg \"BBBBB\"\n    msg \"CC\"\n    wait -1\n");
  std::string in = At(400, "screenshot " + Path("a.png")) + At(410, "tap 100 50") +
                   At(800, "screenshot " + Path("b.png")) + At(810, "key right") +
                   At(1200, "screenshot " + Path("c.png"));
  ASSERT_EQ(Play_Run(game, in, 1300), 0);
  Shot a = ShotAt("a.png"), b = ShotAt("b.png"), c = ShotAt("c.png");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_GT(Ink(a, 2), 0);
  EXPECT_EQ(Ink(a, 3), 0);  // the first page waits for a tap
  EXPECT_GT(Ink(b, 4), 0);
  EXPECT_EQ(Ink(b, 5), 0);
  EXPECT_GT(Ink(c, 1), 0);
  EXPECT_EQ(Ink(c, 2), 0);
}

TEST_F(PlayTest, SecondaryClickHidesTheWindowAndAnyClickShowsItAgain) {
  Write("    bg 0, \"bg1\", 0, 0\n    showwindow\n    msg \"AAA\"\n"
        "    bg 0, \"bg2\", 0, 0\n    wait -1\n");
  std::string in = At(300, "rtap 100 50") + At(350, "screenshot " + Path("hidden.png")) +
                   At(400, "tap 100 50") + At(450, "screenshot " + Path("shown.png")) +
                   At(500, "tap 100 50") + At(550, "screenshot " + Path("turned.png"));
  ASSERT_EQ(Play_Run(game, in, 600), 0);
  Shot h = ShotAt("hidden.png"), s = ShotAt("shown.png"), t = ShotAt("turned.png");
  ASSERT_TRUE(h.ok() && s.ok() && t.ok());
  EXPECT_EQ(h.At(150, 200), kRed);  // no window over the background
  EXPECT_EQ(Ink(h, 0), 0);
  EXPECT_NE(s.At(150, 200), kRed);  // the window and its text are back, still waiting
  EXPECT_GT(Ink(s, 2), 0);
  EXPECT_EQ(s.At(150, 50), kRed);
  EXPECT_EQ(t.At(150, 50), kBlue);  // the next tap turned the page
}

// Two choice rounds: the first picked with the keys, the second with a tap. The result shows
// as the background: blue when R0 was 2 and then 3.
const char *kChoiceGame =
    "    bg 0, \"bg1\", 0, 0\n"
    "    choices 0, 0, \"Alpha\", \"Beta\", \"Gamma\"\n    set v1, r0\n"
    "    choices 0, 0, \"One\", \"Two\", \"Three\"\n    set v2, r0\n"
    "    eq v3, v1, 2\n    eq v4, v2, 3\n    and v3, v4\n    jumpif r0, @right\n"
    "    bg 0, \".white\", 0, 0\n    wait -1\n"
    "right:\n    bg 0, \"bg2\", 0, 0\n    wait -1\n";

TEST_F(PlayTest, ChoicePickedWithTheKeysAndWithATapSetsRegisterZero) {
  Write(kChoiceGame);
  std::string in = At(80, "screenshot " + Path("before.png")) + At(100, "key down") +
                   At(150, "key down") +
                   At(200, "screenshot " + Path("keys.png")) + At(250, "key c") +
                   At(400, "tap 60 117") + At(600, "screenshot " + Path("end.png"));
  ASSERT_EQ(Play_Run(game, in, 700), 0);
  Shot b = ShotAt("before.png"), k = ShotAt("keys.png"), e = ShotAt("end.png");
  ASSERT_TRUE(b.ok() && k.ok() && e.ok());
  // Row 1 ("Beta") is highlighted: an inverted band past its text; row 0 is as before.
  EXPECT_EQ(k.At(84, 104), (uint16_t)~b.At(84, 104));
  EXPECT_EQ(k.At(84, 93), b.At(84, 93));
  EXPECT_EQ(e.At(150, 50), kBlue);
}

TEST_F(PlayTest, ButtonIsSelectedByThePointerAndClicked) {
  Write("    bg 0, \"bg1\", 0, 0\n    sprloadat \"btnh\", 200, 200, 0, 0\n    set v10, r0\n"
        "    clearbuttons\n    button 0, 200, 200, 120, 40, v10\n    buttontarget 0, @hit\n"
        "    buttons\n    wait -1\nhit:\n    bg 0, \"bg2\", 0, 0\n    wait -1\n");
  std::string in = At(100, "move 120 110") + At(150, "screenshot " + Path("on.png")) +
                   At(200, "move 10 10") + At(250, "screenshot " + Path("off.png")) +
                   At(300, "tap 110 105") + At(400, "screenshot " + Path("hit.png"));
  ASSERT_EQ(Play_Run(game, in, 500), 0);
  Shot on = ShotAt("on.png"), off = ShotAt("off.png"), hit = ShotAt("hit.png");
  ASSERT_TRUE(on.ok() && off.ok() && hit.ok());
  EXPECT_EQ(on.At(130, 110), Tg_Rgb(0, 255, 0));
  EXPECT_EQ(off.At(130, 110), kRed);
  EXPECT_EQ(hit.At(10, 10), kBlue);
}

TEST_F(PlayTest, EndlessWaitIgnoresTapsAndSkipButNotATapJump) {
  Write("    bg 0, \"bg1\", 0, 0\n    wait -1\n    bg 0, \"bg2\", 0, 0\n    wait -1\n");
  std::string in = At(100, "tap 10 10") + At(200, "key left") + At(300, "key c") +
                   At(600, "screenshot " + Path("still.png"));
  ASSERT_EQ(Play_Run(game, in, 700), 0);
  EXPECT_EQ(ShotAt("still.png").At(10, 10), kRed);

  Write("    bg 0, \"bg1\", 0, 0\n    tapjump @out\n    wait -1\nout:\n    tapjump\n"
        "    bg 0, \"bg2\", 0, 0\n    wait -1\n");
  in = At(100, "tap 10 10") + At(300, "screenshot " + Path("jumped.png"));
  ASSERT_EQ(Play_Run(game, in, 400), 0);
  EXPECT_EQ(ShotAt("jumped.png").At(10, 10), kBlue);
}

// 300 waits of one second: skipping runs through them in well under a second.
std::string SkipLoop(bool lock) {
  return std::string("    bg 0, \"bg1\", 0, 0\n") + (lock ? "    skiplock 0\n" : "") +
         "    set v1, 0\nloop:\n    add v1, 1\n    wait 1000\n    lt v2, v1, 300\n"
         "    jumpif v2, @loop\n    bg 0, \"bg2\", 0, 0\n    wait -1\n";
}

TEST_F(PlayTest, SkipModeStartsWithTheLeftKeyAndATapStopsIt) {
  Write(SkipLoop(false));
  ASSERT_EQ(Play_Run(game, At(100, "key left") + At(2500, "screenshot " + Path("skip.png")), 2600), 0);
  EXPECT_EQ(ShotAt("skip.png").At(10, 10), kBlue);

  ASSERT_EQ(Play_Run(game, At(100, "key left") + At(250, "tap 10 10") +
                               At(2500, "screenshot " + Path("stopped.png")), 2600), 0);
  EXPECT_EQ(ShotAt("stopped.png").At(10, 10), kRed);
}

TEST_F(PlayTest, SkipLockKeepsTheLeftKeyFromSkipping) {
  Write(SkipLoop(true));
  ASSERT_EQ(Play_Run(game, At(100, "key left") + At(2500, "screenshot " + Path("locked.png")), 2600), 0);
  EXPECT_EQ(ShotAt("locked.png").At(10, 10), kRed);
}

// The music heard in 100 ms windows: 'a' for 440 Hz, 'b' for 660 Hz, '-' for neither.
std::string Heard(const Capture &c) {
  std::string out;
  int ms = c.rate > 0 ? (int)(c.samples.size() / (size_t)c.channels * 1000 / (size_t)c.rate) : 0;
  for (int t = 0; t + 100 <= ms; t += 100) {
    double a = c.Tone(440, t, t + 100), b = c.Tone(660, t, t + 100);
    out += a > 1000 && a > 4 * b ? 'a' : b > 1000 && b > 4 * a ? 'b' : '-';
  }
  return out;
}

TEST_F(PlayTest, MusicAlreadyPlayingDoesNotRestart) {
  // THEME is 440 Hz for its first second, then 660 Hz: a restart brings the 440 Hz back.
  Write("    bgm \"theme\"\n    wait 1200\n    bgm \"THEME\", 0\n    wait -1\n");
  std::string wav = Path("same.wav");
  ASSERT_EQ(Play_Run(game, "", 2500, wav), 0);
  std::string same = Heard(Play_ReadWav(wav));
  ASSERT_NE(same.find('b'), std::string::npos) << "the capture never reached 660 Hz: " << same;
  EXPECT_NE(same.find('a'), std::string::npos) << same;
  EXPECT_EQ(same.find('a', same.find('b')), std::string::npos) << same;

  // Another name does switch the music at once: the control for the check above.
  Write("    bgm \"theme\"\n    wait 1200\n    bgm \"other\"\n    wait 300\n    bgm \"theme\"\n"
        "    wait -1\n");
  wav = Path("again.wav");
  ASSERT_EQ(Play_Run(game, "", 2500, wav), 0);
  std::string again = Heard(Play_ReadWav(wav));
  size_t b = again.find('b');
  ASSERT_NE(b, std::string::npos) << "the capture never reached 660 Hz: " << again;
  EXPECT_NE(again.find('a', b), std::string::npos) << again;
}

}  // namespace
