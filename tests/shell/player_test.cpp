// The player program run headless: its flags, and the start-up failures with what they leave
// on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/test_env.h"
#include "common/archive.h"
#include "common/formats.h"
#include "tests/game/game_builder.h"

namespace {

struct PlayerRun {
  int status;
  std::string output;
};

// Runs the player with the given arguments, after `before` (a shell prefix: a cd, variables).
PlayerRun RunCommand(const std::string &cmd);

PlayerRun Player(const std::string &args, const std::string &before = "") {
  return RunCommand(before + "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(TOVAN_BIN) +
                    "/player " + args + " 2>&1");
}

PlayerRun RunCommand(const std::string &cmd) {
  PlayerRun r{-1, ""};
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string NewDir() {
  std::string d = TestMkdtemp("tovan-player-");
  return d.empty() ? d : d + "/";
}

std::vector<char> ReadAll(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(Player, Flags) {
  struct Case {
    const char *args;
    int status;
    const char *says;
  };
  const Case cases[] = {
      {"--help", 0, "--game DIR"},
      {"--bogus", 2, "unknown option --bogus"},
      {"--scale 0", 2, "bad value for --scale"},
      {"--scale=17", 2, "bad value for --scale"},
      {"--backend vga", 2, "bad value for --backend"},
      {"--audio capture", 2, "needs --capture"},
      {"--game", 2, "--game needs a value"},
      {"--game /nonexistent/tovan --backend headless", 1, "no game folder"},
  };
  for (const Case &c : cases) {
    PlayerRun r = Player(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
  }
}

TEST(Player, UnreadableInputScriptNamesTheLine) {
  std::string dir = NewDir();
  struct Case {
    std::string script;
    const char *says;
  };
  const Case cases[] = {
      {"# taps\n10 tap 5 5\n20 tap 400 5\n", "line 3"},
      // A comment longer than a line may be, or holding a zero byte: its tail must not run as
      // "10 quit".
      {"#" + std::string(1022, 'x') + "10 quit\n", "line 1"},
      {std::string("#\0", 2) + std::string(1021, 'x') + "10 quit\n", "line 1"},
      {"5 key c\n5 screenshot " + std::string(1100, 'p') + ".png\n", "line 2"},
  };
  for (const Case &c : cases) {
    std::ofstream(dir + "in.txt") << c.script;
    PlayerRun r = Player("--backend headless --game " + dir + " --input " + dir + "in.txt");
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// Options naming something the run cannot use end it with a message and status 1 instead of
// a run that silently does without.
TEST(Player, OptionsThatCannotBeCarriedOutFail) {
  TestGame g;
  Tg_Begin(&g, "options");
  Tg_AddWindowImages(&g);
  std::string err;
  ASSERT_TRUE(Tg_AddScript(&g, "BOOT", "    wait 100000\n    end\n", &err)) << err;
  ASSERT_TRUE(Tg_Write(&g, &err)) << err;
  const std::string &dir = g.dir;
  ASSERT_EQ(system(("mkdir -p " + dir + "afolder && touch " + dir + "locked.txt && chmod 000 " +
                    dir + "locked.txt").c_str()),
            0);
  std::ofstream(dir + "shot.txt") << "100 screenshot " << dir << "nofolder/x.png\n";
  const std::string game = "--backend headless --run-for 3000 --game " + dir;
  struct Case {
    std::string args;
    const char *says;
  };
  std::vector<Case> cases = {
      {"--input " + dir + "afolder", "is a folder"},
      {"--input " + dir + "missing.txt", "cannot open the input script"},
      {"--capture " + dir + "afolder", "cannot write the sound capture"},
      {"--capture " + dir + "nofolder/c.wav", "cannot write the sound capture"},
      {"--input " + dir + "shot.txt", "cannot write the screenshot"},
  };
  // A file the run may not read (root reads it all the same).
  if (geteuid() != 0) cases.push_back({"--input " + dir + "locked.txt", "cannot open the input script"});
  for (const Case &c : cases) {
    PlayerRun r = Player(game + " " + c.args);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
  }
  EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// Without --game the player looks in the current folder, the program's folder and the user's
// data folder, and says so when none holds a game.
TEST(Player, NoGameNamesWhereItLooked) {
  std::string dir = NewDir();
  PlayerRun r = Player("--backend headless --run-for 100", "cd " + dir + " && XDG_DATA_HOME=" +
                                                                dir + "data ");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("No game found"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(dir), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(std::string(TOVAN_BIN) + "/"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(dir + "data/tovan/game/"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("--game DIR"), std::string::npos) << r.output;

  // A game in the data folder is found there.
  TestGame g;
  Tg_Begin(&g, "datafolder");
  Tg_AddWindowImages(&g);
  std::string err;
  ASSERT_TRUE(Tg_AddScript(&g, "BOOT", "    end\n", &err)) << err;
  ASSERT_TRUE(Tg_Write(&g, &err)) << err;
  ASSERT_EQ(system(("mkdir -p " + dir + "data/tovan && mv " + g.dir + " " + dir +
                    "data/tovan/game").c_str()),
            0);
  r = Player("--backend headless --run-for 100", "cd " + dir + " && XDG_DATA_HOME=" + dir + "data ");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
  EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// Without any display (no DISPLAY, no WAYLAND_DISPLAY, no DRM device) SDL would pick a driver
// that shows nothing; the player says so and runs headless instead. A headless run with no end
// named says that it runs until the game ends; one with --run-for or --input says nothing.
TEST(Player, NoDisplayAtAllRunsHeadlessAndSaysSo) {
  std::string dir = NewDir();
  TestGame g;
  Tg_Begin(&g, "nodisplay");
  Tg_AddWindowImages(&g);
  std::string err;
  ASSERT_TRUE(Tg_AddScript(&g, "BOOT", "    end\n", &err)) << err;
  ASSERT_TRUE(Tg_Write(&g, &err)) << err;
  unsetenv("SDL_VIDEODRIVER");
  PlayerRun r = Player("--game " + g.dir + " --audio null");
  if (access("/dev/dri/card0", F_OK) == 0) {
    // A console's DRM device is a display: this user cannot open it here, which is an error.
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("the kmsdrm video driver could not be started"), std::string::npos)
        << r.output;
  } else {
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("no display (neither DISPLAY nor WAYLAND_DISPLAY is set and there is "
                            "no DRM device); running headless instead"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("it runs until the game ends"), std::string::npos) << r.output;
  }
  r = Player("--backend headless --game " + g.dir + " --run-for 5000");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("until the game ends"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("running headless"), std::string::npos) << r.output;
  EXPECT_EQ(system(("rm -rf " + dir + " " + g.dir).c_str()), 0);
}

// A display that is named but cannot be used ends the start with status 1 and the driver and
// the cause on stderr; no headless run starts in its place.
TEST(Player, UnusableDisplayIsAnErrorNotAHeadlessRun) {
  TestGame g;
  Tg_Begin(&g, "baddisplay");
  Tg_AddWindowImages(&g);
  std::string err;
  ASSERT_TRUE(Tg_AddScript(&g, "BOOT", "loop:\n    msg \"page\"\n    jump @loop\n", &err)) << err;
  ASSERT_TRUE(Tg_Write(&g, &err)) << err;
  int n = 0;  // a display number no X server answers
  for (n = 700 + getpid() % 200; access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0;) n++;
  std::string rt = NewDir();
  struct Case {
    std::string env, driver, cause;
  };
  const Case cases[] = {
      {"DISPLAY=:" + std::to_string(n), "the x11 video driver",
       "no X server answers at DISPLAY=:" + std::to_string(n)},
      {"XDG_RUNTIME_DIR=" + rt + " WAYLAND_DISPLAY=wayland-none SDL_VIDEODRIVER=wayland",
       "the wayland video driver", "no Wayland compositor answers at " + rt + "/wayland-none"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.env);
    // (timeout only keeps a fault from hanging the suite)
    PlayerRun r = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + c.env +
                             " timeout 30 " + std::string(TOVAN_BIN) + "/player --game " + g.dir +
                             " --audio null 2>&1");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("No window could be opened: " + c.driver), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.cause), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("headless"), std::string::npos) << r.output;
  }
  EXPECT_EQ(system(("rm -rf " + rt + " " + g.dir).c_str()), 0);
}

TEST(Player, FailedStartLeavesTheSaveFile) {
  std::string dir = NewDir();
  const std::string save = dir + "tovan.sav";
  std::ofstream(save, std::ios::binary) << std::string(100, '\xAB');
  std::vector<char> before = ReadAll(save);

  // A start that stops exits with 1, so a script or a launcher sees it; the box says where
  // no game was found and how to name one.
  PlayerRun r = Player("--backend headless --game " + dir + " --run-for 2000");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Error in ArcFile_Open()"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("No game in " + dir), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("--game DIR"), std::string::npos) << r.output;
  EXPECT_EQ(ReadAll(save), before);

  // An archive without the game's pictures and scripts: the scenario engine cannot start.
  ASSERT_TRUE(Arc_BeginWrite(dir.c_str()));
  const uint8_t bytes[4] = {1, 2, 3, 4};
  ASSERT_TRUE(Arc_AddEntry("NOTHING.BIN", bytes, 4, 0));
  ASSERT_TRUE(Arc_FinishWrite((dir + "tovan.dat").c_str()));
  r = Player("--backend headless --game " + dir + " --run-for 2000");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Error in Sys_Init()"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Error in ArcFile_Open()"), std::string::npos) << r.output;
  EXPECT_EQ(ReadAll(save), before);
  EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// Reads a PNG as RGB; empty when it cannot be read.
std::vector<uint8_t> ReadPng(const std::string &path, int *w, int *h) {
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> rgb;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return rgb;
  img.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
  *w = (int)img.width;
  *h = (int)img.height;
  return rgb;
}

// A small game played to its end: the picture reaches the frame buffer upright, survives a
// trip to the background, a tap ends the wait, the scenario's end ends the program without a
// quit message, and the save file is written at the exit.
TEST(Player, HeadlessGameRunsToItsEnd) {
  TestGame g;
  Tg_Begin(&g, "shell");
  Tg_AddWindowImages(&g);
  // Left half red, right half blue, a green square at the top-left corner.
  Tg_AddImage(&g, "BG1", 320, 240, [](int x, int y) -> uint16_t {
    if (x < 20 && y < 20) return Tg_Rgb(0, 255, 0);
    return x < 160 ? Tg_Rgb(255, 0, 0) : Tg_Rgb(0, 0, 255);
  });
  std::string err;
  ASSERT_TRUE(Tg_AddScript(&g, "BOOT", "    bg 0, \"BG1\", 0, 0\n    wait 100000\n    end\n", &err))
      << err;
  ASSERT_TRUE(Tg_Write(&g, &err)) << err;
  const std::string &dir = g.dir;
  std::ofstream(dir + "in.txt") << "200 screenshot " << dir << "a.png\n"
                                << "300 focus-out\n"
                                << "700 focus-in\n"
                                << "900 screenshot " << dir << "b.png\n"
                                << "1000 tap 10 10\n"
                                << "5000 screenshot " << dir << "late.png\n";
  PlayerRun r =
      Player("--backend headless --game " + dir + " --input " + dir + "in.txt --run-for 60000");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  for (const char *shot : {"a.png", "b.png"}) {
    SCOPED_TRACE(shot);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = ReadPng(dir + shot, &w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    auto at = [&](int x, int y) {
      return std::vector<uint8_t>(&rgb[(y * w + x) * 3], &rgb[(y * w + x) * 3] + 3);
    };
    EXPECT_EQ(at(5, 5), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(at(100, 200), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(at(300, 10), (std::vector<uint8_t>{0, 0, 255}));
  }
  struct stat st;
  EXPECT_NE(stat((dir + "late.png").c_str(), &st), 0) << "the tap ended the game at once";
  ASSERT_EQ(stat((dir + "tovan.sav").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, SAVE_FILE_SIZE);
  EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// Without a sound device the player says so in one line of its own: the sound library's own
// complaints (ALSA prints a line for every step of its failed look for a card) stay quiet.
TEST(Player, NoSoundDeviceIsOneLine) {
  TestGame g;
  Tg_Begin(&g, "nosound");
  Tg_AddWindowImages(&g);
  std::string err;
  ASSERT_TRUE(Tg_AddScript(&g, "BOOT", "    wait 300\n    end\n", &err)) << err;
  ASSERT_TRUE(Tg_Write(&g, &err)) << err;
  PlayerRun r = Player("--backend headless --audio sdl --game " + g.dir + " --run-for 5000",
                       "XDG_CONFIG_HOME=" + g.dir + " SDL_AUDIODRIVER=alsa ALSA_CARD=tovan-no-such-card " +
                           // what SDL's sound part keeps to the end, in a sanitizer build
                           "LSAN_OPTIONS=suppressions=" + std::string(TOVAN_SOURCE) +
                           "/tests/shell/lsan_sdl.supp:print_suppressions=0 ");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.rfind("player: no sound device (", 0), 0u) << r.output;
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  EXPECT_EQ(system(("rm -rf " + g.dir).c_str()), 0);
}

}  // namespace
