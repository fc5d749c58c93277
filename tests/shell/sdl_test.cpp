// The SDL backend on a real X server (Xvfb started here): the window shows the frame buffer
// upright, and host keys and buttons arrive as the handheld's messages.
#include <SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/common/xvfb.h"
#include "platform/actions.h"
#include "platform/video.h"
#include "tests/shell/shell_fixture.h"

namespace {

struct SdlFixture : ShellFixture {
  pid_t xvfb = -1;

  void StartXvfb() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    std::string disp;
    xvfb = TestStartXvfb("1280x1024x24", &disp);
    ASSERT_GT(xvfb, 0) << "Xvfb did not start";
    setenv("DISPLAY", disp.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
  }

  void SetUp() override {
    ShellFixture::SetUp();
    Plat_UseVirtualClock(0);
    StartXvfb();
  }

  void TearDown() override {
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
    ShellFixture::TearDown();
  }

  // SDL and the X libraries keep some memory to the end of the process, which the leak checker
  // would report; the backend therefore runs in a child that ends without the exit handlers.
  // Its failures are printed by the child and counted here.
  template <typename Body>
  void InChild(Body body, int rotate = 0) {
    if (IsSkipped() || HasFatalFailure()) return;
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      VideoOptions o = {};
      o.scale = 2;
      o.rotate = rotate;
      bool ok = Video_Start("sdl", &o) && strcmp(Video_Current()->name, "sdl") == 0;
      EXPECT_TRUE(ok) << "the SDL backend did not start";
      if (ok) {
        Video_SetMainWindow(g_main_window);
        Wnd_Show(g_main_window, WND_SHOW);
        body();
      }
      Video_Stop();
      fflush(stdout);
      _exit(HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the SDL run failed";
  }

  // Pumps until the queue holds a message (or a second has passed). The X server's own pointer
  // may be over the new window or move into it: its hovers are no message of the input these
  // tests send, and are passed over.
  static int NextMessage(WndMsg *m) {
    for (int i = 0; i < 250; i++)
      if (Wnd_PeekMessage(m) && Wnd_TakeMessage(m) && m->message != WND_MOUSEHOVER) return 1;
    return 0;
  }

  static void DropMessages() {
    WndMsg m;
    for (int i = 0; i < 50; i++)
      while (Wnd_PeekMessage(&m)) Wnd_TakeMessage(&m);
  }
};

TEST_F(SdlFixture, WindowShowsTheFrameBufferUpright) {
  InChild([this] {
    // Colour bands one way, a gradient the other, and one marked corner: a picture turned or
    // mirrored the wrong way cannot match.
    for (int y = 0; y < SCREEN_H; y++)
      for (int x = 0; x < SCREEN_W; x++)
        display[y * SCREEN_W + x] = (uint16_t)(((x / 40) * 4) << 11 | (y / 4) << 5 | (x % 32));
    for (int y = 0; y < 10; y++)
      for (int x = 0; x < 10; x++) display[y * SCREEN_W + x] = 0xFFFF;
    Gfx_MarkDirty(0, 0, SCREEN_W, SCREEN_H);
    Disp_Flush();
    DropMessages();  // let the window map and settle
    std::vector<uint16_t> shown(PLANE_PIXELS);
    ASSERT_TRUE(SdlVideo_ReadWindow(shown.data()));
    int wrong = 0;
    for (int i = 0; i < PLANE_PIXELS; i++) wrong += shown[i] != display[i];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(shown[0], 0xFFFF);
    EXPECT_EQ(shown[SCREEN_W * SCREEN_H - 1], display[SCREEN_W * SCREEN_H - 1]);

    // The PNG screenshot holds the same picture.
    std::string png = testing::TempDir() + "tovan_sdl_shot_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(Video_SavePng(png.c_str()));
    struct stat st;
    ASSERT_EQ(stat(png.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 100);
    unlink(png.c_str());
  });
}

// Pumps for about ms of real time.
static void PumpFor(uint32_t ms) {
  WndMsg m;
  uint32_t start = Plat_Ticks();
  while (Plat_Ticks() - start < ms)
    while (Wnd_PeekMessage(&m)) Wnd_TakeMessage(&m);
}

static int WrongPixels(const std::vector<uint16_t> &display) {
  std::vector<uint16_t> shown(PLANE_PIXELS);
  if (!SdlVideo_ReadWindow(shown.data())) return -1;
  int wrong = 0;
  for (int i = 0; i < PLANE_PIXELS; i++) wrong += shown[i] != display[i];
  return wrong;
}

TEST_F(SdlFixture, OnlyAChangedPictureIsPresentedAndTheRestStays) {
  InChild([this] {
    Video_Hold(0);  // the game's first picture comes now
    for (int y = 0; y < SCREEN_H; y++)
      for (int x = 0; x < SCREEN_W; x++)
        display[y * SCREEN_W + x] = (uint16_t)((x * 7 + y * 3) << 5 ^ (x / 3) ^ (y << 11));
    Gfx_MarkDirty(0, 0, SCREEN_W, SCREEN_H);
    Disp_Flush();
    PumpFor(100);
    ASSERT_EQ(WrongPixels(display), 0);

    // An end-draw that leaves every pixel as it was (a waiting page between the icon's steps)
    // shows nothing new.
    uint32_t presents = SdlVideo_PresentCount();
    for (int i = 0; i < 5; i++) {
      Gfx_MarkDirty(100, 100, 20, 20);
      Disp_Flush();
      PumpFor(20);
    }
    EXPECT_EQ(SdlVideo_PresentCount(), presents);

    // Small changes far apart, at the picture's corners and edges: one present, and the
    // window then holds the new picture, the parts drawn before included.
    struct Spot {
      int x, y, w, h;
    };
    const Spot spots[] = {{0, 0, 1, 1}, {SCREEN_W - 13, SCREEN_H - 13, 13, 13}, {150, 0, 7, 2},
                          {0, 200, 3, 40}};
    for (const Spot &sp : spots) {
      for (int y = sp.y; y < sp.y + sp.h; y++)
        for (int x = sp.x; x < sp.x + sp.w; x++) display[y * SCREEN_W + x] ^= 0xA5A5;
      Gfx_MarkDirty(sp.x, sp.y, sp.w, sp.h);
    }
    Disp_Flush();
    PumpFor(50);
    EXPECT_EQ(WrongPixels(display), 0);
    // (reading the window draws what is still missing, and so presents once more)
    EXPECT_EQ(SdlVideo_PresentCount(), presents + 1);

    // Another program drawing into the frame buffer shows at the next end-draw too.
    Gapi_WritePixel(120, 160, 0x1234);  // portrait (120, 160) is landscape (159, 120)
    display[120 * SCREEN_W + 159] = 0x1234;
    Disp_Begin();
    Disp_End();
    PumpFor(50);
    EXPECT_EQ(WrongPixels(display), 0);
    EXPECT_EQ(SdlVideo_PresentCount(), presents + 2);
  });
}

TEST_F(SdlFixture, HostInputBecomesHandheldMessages) {
  InChild([] {
    DropMessages();
    struct KeyCase {
      SDL_Keycode host;
      int code;
      uint16_t mod = 0;
    };
    const KeyCase keys[] = {
        {SDLK_PAGEDOWN, WND_KEY_PAGEDOWN}, {SDLK_EQUALS, WND_KEY_AUTO_FASTER},
        {SDLK_KP_PLUS, WND_KEY_AUTO_FASTER}, {SDLK_MINUS, WND_KEY_AUTO_SLOWER},
        {SDLK_c, WND_KEY_OTHER},
        {SDLK_RETURN, GAPI_VK_C, KMOD_LSHIFT},
        {SDLK_ESCAPE, GAPI_VK_B},        {SDLK_RETURN, GAPI_VK_C},     {SDLK_SPACE, GAPI_VK_C},
        {SDLK_z, GAPI_VK_C},             {SDLK_x, GAPI_VK_A},          {SDLK_BACKSPACE, GAPI_VK_A},
        {SDLK_UP, GAPI_VK_UP},           {SDLK_DOWN, GAPI_VK_DOWN},    {SDLK_LEFT, GAPI_VK_LEFT},
        {SDLK_RIGHT, GAPI_VK_RIGHT},     {SDLK_LCTRL, WND_KEY_SKIP},   {SDLK_RCTRL, WND_KEY_SKIP},
        {SDLK_PAGEUP, WND_KEY_BACKLOG},  {SDLK_F5, WND_KEY_QUICKSAVE}, {SDLK_F9, WND_KEY_QUICKLOAD},
        {SDLK_F6, WND_KEY_AUTO},         {SDLK_q, WND_KEY_OTHER},      {SDLK_LSHIFT, WND_KEY_OTHER},
    };
    for (const KeyCase &k : keys) {
      for (uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e = {};
        e.type = type;
        e.key.keysym.sym = k.host;
        e.key.keysym.mod = k.mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        WndMsg m;
        ASSERT_TRUE(NextMessage(&m)) << SDL_GetKeyName(k.host);
        EXPECT_EQ(m.lparam, 0) << SDL_GetKeyName(k.host);
        EXPECT_EQ(m.message, type == SDL_KEYDOWN ? (uint32_t)WND_KEYDOWN : (uint32_t)WND_KEYUP)
            << SDL_GetKeyName(k.host);
        EXPECT_EQ(m.wparam, (uintptr_t)k.code) << SDL_GetKeyName(k.host);
        EXPECT_EQ(m.window, g_main_window);
      }
    }
    // A release whose press the window never saw (the key went down in another window) is
    // not a key of the game's.
    SDL_Event up = {};
    up.type = SDL_KEYUP;
    up.key.keysym.sym = SDLK_RETURN;
    ASSERT_EQ(SDL_PushEvent(&up), 1);
    WndMsg none;
    EXPECT_FALSE(NextMessage(&none)) << none.message;
    // A held key repeats (SDL reports the desktop's repeats): the directions as key-downs
    // marked repeated, for menus and lists; other keys' repeats are dropped. The copy key
    // (Ctrl+C) is sent whole on its press: letting go of Ctrl first loses nothing.
    struct Held {
      SDL_Keycode host;
      uint16_t mod;
      int code, repeats;
    };
    for (const Held &h : {Held{SDLK_DOWN, 0, GAPI_VK_DOWN, 1}, Held{SDLK_RETURN, 0, GAPI_VK_C, 0},
                          Held{SDLK_c, KMOD_LCTRL, WND_KEY_COPY, 0}}) {
      bool whole = h.code == WND_KEY_COPY;
      for (int step = 0; step < 4; step++) {
        SDL_Event e = {};
        e.type = step < 3 ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.repeat = step == 1 || step == 2;
        e.key.keysym.sym = h.host;
        e.key.keysym.mod = step < 3 ? h.mod : 0;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
      }
      WndMsg m;
      ASSERT_TRUE(NextMessage(&m));
      EXPECT_EQ(m.message, (uint32_t)WND_KEYDOWN);
      EXPECT_EQ(m.lparam, 0);
      for (int r = 0; r < 2 * h.repeats; r++) {
        ASSERT_TRUE(NextMessage(&m));
        EXPECT_EQ(m.message, (uint32_t)WND_KEYDOWN) << SDL_GetKeyName(h.host);
        EXPECT_EQ(m.wparam, (uintptr_t)h.code);
        EXPECT_EQ(m.lparam, WND_KEY_REPEATED);
      }
      ASSERT_TRUE(NextMessage(&m));
      EXPECT_EQ(m.message, (uint32_t)WND_KEYUP) << SDL_GetKeyName(h.host);
      EXPECT_EQ(m.wparam, (uintptr_t)h.code) << SDL_GetKeyName(h.host);
      if (whole) {
        EXPECT_FALSE(NextMessage(&m)) << "the copy key's release was sent too";
      }
    }
    // Remapped: the map follows the new list; a name that is no key is refused and named.
    char bad[64];
    EXPECT_TRUE(Actions_BindKeys(ACT_CONFIRM, "Q, Ctrl+Return", bad, sizeof bad));
    EXPECT_FALSE(Actions_BindKeys(ACT_BACKLOG, "PageUp, Nokey", bad, sizeof bad));
    EXPECT_STREQ(bad, "Nokey");
    const KeyCase remapped[] = {{SDLK_q, GAPI_VK_C},
                                {SDLK_RETURN, WND_KEY_OTHER},
                                {SDLK_RETURN, GAPI_VK_C, KMOD_RCTRL},
                                {SDLK_PAGEUP, WND_KEY_BACKLOG}};
    for (const KeyCase &k : remapped) {
      for (uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e = {};
        e.type = type;
        e.key.keysym.sym = k.host;
        e.key.keysym.mod = k.mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        WndMsg m;
        ASSERT_TRUE(NextMessage(&m));
        EXPECT_EQ(m.wparam, (uintptr_t)k.code) << SDL_GetKeyName(k.host) << " " << k.mod;
      }
    }
    Actions_Reset();
    // F12: the screenshot is written and the window is told, so the game can say so; a
    // pictures folder that cannot be made is told as a failure.
    std::string pictures = testing::TempDir() + "tovan_sdl_pictures_" + std::to_string(getpid());
    for (int fail = 0; fail < 2; fail++) {
      if (fail) {
        FILE *blocker = fopen(pictures.c_str(), "w");  // a file where the folder would go
        ASSERT_NE(blocker, nullptr);
        fclose(blocker);
      }
      setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
      SDL_Event e = {};
      e.type = SDL_KEYDOWN;
      e.key.keysym.sym = SDLK_F12;
      ASSERT_EQ(SDL_PushEvent(&e), 1);
      WndMsg m;
      ASSERT_TRUE(NextMessage(&m));
      EXPECT_EQ(m.message, (uint32_t)WND_NOTIFY);
      EXPECT_EQ(m.wparam, fail ? (uintptr_t)WND_NOTIFY_SCREENSHOT_FAILED
                               : (uintptr_t)WND_NOTIFY_SCREENSHOT_SAVED);
      e.type = SDL_KEYUP;
      ASSERT_EQ(SDL_PushEvent(&e), 1);
      EXPECT_FALSE(NextMessage(&m)) << "the window's own key reached the game";
      if (!fail) {
        EXPECT_EQ(system(("ls '" + pictures + "/tovan/'*.png >/dev/null").c_str()), 0);
        EXPECT_EQ(system(("rm -rf '" + pictures + "'").c_str()), 0);
      }
    }
    unlink(pictures.c_str());
    // A right click at landscape (10, 20) arrives in portrait frame-buffer coordinates.
    SDL_Window *win = SDL_GetWindowFromID(1);
    for (uint32_t id = 1; !win && id < 16; id++) win = SDL_GetWindowFromID(id);
    ASSERT_NE(win, nullptr);
    SDL_Event e = {};
    e.type = SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(win);
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 10 * 2 + 1;  // window pixels at scale 2
    e.button.y = 20 * 2 + 1;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    WndMsg m;
    ASSERT_TRUE(NextMessage(&m));
    EXPECT_EQ(m.message, (uint32_t)WND_RBUTTONUP);
    EXPECT_EQ(Wnd_PointX(m.lparam), 20);
    EXPECT_EQ(Wnd_PointY(m.lparam), 319 - 10);
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(win);
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    ASSERT_TRUE(NextMessage(&m));
    EXPECT_EQ(m.message, (uint32_t)WND_CLOSE);
  });
}

// SDL_GAMECONTROLLERCONFIG and SDL_GAMECONTROLLERCONFIG_FILE name the buttons of a pad SDL
// knows nothing of: two virtual joysticks of no known kind, one mapped each way.
TEST_F(SdlFixture, PadMappingsFromTheEnvironmentAreHonoured) {
#if !SDL_VERSION_ATLEAST(2, 24, 0)
  GTEST_SKIP() << "SDL before 2.24 (Debian 11's) makes no virtual pads of a given name";
#else
  InChild([this] {
    SDL_Joystick *sticks[2] = {};
    std::string file = testing::TempDir() + "tovan_pad_map_" + std::to_string(getpid()) + ".txt";
    SDL_VirtualJoystickDesc desc[2];
    for (int i = 0; i < 2; i++) {
      SDL_VirtualJoystickDesc &d = desc[i];
      SDL_zero(d);
      d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
      d.nbuttons = 4;
      d.vendor_id = 0x7e57;
      d.product_id = (Uint16)(1 + i);
      d.name = i ? "tovan file pad" : "tovan env pad";
    }
    // SDL reads the mappings when its joysticks start: the pads' names (GUIDs) are learnt
    // first, then the joysticks start again with the mappings set.
    for (int pass = 0; pass < 2; pass++) {
      ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
      for (int i = 0; i < 2; i++) {
        int device = SDL_JoystickAttachVirtualEx(&desc[i]);
        ASSERT_GE(device, 0) << SDL_GetError();
        sticks[i] = SDL_JoystickOpen(device);
        ASSERT_NE(sticks[i], nullptr);
        if (pass) continue;
        char guid[64];
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(sticks[i]), guid, sizeof guid);
        // Button 3 is A (confirm), button 0 is Y (quick save).
        std::string mapping = std::string(guid) + "," + desc[i].name + ",a:b3,b:b2,x:b1,y:b0,platform:Linux,";
        if (i == 0) {
          setenv("SDL_GAMECONTROLLERCONFIG", mapping.c_str(), 1);
        } else {
          FILE *f = fopen(file.c_str(), "w");
          ASSERT_NE(f, nullptr);
          fprintf(f, "%s\n", mapping.c_str());
          fclose(f);
          setenv("SDL_GAMECONTROLLERCONFIG_FILE", file.c_str(), 1);
        }
        SDL_JoystickClose(sticks[i]);
      }
      if (!pass) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    // The controllers are opened once the first picture is on screen.
    Video_Hold(0);
    display[0] = 0xFFFF;
    Gfx_MarkDirty(0, 0, 1, 1);
    Disp_Flush();
    PumpFor(300);
    // SDL passes pad events on only to a program with the keyboard focus, as a desktop should.
    SDL_Window *win = nullptr;
    for (uint32_t id = 1; !win && id < 16; id++) win = SDL_GetWindowFromID(id);
    ASSERT_NE(win, nullptr);
    SDL_SetWindowInputFocus(win);
    PumpFor(200);
    ASSERT_NE(SDL_GetKeyboardFocus(), nullptr);
    for (SDL_Joystick *stick : sticks) {
      for (int button : {3, 0}) {
        for (int down : {1, 0}) {
          SDL_JoystickSetVirtualButton(stick, button, (Uint8)down);
          WndMsg m;
          ASSERT_TRUE(NextMessage(&m)) << SDL_JoystickName(stick) << " button " << button;
          EXPECT_EQ(m.message, down ? (uint32_t)WND_KEYDOWN : (uint32_t)WND_KEYUP);
          EXPECT_EQ(m.wparam, button == 3 ? (uintptr_t)GAPI_VK_C : (uintptr_t)WND_KEY_QUICKSAVE)
              << SDL_JoystickName(stick) << " button " << button;
        }
      }
    }
    unlink(file.c_str());
  });
#endif
}

// On a panel mounted turned the picture is shown turned clockwise, and a click is turned back:
// the pixel under the pointer is the one the game hears about, in every rotation. The picture
// read back from the window is the frame buffer, whichever way it is turned.
TEST_F(SdlFixture, RotatedPictureAndPointerAgree) {
  for (int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE("rotate " + std::to_string(rotate));
    InChild([this, rotate] {
      for (int i = 0; i < PLANE_PIXELS; i++) display[i] = (uint16_t)(i * 37 ^ i >> 5);
      Gfx_MarkDirty(0, 0, SCREEN_W, SCREEN_H);
      Disp_Flush();
      DropMessages();
      EXPECT_EQ(WrongPixels(display), 0);
      SDL_Window *win = nullptr;
      for (uint32_t id = 1; !win && id < 16; id++) win = SDL_GetWindowFromID(id);
      ASSERT_NE(win, nullptr);
      // Landscape (10, 20) at scale 2, turned as shown: 90 puts the picture's top-left corner
      // at the window's top right.
      struct {
        int x, y;
      } const shown[4] = {{10, 20}, {239 - 20, 10}, {319 - 10, 239 - 20}, {20, 319 - 10}};
      const auto &p = shown[rotate / 90];
      SDL_Event e = {};
      e.type = SDL_MOUSEBUTTONDOWN;
      e.button.windowID = SDL_GetWindowID(win);
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = p.x * 2 + 1;
      e.button.y = p.y * 2 + 1;
      ASSERT_EQ(SDL_PushEvent(&e), 1);
      WndMsg m;
      ASSERT_TRUE(NextMessage(&m));
      EXPECT_EQ(m.message, (uint32_t)WND_LBUTTONDOWN);
      EXPECT_EQ(Wnd_PointX(m.lparam), 20);  // portrait (y, 319 - x) of landscape (10, 20)
      EXPECT_EQ(Wnd_PointY(m.lparam), 319 - 10);
    }, rotate);
  }
}

// The mouse cursor hides in fullscreen, shows again in a window when the mouse moves, and
// hides there too once the mouse has been still for a few seconds.
TEST_F(SdlFixture, CursorHidesInFullscreenAndWhenStill) {
  InChild([] {
    DropMessages();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    auto key = [](SDL_Keycode k) {
      for (uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e = {};
        e.type = type;
        e.key.keysym.sym = k;
        SDL_PushEvent(&e);
      }
      DropMessages();
    };
    key(SDLK_F11);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "a cursor over the fullscreen picture";
    key(SDLK_F11);
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 5;
    e.motion.y = 5;
    SDL_PushEvent(&e);
    DropMessages();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "no cursor in a window after a move";
    PumpFor(3500);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "a still cursor stays over the picture";
  });
}

}  // namespace
