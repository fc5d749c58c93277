// The player in fullscreen on screens of the sizes handhelds, netbooks and desktops have (Xvfb
// screens of those sizes, no window manager), in every scale mode (cycled with F8, as a reader
// would) and every panel rotation, on the software renderer and the accelerated ones: where the picture lies and how large it is, read back from
// the X server, against the rules of each mode; which corner the picture's corners went to; and
// that the edges of a scaled picture stay sharp. The screens as seen are kept in desktop-shots/.
#include "tests/shell/desktop_fixture.h"

namespace {

struct ScreenSize {
  int w, h;
  const char *renderer;  // null: the player's own choice (the software one on X11)
};

// The picture's place on the screen as the rules of a mode give it.
struct Place {
  int x, y, w, h;
};

Place Expected(int mode, int rotate, int sw, int sh) {
  int pw = rotate % 180 ? 240 : 320, ph = rotate % 180 ? 320 : 240;
  Place p;
  if (mode == 0) {  // integer
    int s = std::min(sw / pw, sh / ph);
    if (s < 1) s = 1;
    p.w = pw * s;
    p.h = ph * s;
  } else if (mode == 1) {  // fit: the shape kept, one side filled
    if ((long)sw * ph <= (long)sh * pw) {
      p.w = sw;
      p.h = (int)(((long)sw * ph + pw / 2) / pw);
    } else {
      p.h = sh;
      p.w = (int)(((long)sh * pw + ph / 2) / ph);
    }
  } else {  // stretch
    p.w = sw;
    p.h = sh;
  }
  p.x = (sw - p.w) / 2;
  p.y = (sh - p.h) / 2;
  return p;
}

// The bounds of what is not black, along the screen's middle row and middle column.
Place Measured(const Capture &c) {
  Place p = {-1, -1, 0, 0};
  int my = c.h / 2, mx = c.w / 2, right = -1, bottom = -1;
  for (int x = 0; x < c.w; x++)
    if (c.At(x, my) != 0) {
      if (p.x < 0) p.x = x;
      right = x;
    }
  for (int y = 0; y < c.h; y++)
    if (c.At(mx, y) != 0) {
      if (p.y < 0) p.y = y;
      bottom = y;
    }
  p.w = right - p.x + 1;
  p.h = bottom - p.y + 1;
  return p;
}

const char *const kModes[] = {"integer", "fit", "stretch"};

struct ScreenFixture : DesktopFixture, testing::WithParamInterface<ScreenSize> {
  void SetUp() override {
    screen_w = GetParam().w;
    screen_h = GetParam().h;
    if (GetParam().renderer) setenv("SDL_RENDER_DRIVER", GetParam().renderer, 1);
    // Mesa's GL driver is unloaded before the leak checker looks, so what it keeps to the end
    // cannot be named or excused by library: the leak check is off for GL runs (the address
    // checks stay on).
    if (GetParam().renderer) lsan_extra = ":detect_leaks=0";
    DesktopFixture::SetUp();
  }

  void TearDown() override {
    DesktopFixture::TearDown();
    unsetenv("SDL_RENDER_DRIVER");
  }

  void WriteConf(const std::string &text) {
    ASSERT_EQ(system(("mkdir -p " + dir + "config/tovan").c_str()), 0);
    std::ofstream(dir + "config/tovan/player.conf") << text;
  }

  bool Near(const Place &a, const Place &b, int tol) {
    return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol &&
           std::abs(a.w - b.w) <= tol && std::abs(a.h - b.h) <= tol;
  }

