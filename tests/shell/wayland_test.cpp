// The player as a native Wayland client with its default settings: weston (with its X11 back
// end on the test's own Xvfb, which gives it a seat) runs in a runtime folder of the test's
// own, the player finds it through WAYLAND_DISPLAY alone, and its picture is read back from
// weston's output window. Real input goes through weston: a click turns the page, F11 takes
// fullscreen and gives it back, the decorations' maximise button resizes the window. The output as seen is kept in desktop-shots/.
#include "tests/shell/desktop_fixture.h"

namespace {

const int kOutputW = 1024, kOutputH = 640;  // weston's output

struct WaylandFixture : DesktopFixture {
  pid_t weston = -1;
  std::string runtime, socket_name = "tovan-test";

  void TearDown() override {
    StopPlayer();
    if (weston > 0) {
      kill(weston, SIGTERM);
      waitpid(weston, nullptr, 0);
    }
    if (!runtime.empty()) {
      EXPECT_EQ(system(("rm -rf " + runtime).c_str()), 0);
    }
    DesktopFixture::TearDown();
  }

  void StartWeston() {
    if (access("/usr/bin/weston", X_OK) != 0) GTEST_SKIP() << "weston is not installed";
    char tmpl[] = "/tmp/tovan-wayland-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    runtime = tmpl;  // mkdtemp makes it 0700, as a runtime folder must be
    std::string log = dir + "weston.log";
    weston = fork();
    if (weston == 0) {
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      freopen(log.c_str(), "w", stderr);
      freopen(log.c_str(), "a", stdout);
      execl("/usr/bin/weston", "weston", "--backend=x11-backend.so", "--no-config",
            ("--socket=" + socket_name).c_str(), ("--width=" + std::to_string(kOutputW)).c_str(),
            ("--height=" + std::to_string(kOutputH)).c_str(), "--idle-time=0", (char *)nullptr);
      _exit(127);
    }
    ASSERT_GT(weston, 0);
    std::string sock = runtime + "/" + socket_name;
    ASSERT_TRUE(WaitFor([&] { return access(sock.c_str(), F_OK) == 0; }, 10000))
        << "weston did not start: " << Sh("cat " + log);
    // Its output is an X window; the picture is read from there.
    ASSERT_TRUE(WaitFor([&] {
      std::string id = Sh("xdotool search --class '^Weston Compositor$' 2>/dev/null | head -1");
      win = (Window)strtoul(id.c_str(), nullptr, 10);
      int w, h;
      WindowSize(&w, &h);
      return win != 0 && w == kOutputW && h == kOutputH;
    }, 10000)) << "no weston output window";
  }

