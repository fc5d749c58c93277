// The player's SDL window on a real X server (Xvfb started here, with and without a window
// manager), driven by real input events from xdotool and looked at through the X server: the
// picture refits at a whole scale when the window is resized, fullscreen and back keep the
// whole picture and the window size, Ctrl skips while held, a key without a meaning stops a
// skip, and two screenshots within a second are two files. The window as seen at its sizes is
// kept in desktop-shots/ of the build folder.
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

#include "tests/game/game_builder.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const int kScreenW = 1280, kScreenH = 1024;

// A window read while it is being resized or remapped fails; the reader then tries again,
// instead of Xlib ending the test.
int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

bool WaitFor(const std::function<bool()> &cond, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

std::string Sh(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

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
  pid_t xvfb = -1, wm = -1, player = -1;
  std::string disp, dir, err_path;
  Display *x = nullptr;
  Window win = 0;
  TestGame game;

  void StartXvfb() {
    if (access("/usr/bin/Xvfb", X_OK) != 0 || Sh("command -v xdotool").empty())
      GTEST_SKIP() << "Xvfb or xdotool is not installed";
    int n = 0;
    std::string sock;
    for (int tries = 0; tries < 50; tries++) {  // a display number nobody uses
      n = 100 + (getpid() + tries * 13) % 800;
      sock = "/tmp/.X11-unix/X" + std::to_string(n);
      if (access(sock.c_str(), F_OK) != 0) break;
    }
    disp = ":" + std::to_string(n);
    std::string screen = std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
    xvfb = fork();
    if (xvfb == 0) {
      execl("/usr/bin/Xvfb", "Xvfb", disp.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
            "tcp", (char *)nullptr);
      _exit(127);
    }
    ASSERT_GT(xvfb, 0);
    ASSERT_TRUE(WaitFor([&] { return access(sock.c_str(), F_OK) == 0; }, 5000)) << "no Xvfb";
    setenv("DISPLAY", disp.c_str(), 1);
    ASSERT_TRUE(WaitFor([&] { return (x = XOpenDisplay(disp.c_str())) != nullptr; }, 5000));
    XSetErrorHandler(IgnoreXErrors);
  }

  void StartWindowManager() {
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

  void StartPlayer(const std::string &args) {
    player = fork();
    if (player == 0) {
      setenv("XDG_CONFIG_HOME", (dir + "config").c_str(), 1);
      setenv("XDG_PICTURES_DIR", (dir + "pictures").c_str(), 1);
      setenv("SDL_VIDEODRIVER", "x11", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      // SDL and the X libraries keep memory to the end of the process; only theirs is excused.
      std::string supp = std::string(TOVAN_SOURCE) + "/tests/shell/lsan_sdl.supp";
      setenv("LSAN_OPTIONS", ("suppressions=" + supp).c_str(), 1);
      freopen(err_path.c_str(), "w", stderr);
      std::string bin = std::string(TOVAN_BIN) + "/player";
      std::string cmd = bin + " --game " + dir + " " + args;
      execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), (char *)nullptr);
      _exit(127);
    }
    ASSERT_GT(player, 0);
    // The window is ours once it is mapped and shows the game's first page.
    ASSERT_TRUE(WaitFor([&] {
      std::string id = Sh("xdotool search --onlyvisible --name '^Tovan$' 2>/dev/null | head -1");
      win = (Window)strtoul(id.c_str(), nullptr, 10);
      return win != 0;
    }, 10000)) << "no player window\n" << Stderr();
    ASSERT_TRUE(WaitFor([&] { return PageShown() >= 0; }, 10000)) << "no page shown";
  }

  // Ends the player as a desktop does (SDL turns the signal into a quit) and waits for it.
  int StopPlayer() {
    if (player <= 0) return -1;
    kill(player, SIGTERM);
    int status = 0;
    bool done = WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 10000);
    if (!done) {
      kill(player, SIGKILL);
      waitpid(player, &status, 0);
    }
    player = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void TearDown() override {
    StopPlayer();
    if (x) XCloseDisplay(x);
    for (pid_t p : {wm, xvfb})
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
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
    ASSERT_TRUE(WaitFor([&] { return SizeIs(kScreenW, kScreenH); }, 5000)) << "no fullscreen";
    Capture full;
    ASSERT_TRUE(WaitFor([&] {
      full = Grab();
      return full.At(0, (kScreenH - 960) / 2) == Rgb888(kGreen);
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
    ASSERT_TRUE(WaitFor([&] { return SizeIs(kScreenW, kScreenH); }, 5000));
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

TEST_F(DesktopFixture, WithoutWindowManager) {
  StartPlayer("--scale 2");
  if (HasFatalFailure()) return;
  ResizeAndFullscreen("no-wm");
  if (HasFatalFailure()) return;

  // Ctrl held skips; letting go stops at once, and the page waits again.
  ASSERT_TRUE(Resting()) << "the first page does not wait";
  Aim();
  Xdo("keydown ctrl");
  EXPECT_TRUE(Skipping(3000)) << "holding Ctrl does not skip";
  Xdo("keyup ctrl");
  EXPECT_TRUE(WaitFor([&] { return Resting(); }, 3000)) << "letting Ctrl go does not stop";

  // The handheld's left key starts a skip that runs on after its release; a key without a
  // meaning (Q) stops it.
  Xdo("key Left");
  EXPECT_TRUE(Skipping(3000)) << "the left key does not skip";
  Xdo("key q");
  EXPECT_TRUE(WaitFor([&] { return Resting(); }, 3000)) << "an unmapped key does not stop a skip";

  // Two screenshots within a second are two files, and stderr says where.
  Xdo("key F12 F12");
  std::string shots = dir + "pictures/tovan/";
  // Whole files only: a temporary file of the one being written does not count.
  ASSERT_TRUE(WaitFor([&] { return Sh("ls " + shots + " 2>/dev/null | grep -c 'png$'") == "2\n"; },
                      5000))
      << Sh("ls -l " + shots) << Stderr();
  // Within one second the second shot takes the next number (a slow run may cross a second).
  std::string names = Sh("ls " + shots);
  std::string first = names.substr(0, names.find('\n'));
  std::string second = names.substr(first.size() + 1, names.find('\n', first.size() + 1) - first.size() - 1);
  std::string stem = first.substr(0, first.rfind('-'));
  if (second.compare(0, stem.size() + 1, stem + "-") == 0) {
    EXPECT_EQ(first, stem + "-1.png") << names;
    EXPECT_EQ(second, stem + "-2.png") << names;
  } else {
    EXPECT_NE(first.find("-1.png"), std::string::npos) << names;
    EXPECT_NE(second.find("-1.png"), std::string::npos) << names;
  }
  EXPECT_NE(Stderr().find("screenshot saved as " + shots + "tovan-"), std::string::npos) << Stderr();

  // The window's size is remembered for the next start.
  EXPECT_EQ(StopPlayer(), 0) << Stderr();
  std::ifstream conf(dir + "config/tovan/player.conf");
  std::stringstream text;
  text << conf.rdbuf();
  EXPECT_NE(text.str().find("window_width = 1000"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("window_height = 800"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("fullscreen = 0"), std::string::npos) << text.str();
  StartPlayer("");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(SizeIs(1000, 800));
  ExpectWholePicture(Grab(), 3, "the remembered size");
}

TEST_F(DesktopFixture, WithWindowManager) {
  StartWindowManager();
  if (IsSkipped() || HasFatalFailure()) return;
  StartPlayer("--scale 2");
  if (HasFatalFailure()) return;
  ResizeAndFullscreen("openbox");
  if (HasFatalFailure()) return;
  EXPECT_EQ(StopPlayer(), 0) << Stderr();
}

// A scale larger than the screen allows is reduced to the largest that fits.
TEST_F(DesktopFixture, ScaleLargerThanTheScreenIsReduced) {
  StartPlayer("--scale 5");
  if (HasFatalFailure()) return;
  int w, h;
  WindowSize(&w, &h);
  EXPECT_LE(w, kScreenW);
  EXPECT_LE(h, kScreenH);
  ExpectWholePicture(Grab(), 4, "--scale 5");
  EXPECT_NE(Stderr().find("does not fit the screen; using scale 4"), std::string::npos) << Stderr();
}

// A first run from the desktop menu: no game anywhere and no --game. The box says the data
// must be converted first and offers the converter, which its default button starts (the
// converter is found beside the player); stderr keeps where the player looked, and no lock
// file is left in the current folder.
TEST_F(DesktopFixture, FirstRunBoxOpensTheConverter) {
  std::string empty = dir + "empty/";
  ASSERT_EQ(system(("mkdir -p " + empty + " " + dir + "home").c_str()), 0);
  player = fork();
  if (player == 0) {
    if (chdir(empty.c_str()) != 0) _exit(126);
    setenv("HOME", (dir + "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "config").c_str(), 1);
    setenv("TOVAN_REGISTRY", (dir + "no-registry").c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LANGUAGE");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    std::string supp = std::string(TOVAN_SOURCE) + "/tests/shell/lsan_sdl.supp";
    setenv("LSAN_OPTIONS", ("suppressions=" + supp).c_str(), 1);
    freopen(err_path.c_str(), "w", stderr);
    std::string bin = std::string(TOVAN_BIN) + "/player";
    execl(bin.c_str(), bin.c_str(), (char *)nullptr);
    _exit(127);
  }
  ASSERT_GT(player, 0);
  std::string box;
  ASSERT_TRUE(WaitFor([&] {
    // SDL names its box in a property type xdotool does not read; xwininfo shows it.
    box = Sh("xwininfo -root -tree 2>/dev/null | grep '\"はじめに\"' | awk '{print $1}' | head -1");
    return !box.empty();
  }, 10000)) << "no first-run box\n" << Stderr();
  EXPECT_NE(Stderr().find("ゲームのデータがまだありません."), std::string::npos) << Stderr();
  EXPECT_NE(Stderr().find("No game found: tovan.dat is in none of " + empty), std::string::npos)
      << Stderr();
  // Its first button (the two stand centred at the bottom, "コンバータを開く" on the left) opens
  // the converter; the player then ends.
  std::string geo = Sh("xdotool getwindowgeometry --shell " + box);
  auto field = [&](const char *name) {
    size_t at = geo.find(std::string(name) + "=");
    return at == std::string::npos ? 0 : atoi(geo.c_str() + at + strlen(name) + 1);
  };
  int bx = field("X"), by = field("Y"), bw = field("WIDTH"), bh = field("HEIGHT");
  ASSERT_GT(bw, 200) << geo;
  Sh("xdotool mousemove " + std::to_string(bx + bw / 2 - 80) + " " + std::to_string(by + bh - 30) +
     " click 1");
  const std::string title = "\"「ろなきぃヤンボル とばんぬ」データコンバータ Ver.1.00\"";
  std::string conv;
  ASSERT_TRUE(WaitFor([&] {
    conv = Sh("xwininfo -root -tree 2>/dev/null | grep '" + title + "' | awk '{print $1}' | head -1");
    return !conv.empty();
  }, 15000)) << "the converter did not open\n" << Stderr();
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 10000));
  player = -1;
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  Sh("xdotool windowkill " + conv + " 2>/dev/null");
  EXPECT_EQ(Sh("ls -A " + empty), "") << "left in the current folder";
}

}  // namespace