  // The picture shown in the mode and rotation: its place, its corners and its square's edges.
  void Check(const Capture &c, int mode, int rotate, const std::string &what) {
    SCOPED_TRACE(what);
    Place want = Expected(mode, rotate, screen_w, screen_h), got = Measured(c);
    int tol = mode == 1 ? 1 : 0;
    EXPECT_TRUE(Near(got, want, tol)) << "picture at " << got.x << "," << got.y << " " << got.w
                                      << "x" << got.h << ", wanted " << want.x << "," << want.y
                                      << " " << want.w << "x" << want.h;
    // The landscape picture's top-left corner (green) and bottom-right corner (blue), turned
    // clockwise with the picture: 90 puts the top-left at the top right.
    int pw = rotate % 180 ? 240 : 320, ph = rotate % 180 ? 320 : 240;
    double sx = (double)want.w / pw, sy = (double)want.h / ph;
    auto at = [&](double px, double py) {
      return c.At(want.x + (int)(px * sx), want.y + (int)(py * sy));
    };
    double in = 6, far_x = pw - in, far_y = ph - in;
    struct Corner {
      double x, y;
    };
    const Corner tl = {in, in}, tr = {far_x, in}, br = {far_x, far_y}, bl = {in, far_y};
    const Corner green_at[4] = {tl, tr, br, bl}, blue_at[4] = {br, bl, tl, tr};
    // The blue square is 4 x 4 picture pixels: its centre rather than 6 pixels in.
    Corner b = blue_at[rotate / 90];
    b.x = b.x < pw / 2 ? 2 : pw - 2;
    b.y = b.y < ph / 2 ? 2 : ph - 2;
    Corner g = green_at[rotate / 90];
    EXPECT_EQ(at(g.x, g.y), Rgb888(kGreen)) << "the green corner is not where it belongs";
    EXPECT_EQ(at(b.x, b.y), Rgb888(kBlue)) << "the blue corner is not where it belongs";

    // Along the green square's edge row: 20 picture pixels of green, then page colour after
    // at most one blended pixel (sharp edges), whatever the scale.
    int row = want.y + (int)((g.y < ph / 2 ? 10 : ph - 10) * sy);
    int from = g.x < pw / 2 ? want.x : want.x + want.w - 1, step = g.x < pw / 2 ? 1 : -1;
    int run = 0, blended = 0, x = from;
    while (c.At(x, row) == Rgb888(kGreen)) run++, x += step;
    uint32_t page = 0;
    for (int k = 0; k < 8; k++)
      if (c.At(x + 3 * step, row) == Rgb888(PageColour(k))) page = Rgb888(PageColour(k));
    while (page && c.At(x, row) != page && blended < 5) blended++, x += step;
    EXPECT_NE(page, 0u) << "no page colour beside the green square";
    EXPECT_NEAR(run, 20 * sx, mode == 0 ? 0 : 1.5) << "the square's width on screen";
    EXPECT_LE(blended, 1) << "the square's edge is blurred over " << blended << " pixels";
  }
};

TEST_P(ScreenFixture, EveryModeAndRotationFillsTheScreenByItsRule) {
  std::string size = std::to_string(screen_w) + "x" + std::to_string(screen_h);
  for (int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE("rotate " + std::to_string(rotate));
    WriteConf("rotate = " + std::to_string(rotate) + "\n");
    if (HasFatalFailure()) return;
    StartPlayer("--fullscreen", [&] {
      std::string id = Sh("xdotool search --onlyvisible --name '^Tovan$' 2>/dev/null | head -1");
      win = (Window)strtoul(id.c_str(), nullptr, 10);
      Capture c = Grab();
      return c.w == screen_w && c.h == screen_h &&
             Near(Measured(c), Expected(0, rotate, screen_w, screen_h), 0);
    });
    if (HasFatalFailure()) return;
    for (int mode = 0; mode < 3; mode++) {
      std::string what = size + " rotate " + std::to_string(rotate) + " " + kModes[mode];
      Capture c;
      // The picture settles in its new place (a page may turn meanwhile: only the place counts).
      WaitFor([&] {
        c = Grab();
        return Near(Measured(c), Expected(mode, rotate, screen_w, screen_h), mode == 1 ? 1 : 0);
      }, 5000);
      Check(c, mode, rotate, what);
      if (rotate == 0 || rotate == 90)
        Keep(c, "screen-" + std::string(GetParam().renderer ? GetParam().renderer : "") + size + "-rot" + std::to_string(rotate) + "-" + kModes[mode]);
      if (mode < 2) {
        Aim();
        Xdo("key F8");
      }
    }
    EXPECT_EQ(StopPlayer(), 0) << Stderr();
    // The mode the reader chose is the one the next start takes.
    std::ifstream conf(dir + "config/tovan/player.conf");
    std::stringstream text;
    text << conf.rdbuf();
    EXPECT_NE(text.str().find("scale_mode = stretch"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("rotate = " + std::to_string(rotate)), std::string::npos) << text.str();
  }
}

std::string SizeName(const testing::TestParamInfo<ScreenSize> &i) {
  return std::to_string(i.param.w) + "x" + std::to_string(i.param.h) +
         (i.param.renderer ? std::string("_") + i.param.renderer : "");
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenFixture,
                         testing::Values(ScreenSize{480, 320, nullptr}, ScreenSize{640, 480, nullptr},
                                         ScreenSize{854, 480, nullptr}, ScreenSize{1280, 800, nullptr},
                                         ScreenSize{1920, 1080, nullptr}),
                         SizeName);
// The accelerated path (which Wayland and KMS/DRM take) draws the same geometry.
INSTANTIATE_TEST_SUITE_P(Accelerated, ScreenFixture,
                         testing::Values(ScreenSize{480, 320, "opengl"},
                                         ScreenSize{1920, 1080, "opengles2"}),
                         SizeName);

}  // namespace
