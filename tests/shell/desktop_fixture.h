// The player's SDL window on a real X server of the test's own (Xvfb, with or without a window
// manager), driven by xdotool and read back through Xlib: the fixture and its helpers, shared by
// the desktop window tests and the screen-size tests.
#pragma once
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/xvfb.h"
#include "common/formats.h"
#include "tests/common/test_env.h"
#include "tests/game/game_builder.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// A window read while it is being resized or remapped fails; the reader then tries again,
// instead of Xlib ending the test.
int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

// Waits for a lasting state; the time allowed grows on a slow or emulated machine.
inline bool WaitFor(const std::function<bool()> &cond, int timeout_ms) {
  return TestWaitFor(cond, timeout_ms);
}

std::string Sh(const std::string &cmd) { return TestRunCommand(cmd).out; }

// A game of eight pages in a loop, each over a background of its own colour, so the colour at
// the top-left of the picture tells the page. Every background has a green square in its
// top-left corner and a blue one in its bottom-right corner, outside the message window.
const uint16_t kGreen = Tg_Rgb(0, 255, 0), kBlue = Tg_Rgb(0, 0, 255);

uint16_t PageColour(int k) { return Tg_Rgb(40 + 25 * k, 60, 255 - 25 * k); }

bool MakeGame(TestGame *g, std::string *err) {
  Tg_Begin(g, "desktop");
  Tg_AddWindowImages(g);
  std::string script = "loop:\n";
  for (int k = 0; k < 8; k++) {
    std::string name = "PAGE" + std::to_string(k);
    Tg_AddImage(g, name.c_str(), 320, 240, [k](int x, int y) -> uint16_t {
      if (x < 20 && y < 20) return kGreen;
      if (x >= 316 && y >= 236) return kBlue;
      return PageColour(k);
    });
    script += "    bg 0, \"" + name + "\", 0, 0\n    showwindow\n    msg \"page\"\n";
  }
  script += "    jump @loop\n";
  return Tg_AddScript(g, "BOOT", script, err) && Tg_Write(g, err);
}

struct Capture {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB
  uint32_t At(int x, int y) const {
    return x >= 0 && y >= 0 && x < w && y < h ? rgb[(size_t)y * w + x] : 0xFFFFFFFFu;
  }
};