  void StartWaylandPlayer() {
    player = fork();
    if (player == 0) {
      unsetenv("DISPLAY");
      unsetenv("SDL_VIDEODRIVER");  // the default choice must find Wayland by itself
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      setenv("WAYLAND_DISPLAY", socket_name.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (dir + "config").c_str(), 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      std::string supp = std::string(TOVAN_SOURCE) + "/tests/shell/lsan_sdl.supp";
      // Wayland draws through Mesa's GL driver, unloaded before the leak checker looks (see
      // the screen tests): the leak check is off here, the address checks stay on.
      setenv("LSAN_OPTIONS", ("suppressions=" + supp + ":detect_leaks=0").c_str(), 1);
      freopen(err_path.c_str(), "w", stderr);
      std::string bin = std::string(TOVAN_BIN) + "/player";
      execl(bin.c_str(), "player", "--game", dir.c_str(), "--timing", (char *)nullptr);
      _exit(127);
    }
    ASSERT_GT(player, 0);
  }

  // Where the picture's top-left corner is on weston's output, and the scale it is shown at;
  // false when it is not shown. Found from the blue square in its bottom-right corner (4 x 4
  // picture pixels): weston may place a new window with its top under the panel.
  static bool FindPicture(const Capture &c, int *x, int *y, int *s) {
    uint32_t blue = Rgb888(kBlue);
    for (int yy = c.h - 1; yy >= 0; yy--)
      for (int xx = c.w - 1; xx >= 0; xx--) {
        if (c.At(xx, yy) != blue || c.At(xx + 1, yy) == blue || c.At(xx, yy + 1) == blue) continue;
        int run = 0;
        while (c.At(xx - run, yy) == blue) run++;
        if (run % 4) continue;
        *s = run / 4;
        *x = xx - 320 * *s + 1;
        *y = yy - 240 * *s + 1;
        return true;
      }
    return false;
  }

  // The whole picture at scale s with its top-left corner at (x, y): the green square's right
  // edge where that scale puts it (below weston's panel), and a page's colour in the middle.
  int PageAt(const Capture &c, int x, int y, int s) {
    if (c.At(x + 20 * s - 1, y + 20 * s - 1) != Rgb888(kGreen)) return -1;
    if (c.At(x + 20 * s, y + 20 * s - 1) == Rgb888(kGreen)) return -1;
    uint32_t p = c.At(x + 100 * s, y + 50 * s);
    for (int k = 0; k < 8; k++)
      if (p == Rgb888(PageColour(k))) return k;
    return -1;
  }
};

TEST_F(WaylandFixture, DefaultSettingsShowTheGameAndTakeInput) {
  if (IsSkipped() || HasFatalFailure()) return;
  StartWeston();
  if (IsSkipped() || HasFatalFailure()) return;
  StartWaylandPlayer();
  if (HasFatalFailure()) return;

  // A window of its own, at the largest whole scale that fits the output (2 on 1024 x 640).
  Capture c;
  int x = 0, y = 0, s = 0, page = -1;
  ASSERT_TRUE(WaitFor([&] {
    c = Grab();
    return FindPicture(c, &x, &y, &s) && (page = PageAt(c, x, y, s)) >= 0;
  }, 10000)) << "no picture on weston's output\n" << Stderr() << (Keep(c, "wayland-failed"), "");
  EXPECT_EQ(s, 2);
  Keep(c, "wayland-window");
  std::string err = Stderr();
  EXPECT_NE(err.find("(wayland)"), std::string::npos) << "not a native Wayland window: " << err;
  EXPECT_EQ(err.find("headless"), std::string::npos) << err;
  EXPECT_EQ(err.find("Compose"), std::string::npos) << "compose-file noise: " << err;

  // A click on the picture turns the page (one while the page is still being typed out only
  // shows the rest of it: the clicks go on until the page turns).
  // weston takes the pointer from the events it sees: it leaves weston's output window and
  // comes back in (the X server says it entered), then moves in small steps to the picture.
  std::string w = std::to_string(win);
  int next = -1;
  for (int clicks = 0; clicks < 5 && (next < 0 || next == page); clicks++) {
    Xdo("mousemove " + std::to_string(kOutputW + 100) + " " + std::to_string(kOutputH + 100));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int step = 3; step >= 0; step--) {
      Xdo("mousemove --window " + w + " " + std::to_string(x + 160 * s - 10 * step) + " " +
          std::to_string(y + 100 * s));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Xdo("click 1");
    WaitFor([&] {
      c = Grab();
      return FindPicture(c, &x, &y, &s) && (next = PageAt(c, x, y, s)) >= 0 && next != page;
    }, 1000);
  }
  EXPECT_EQ(next, (page + 1) % 8) << "the clicks did not turn the page" << (Keep(c, "wayland-click-failed"), "");

  // F11: the picture fills the output at a whole scale, centred on black; F11 again gives the
  // window back at its scale.
  Xdo("key F11");
  int fx = (kOutputW - 640) / 2, fy = (kOutputH - 480) / 2;
  EXPECT_TRUE(WaitFor([&] {
    c = Grab();
    return FindPicture(c, &x, &y, &s) && x == fx && y == fy && s == 2 && PageAt(c, x, y, s) >= 0 &&
           c.At(fx - 1, fy + 100) == 0 && c.At(10, 10) == 0 && c.At(kOutputW - 1, kOutputH - 1) == 0;
  }, 5000)) << "no fullscreen picture: at " << x << "," << y << " scale " << s
             << (Keep(c, "wayland-fullscreen-failed"), "");
  Keep(c, "wayland-fullscreen");
  Xdo("key F11");
  EXPECT_TRUE(WaitFor([&] {
    c = Grab();
    return FindPicture(c, &x, &y, &s) && s == 2 && PageAt(c, x, y, s) >= 0 && c.At(10, 10) != 0;
  }, 5000)) << "the window did not come back";
  Keep(c, "wayland-back");

  // Resizing: the decorations' maximise button (at the title bar's right, left of the close
  // button) gives the window the output less weston's panel, and the picture refits there at
  // the largest whole scale, centred on black.
  // (weston may have placed the window with its title bar under the panel, out of reach.)
  int bx = x + 320 * s - 48, by = y - 12;
  if (by < 40) {
    std::printf("the title bar is under weston's panel: the maximise step is left out\n");
    EXPECT_EQ(StopPlayer(), 0) << Stderr();
    return;
  }
  Xdo("mousemove " + std::to_string(kOutputW + 100) + " " + std::to_string(kOutputH + 100));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int step = 3; step >= 0; step--) {
    Xdo("mousemove --window " + w + " " + std::to_string(bx - 10 * step) + " " + std::to_string(by));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Xdo("click 1");
  EXPECT_TRUE(WaitFor([&] {
    c = Grab();
    return FindPicture(c, &x, &y, &s) && s == 2 && x == (kOutputW - 640) / 2 &&
           PageAt(c, x, y, s) >= 0 && c.At(x - 1, y + 100) == 0 && c.At(x + 640, y + 100) == 0;
  }, 5000)) << "the maximised window does not show the picture refitted: at " << x << "," << y
             << " scale " << s << (Keep(c, "wayland-maximise-failed"), "");
  Keep(c, "wayland-maximised");

  EXPECT_EQ(StopPlayer(), 0) << Stderr();
}

}  // namespace
