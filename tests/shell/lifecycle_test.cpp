// Suspend and resume around the kept picture, and the one-copy-per-folder lock.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <string>

#include "tests/common/test_env.h"
#include "tests/shell/shell_fixture.h"

namespace {

TEST_F(ShellFixture, SuspendKeepsThePictureAndResumeRestoresIt) {
  Open(2, -480);  // rows bottom-up, so the copy must honour the sign both ways
  FillDisplay();
  Gfx_MarkDirty(0, 0, SCREEN_W, SCREEN_H);
  Disp_Flush();
  g_active = 1;
  Wnd_Show(g_main_window, WND_SHOW);

  Shell_WndProc(g_main_window, WND_KILLFOCUS, 0, 0);
  EXPECT_EQ(g_active, 0);
  ASSERT_NE(g_saved_screen, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(g_saved_screen, g_saved_screen + PLANE_PIXELS), display);
  EXPECT_FALSE(Wnd_IsVisible(g_main_window));
  EXPECT_EQ(Disp_Begin(), nullptr) << "the display is not ours while suspended";
  FillFrameBuffer(0x5555);  // another program draws meanwhile

  Shell_WndProc(g_main_window, WND_KILLFOCUS, 0, 0);  // a second suspend changes nothing
  ASSERT_NE(g_saved_screen, nullptr);

  Shell_WndProc(g_main_window, WND_SETFOCUS, 0, 0);
  EXPECT_EQ(g_active, 1);
  EXPECT_EQ(g_saved_screen, nullptr);
  EXPECT_TRUE(Wnd_IsVisible(g_main_window));
  int wrong = 0;
  for (int y = 0; y < SCREEN_H; y++)
    for (int x = 0; x < SCREEN_W; x++) wrong += Shown(x, y) != Pattern(x, y);
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(Gapi_IsDrawing());

  Shell_Resume();  // resuming while running does nothing
  EXPECT_EQ(g_active, 1);
}

TEST_F(ShellFixture, PictureThatCannotBeReadIsNotKept) {
  FillFrameBuffer(0x1234);
  g_active = 1;
  Gapi_FailBeginDraw(1);
  Shell_Suspend();
  EXPECT_EQ(g_active, 0);
  EXPECT_EQ(g_saved_screen, nullptr);
  Gapi_FailBeginDraw(0);
  Shell_Resume();
  EXPECT_EQ(g_active, 1);
  EXPECT_EQ(Gapi_ReadPixel(3, 4), 0x1234) << "the display keeps what it shows";
}

std::string TempDir() {
  return TestMkdtemp("tovan-shell-");
}

struct RunResult {
  int status;
  std::string output;
};

// Runs the player on the SDL backend without a display (so it falls back to headless) with
// the given runtime folder ("" = none); stdout and stderr together.
RunResult RunPlayer(const std::string &game, const std::string &runtime) {
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY ";
  cmd += runtime.empty() ? "-u XDG_RUNTIME_DIR " : "XDG_RUNTIME_DIR=" + runtime + " ";
  cmd += "SDL_VIDEODRIVER=x11 ";
  cmd += std::string(TOVAN_BIN) + "/player --game " + game + " --run-for 1000 2>&1";
  RunResult r{-1, ""};
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The lock is the game folder itself: a second copy finds it taken whatever its environment
// and whatever path names the folder, says so on stderr, ends with 0, and the first copy sees
// its request to come to the front once.
TEST(Instance, SecondCopyOfAFolderAsksTheFirstToComeToTheFront) {
  std::string game = TempDir(), other = TempDir(), runtime = TempDir(), links = TempDir();
  ASSERT_FALSE(game.empty());
  ASSERT_EQ(symlink(game.c_str(), (links + "/game").c_str()), 0);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ASSERT_EQ(Wnd_ClaimInstance(game.c_str()), 1);
  EXPECT_EQ(Wnd_TakeFrontRequest(), 0);
  struct Case {
    std::string folder, runtime;
  } cases[] = {{game, runtime}, {game, ""}, {game, other}, {links + "/game", ""},
               {game + "/./", runtime}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folder + " with runtime folder " + c.runtime);
    RunResult second = RunPlayer(c.folder, c.runtime);
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.output.find("is already running; it has been brought to the front"),
              std::string::npos)
        << second.output;
    EXPECT_EQ(second.output.find("Error"), std::string::npos) << second.output;
    EXPECT_EQ(Wnd_TakeFrontRequest(), 1);
    EXPECT_EQ(Wnd_TakeFrontRequest(), 0) << "one request is seen once";
  }

  RunResult elsewhere = RunPlayer(other, "");  // another game folder is another game
  EXPECT_NE(elsewhere.output.find("Error in ArcFile_Open()"), std::string::npos)
      << elsewhere.output;
  EXPECT_EQ(Wnd_TakeFrontRequest(), 0);

  Wnd_ReleaseInstance();
  RunResult after = RunPlayer(game, "");  // the lock goes with the first copy
  EXPECT_NE(after.output.find("Error in ArcFile_Open()"), std::string::npos) << after.output;
  EXPECT_EQ(Wnd_ClaimInstance("/nonexistent/folder"), 1) << "no lock possible: run unguarded";
  Wnd_ReleaseInstance();
  unsetenv("XDG_RUNTIME_DIR");
  std::string cmd = "rm -rf " + game + " " + other + " " + runtime + " " + links;
  EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