uint32_t Rgb888(uint16_t p) {
  uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

struct DesktopFixture : testing::Test {
  int screen_w = 1280, screen_h = 1024;  // the Xvfb screen (a derived fixture may change it)
  std::string lsan_extra;  // more leak checker options for the player ("" = none)
  pid_t xvfb = -1, wm = -1, player = -1;
  std::string disp, dir, err_path;
  Display *x = nullptr;
  Window win = 0;
  TestGame game;

  void StartXvfb() {
    if (access("/usr/bin/Xvfb", X_OK) != 0 || Sh("command -v xdotool").empty())
      GTEST_SKIP() << "Xvfb or xdotool is not installed";
    std::string screen = std::to_string(screen_w) + "x" + std::to_string(screen_h) + "x24";
    xvfb = TestStartXvfb(screen, &disp);
    ASSERT_GT(xvfb, 0) << "no Xvfb";
    setenv("DISPLAY", disp.c_str(), 1);
    ASSERT_TRUE(WaitFor([&] { return (x = XOpenDisplay(disp.c_str())) != nullptr; }, 5000));
    XSetErrorHandler(IgnoreXErrors);
  }

  // With until_managed false it returns as soon as openbox announces itself, before it takes
  // on new windows (a window mapped then may have its map request dropped).
  void StartWindowManager(bool until_managed = true) {
    if (access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed";
    wm = fork();
    if (wm == 0) {
      execl("/usr/bin/openbox", "openbox", "--sm-disable", (char *)nullptr);
      _exit(127);
    }
    ASSERT_GT(wm, 0);
    // A window manager announces itself on the root window.
    Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    ASSERT_TRUE(WaitFor([&] {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char *data = nullptr;
      int ok = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, AnyPropertyType,
                                  &type, &format, &count, &after, &data) == Success && count > 0;
      if (data) XFree(data);
      return ok;
    }, 5000)) << "openbox did not start";
    if (!until_managed) return;
    // The announcement comes before openbox takes on new windows: a window mapped in between
    // stays unmapped for good. A probe window of our own that gets framed (reparented away
    // from the root) shows that it now manages what is mapped; until then it is mapped again
    // every half second.
    Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 16, 16, 0, 0, 0);
    int polls = 0;
    ASSERT_TRUE(WaitFor([&] {
      if (polls++ % 25 == 0) {
        XUnmapWindow(x, probe);
        XMapWindow(x, probe);
      }
      Window root, parent, *kids = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(x, probe, &root, &parent, &kids, &n)) return false;
      if (kids) XFree(kids);
      return parent != root;
    }, 10000)) << "openbox does not manage new windows";
    XDestroyWindow(x, probe);
    XSync(x, False);
  }

  void SetUp() override {
    StartXvfb();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string e;
    ASSERT_TRUE(MakeGame(&game, &e)) << e;
    dir = game.dir;
    err_path = dir + "player.err";
  }

  // Starts the player on the fixture's game and waits for its window to show the first page
  // (or, with ready given, for that to hold).
  // Starts the player without waiting for anything.
  void SpawnPlayer(const std::string &args) {
    player = fork();
    if (player == 0) {
      setpgid(0, 0);  // a group of its own, which StopPlayer ends whole
      setenv("XDG_CONFIG_HOME", (dir + "config").c_str(), 1);
      setenv("XDG_PICTURES_DIR", (dir + "pictures").c_str(), 1);
      setenv("SDL_VIDEODRIVER", "x11", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      // SDL and the X libraries keep memory to the end of the process; only theirs is excused.
      std::string supp = std::string(TOVAN_SOURCE) + "/tests/shell/lsan_sdl.supp";
      setenv("LSAN_OPTIONS", ("suppressions=" + supp + lsan_extra).c_str(), 1);
      freopen(err_path.c_str(), "w", stderr);
      std::string bin = std::string(TOVAN_BIN) + "/player";
      std::string cmd = bin + " --game " + dir + " " + args;
      execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), (char *)nullptr);
      _exit(127);
    }
  }

  void StartPlayer(const std::string &args, const std::function<bool()> &ready = nullptr) {
    SpawnPlayer(args);
    ASSERT_GT(player, 0);
    // The window is ours once it is mapped and shows the game's first page.
    ASSERT_TRUE(WaitFor([&] {
      std::string id = Sh("xdotool search --onlyvisible --name '^Tovan$' 2>/dev/null | head -1");
      win = (Window)strtoul(id.c_str(), nullptr, 10);
      return win != 0;
    }, 10000)) << "no player window\n" << Stderr();
    if (ready) {
      ASSERT_TRUE(WaitFor(ready, 10000)) << "the window is not ready\n" << Stderr();
      return;
    }
    ASSERT_TRUE(WaitFor([&] { return PageShown() >= 0; }, 10000)) << "no page shown";
  }

  // Ends the player as a desktop does (the player turns the signal into a quit) and waits.
  int StopPlayer() {
    if (player <= 0) return -1;
    kill(player, SIGTERM);
    int status = 0;
    bool done = WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 10000);
    if (!done) {
      kill(player, SIGKILL);
      waitpid(player, &status, 0);
    }
    // Whatever the player left in its group (a message box's own process) ends with it: a
    // process that outlived the test would hold the test runner's output open.
    kill(-player, SIGKILL);
    player = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Ends the window manager and the X server (a test may start fresh ones).
  void StopX() {
    if (x) XCloseDisplay(x);
    x = nullptr;
    for (pid_t *p : {&wm, &xvfb})
      if (*p > 0) {
        kill(*p, SIGTERM);
        waitpid(*p, nullptr, 0);
        *p = -1;
      }
  }

  void TearDown() override {
    StopPlayer();
    StopX();
    if (!dir.empty()) {
      EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
    }
  }

  std::string Stderr() const {
    std::ifstream f(err_path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  void WindowSize(int *w, int *h) {
    XWindowAttributes a;
    *w = *h = 0;
    if (win && XGetWindowAttributes(x, win, &a)) {
      *w = a.width;
      *h = a.height;
    }
  }

  Capture Grab() {
    Capture c;
    int w, h;
    WindowSize(&w, &h);
    if (w <= 0 || h <= 0) return c;
    XImage *img = XGetImage(x, win, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!img) return c;
    c.w = w;
    c.h = h;
    c.rgb.resize((size_t)w * h);
    for (int y = 0; y < h; y++)
      for (int xx = 0; xx < w; xx++) c.rgb[(size_t)y * w + xx] = XGetPixel(img, xx, y) & 0xFFFFFF;
    XDestroyImage(img);
    return c;
  }

  // The page whose colour fills the picture, found from the window at its whole scale; -1
  // when the window does not show the picture so.
  int PageShown() {
    Capture c = Grab();
    int s = FitScale(c);
    if (s < 1) return -1;
    uint32_t p = c.At((c.w - 320 * s) / 2 + 100 * s, (c.h - 240 * s) / 2 + 50 * s);
    for (int k = 0; k < 8; k++)
      if (p == Rgb888(PageColour(k))) return k;
    return -1;
  }

  static int FitScale(const Capture &c) {
    int s = c.w / 320 < c.h / 240 ? c.w / 320 : c.h / 240;
    return s;
  }

  // The whole picture at scale s, centred, on black: both corner squares exactly where and as
  // large as that scale puts them, and black just outside the picture.
  void ExpectWholePicture(const Capture &c, int s, const char *what) {
    SCOPED_TRACE(what);
    ASSERT_GE(s, 1);
    int ox = (c.w - 320 * s) / 2, oy = (c.h - 240 * s) / 2;
    uint32_t green = Rgb888(kGreen), blue = Rgb888(kBlue);
    EXPECT_EQ(c.At(ox, oy), green);
    EXPECT_EQ(c.At(ox + 20 * s - 1, oy + 20 * s - 1), green);
    EXPECT_NE(c.At(ox + 20 * s, oy + 20 * s - 1), green) << "the picture is not at scale " << s;
    EXPECT_EQ(c.At(ox + 320 * s - 1, oy + 240 * s - 1), blue);
    EXPECT_EQ(c.At(ox + 316 * s, oy + 236 * s), blue);
    EXPECT_NE(c.At(ox + 316 * s - 1, oy + 236 * s), blue) << "the picture is not at scale " << s;
    if (ox > 0) {
      EXPECT_EQ(c.At(ox - 1, oy + 10), 0u) << "no black bar at the left";
    }
    if (oy > 0) {
      EXPECT_EQ(c.At(ox + 10, oy - 1), 0u) << "no black bar at the top";
    }
    if (ox + 320 * s < c.w) {
      EXPECT_EQ(c.At(ox + 320 * s, oy + 10), 0u);
    }
    if (oy + 240 * s < c.h) {
      EXPECT_EQ(c.At(ox + 10, oy + 240 * s), 0u);
    }
  }

  // Keeps what the window showed in the build folder (desktop-shots/NAME.png).
  static void Keep(const Capture &c, const std::string &name) {
    mkdir("desktop-shots", 0777);
    std::vector<uint8_t> rgb((size_t)c.w * c.h * 3);
    for (size_t i = 0; i < c.rgb.size(); i++) {
      rgb[i * 3] = (uint8_t)(c.rgb[i] >> 16);
      rgb[i * 3 + 1] = (uint8_t)(c.rgb[i] >> 8);
      rgb[i * 3 + 2] = (uint8_t)c.rgb[i];
    }
    png_image img = {};
    img.version = PNG_IMAGE_VERSION;
    img.width = (png_uint_32)c.w;
    img.height = (png_uint_32)c.h;
    img.format = PNG_FORMAT_RGB;
    EXPECT_TRUE(png_image_write_to_file(&img, ("desktop-shots/" + name + ".png").c_str(), 0,
                                        rgb.data(), c.w * 3, nullptr));
  }

  void Xdo(const std::string &args) {
    std::string out = Sh("xdotool " + args + " 2>&1");
    EXPECT_EQ(out.find("rror"), std::string::npos) << "xdotool " << args << ": " << out;
  }

  // Points the pointer into the window, so keys reach it with or without a window manager.
  void Aim() { Xdo("mousemove --window " + std::to_string(win) + " 30 30"); }

  bool SizeIs(int w, int h) {
    int cw, ch;
    WindowSize(&cw, &ch);
    return cw == w && ch == h;
  }

  // Resize, fullscreen and back: the picture refits at a whole scale every time.
  void ResizeAndFullscreen(const std::string &tag) {
    int w0, h0;
    WindowSize(&w0, &h0);
    EXPECT_EQ(w0, 640) << "--scale 2";
    EXPECT_EQ(h0, 480);
    ExpectWholePicture(Grab(), 2, "scale 2");

    // The whole window stays on the screen, where the X server can read it back.
    Xdo("windowmove " + std::to_string(win) + " 0 0");
    Xdo("windowsize " + std::to_string(win) + " 1000 800");
    ASSERT_TRUE(WaitFor([&] { return SizeIs(1000, 800); }, 5000));
    Capture resized;
    ASSERT_TRUE(WaitFor([&] {
      resized = Grab();
      return resized.At((1000 - 960) / 2, (800 - 720) / 2) == Rgb888(kGreen);
    }, 5000)) << "the picture did not refit: " << (Keep(resized, tag + "-refit-failed"), "");
    ExpectWholePicture(resized, 3, "1000 x 800");
    Keep(resized, tag + "-window-1000x800");

    Aim();
    Xdo("key F11");
    ASSERT_TRUE(WaitFor([&] { return SizeIs(screen_w, screen_h); }, 5000)) << "no fullscreen";
    Capture full;
    ASSERT_TRUE(WaitFor([&] {
      full = Grab();
      return full.At(0, (screen_h - 960) / 2) == Rgb888(kGreen);
    }, 5000)) << "fullscreen does not show the picture at scale 4";
    ExpectWholePicture(full, 4, "fullscreen");
    Keep(full, tag + "-fullscreen");

    Aim();
    Xdo("key F11");
    ASSERT_TRUE(WaitFor([&] { return SizeIs(1000, 800); }, 5000)) << "not back at 1000 x 800";
    Capture back;
    ASSERT_TRUE(WaitFor([&] {
      back = Grab();
      return back.At(20, 40) == Rgb888(kGreen) && back.At(19, 40) == 0;
    }, 5000)) << "the picture is not whole after fullscreen"
               << (Keep(back, tag + "-back-failed"), "");
    ExpectWholePicture(back, 3, "back from fullscreen");

    // Alt+Enter does the same.
    Aim();
    Xdo("key alt+Return");
    ASSERT_TRUE(WaitFor([&] { return SizeIs(screen_w, screen_h); }, 5000));
    Aim();
    Xdo("key alt+Return");
    ASSERT_TRUE(WaitFor([&] { return SizeIs(1000, 800); }, 5000));
  }

  // The page stays the same for 600 ms.
  bool Resting() {
    int page = PageShown();
    for (int i = 0; i < 12; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (PageShown() != page) return false;
    }
    return page >= 0;
  }

  // Pages keep turning: three changes seen within the time.
  bool Skipping(int timeout_ms) {
    int changes = 0, page = PageShown();
    return WaitFor([&] {
      int now = PageShown();
      if (now != page && now >= 0) changes++, page = now;
      return changes >= 3;
    }, timeout_ms);
  }
};

}  // namespace
