// SDL2 backend: a window showing the frame buffer upright in landscape, with keyboard, mouse
// and game controller turned into the window messages of the handheld. Pointer positions are
// sent in portrait frame-buffer coordinates, as the stylus reports them, so the player's window
// procedure turns them back.
//
// Window: resizable; the picture is drawn at the largest whole scale that fits the drawable
// (or at the fixed picture scale, when that fits), nearest-neighbour, centred on black. Sizes
// are worked out in real pixels of the drawable, so a high-DPI display gets the scale in its
// own pixels. Fullscreen takes the desktop's resolution and comes back to the window size it
// left, with or without a window manager.
//
// Keys: one table, kKeyMap below, serves the window and `player --help`. A key the table does
// not name is sent as WND_KEY_OTHER (its press still stops a skip); a release is sent only for
// a key whose press this window saw.
// Controller: d-pad = directions, A = C, B = A, Start = B, left shoulder = left, Back = start.
//
// Rendering is SDL's software renderer: the picture is small, and no GL driver has to be
// loaded before the first picture can be shown.
//
// Idling: the frame is presented only when an end-draw happened, at most every 16 ms, and not
// before the game has drawn its first picture (Video_Hold); an end-draw that changed no pixel
// presents nothing. A peek with nothing to do waits for an event: until the tick the player
// named (Video_IdleUntil) when it rests, else briefly.
//
// Drawing: the backend keeps the picture it last drew and copies into the texture, and renders
// into the window, only the rectangle in which the frame buffer differs from it; the software
// renderer draws into the window's own memory, which keeps the rest. A new, resized or exposed
// window is drawn whole, on black.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gapi.h"
#include "platform/plat.h"
#include "platform/timing.h"
#include "platform/video.h"

// A peek with nothing to do and no idle tick named waits for an event up to SDL_IDLE_MS; once
// the picture has not changed and no event came for SDL_QUIET_MS, up to SDL_QUIET_WAIT_MS. An
// event ends the wait at once. A named idle tick is waited for up to SDL_IDLE_MAX_MS at once.
// Without a first picture from the game the window shows its black picture after
// SDL_HOLD_MAX_MS all the same.
enum {
  SDL_PRESENT_MS = 16, SDL_IDLE_MS = 4, SDL_QUIET_MS = 250, SDL_QUIET_WAIT_MS = 10,
  SDL_IDLE_MAX_MS = 250, SDL_HOLD_MAX_MS = 500,
  SDL_DEFAULT_SCALE = 3, SDL_MAX_SCALE = 16,
  SDL_TITLE_ALLOWANCE = 48,  // room left for a title bar when a scale is fitted to the screen
  SDL_HELD_MAX = 16,
};

enum { SDL_UNSHOWN = 0xFFFFFFFFu };

// Process lifetime: the window and what it shows.
static SDL_Window *s_window;
static SDL_Renderer *s_renderer;
static SDL_Texture *s_texture;
static int s_picture_scale;        // 0 = largest fit
static int s_fullscreen;
static int s_win_w, s_win_h;       // window size to come back to from fullscreen
static uint32_t s_shown_frame = SDL_UNSHOWN;  // frame count last presented
static int s_draw_all;             // the window must be drawn whole at the next present
static uint16_t s_drawn[GAPI_WIDTH * GAPI_HEIGHT];  // landscape picture last drawn
static uint16_t s_frame_now[GAPI_WIDTH * GAPI_HEIGHT];
static uint32_t s_present_count;   // presents since the start (tests)
static uint32_t s_last_present;
static uint32_t s_last_activity;   // SDL ticks of the last event or new frame
static uint32_t s_init_ticks;
static int s_presented;            // the first picture is on screen
static int s_buttons_held;         // mouse buttons down (bit 0 left, bit 1 right)
static SDL_Keycode s_held[SDL_HELD_MAX];  // keys whose press was seen and not yet released
static int s_pads_on;
static SDL_GameController *s_pads[4];

// ---- The keyboard map ------------------------------------------------------------------------

enum { SDL_ACT_FULLSCREEN = -1, SDL_ACT_SCREENSHOT = -2 };

struct SdlKeyRow {
  int code;              // key code sent (the handheld's or the port's), or an SDL_ACT_ action
  SDL_Keycode keys[4];   // unused places are 0
  const char *names;     // as the help shows them
  const char *meaning;
};

static const SdlKeyRow kKeyMap[] = {
    {GAPI_VK_UP, {SDLK_UP}, "Up", "up"},
    {GAPI_VK_DOWN, {SDLK_DOWN}, "Down", "down"},
    {GAPI_VK_LEFT, {SDLK_LEFT}, "Left", "left; outside a choice it starts a skip"},
    {GAPI_VK_RIGHT, {SDLK_RIGHT}, "Right", "right; turns a waiting page"},
    {GAPI_VK_C, {SDLK_RETURN, SDLK_KP_ENTER, SDLK_SPACE, SDLK_z}, "Enter, Space, Z",
     "tap (C): read on, choose"},
    {GAPI_VK_A, {SDLK_x, SDLK_BACKSPACE}, "X, Backspace", "secondary click (A)"},
    {GAPI_VK_B, {SDLK_ESCAPE}, "Escape", "system menu (B)"},
    {GAPI_VK_START, {SDLK_TAB}, "Tab", "start"},
    {WND_KEY_SKIP, {SDLK_LCTRL, SDLK_RCTRL}, "Ctrl", "skip while held"},
    {WND_KEY_BACKLOG, {SDLK_PAGEUP}, "Page Up, wheel up", "history of pages"},
    {WND_KEY_QUICKSAVE, {SDLK_F5}, "F5", "quick save"},
    {WND_KEY_AUTO, {SDLK_F6}, "F6", "auto mode on / off"},
    {WND_KEY_QUICKLOAD, {SDLK_F9}, "F9", "quick load"},
    {SDL_ACT_FULLSCREEN, {SDLK_F11}, "F11, Alt+Enter", "fullscreen on / off"},
    {SDL_ACT_SCREENSHOT, {SDLK_F12}, "F12", "screenshot into the pictures folder"},
    {GAPI_VK_SYSTEM, {SDLK_LGUI, SDLK_RGUI}, "Super", "nothing (the system key)"},
};

// The row of a host key, or null for a key the map does not name.
static const SdlKeyRow *KeyRowFor(SDL_Keycode k) {
  for (const SdlKeyRow &r : kKeyMap)
    for (SDL_Keycode key : r.keys)
      if (key && key == k) return &r;
  return nullptr;
}

void SdlVideo_PrintKeys(FILE *f) {
  for (const SdlKeyRow &r : kKeyMap) fprintf(f, "  %-20s %s\n", r.names, r.meaning);
  fputs("  any other key        stops a skip\n"
        "  mouse                left button = the stylus, right button = right click\n"
        "  controller           d-pad = directions, A = C, B = A, Start = B,\n"
        "                       left shoulder = left, Back = start\n",
        f);
}

static int PadKeyFor(uint8_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return GAPI_VK_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return GAPI_VK_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return GAPI_VK_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return GAPI_VK_RIGHT;
    case SDL_CONTROLLER_BUTTON_A: return GAPI_VK_C;
    case SDL_CONTROLLER_BUTTON_B: return GAPI_VK_A;
    case SDL_CONTROLLER_BUTTON_START: return GAPI_VK_B;
    case SDL_CONTROLLER_BUTTON_BACK: return GAPI_VK_START;
    default: return -1;
  }
}

// Keys pressed in this window: 1 when k was added (0 when it was held already or no room).
static int HoldKey(SDL_Keycode k) {
  for (SDL_Keycode h : s_held)
    if (h == k) return 0;
  for (SDL_Keycode &h : s_held)
    if (!h) {
      h = k;
      return 1;
    }
  return 0;
}

// 1 when k was held (and is not any more).
static int ReleaseKey(SDL_Keycode k) {
  for (SDL_Keycode &h : s_held)
    if (h == k) {
      h = 0;
      return 1;
    }
  return 0;
}

// ---- Message boxes ---------------------------------------------------------------------------

static int SdlPresenter(const char *text, const char *caption, int style) {
  SDL_MessageBoxButtonData yes_no[2] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, PLAT_IDYES, Plat_BoxButton(PLAT_IDYES, "Yes")},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, PLAT_IDNO, Plat_BoxButton(PLAT_IDNO, "No")},
  };
  SDL_MessageBoxButtonData ok = {
      SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, PLAT_IDOK,
      "OK"};
  int icon = style & 0xF0;
  SDL_MessageBoxData data = {};
  data.flags = icon == PLAT_MB_ICONSTOP      ? SDL_MESSAGEBOX_ERROR
               : icon == PLAT_MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                             : SDL_MESSAGEBOX_INFORMATION;
  data.window = s_window;
  data.title = caption;
  data.message = text;
  if ((style & 0xF) == PLAT_MB_YESNO) {
    data.numbuttons = 2;
    data.buttons = yes_no;
  } else {
    data.numbuttons = 1;
    data.buttons = &ok;
  }
  int chosen = PLAT_IDOK;
  if (SDL_ShowMessageBox(&data, &chosen) != 0) {
    // The text is on stderr already; the box could not be shown, so nobody answered it.
    fprintf(stderr, "player: the message box cannot be shown: %s\n", SDL_GetError());
    return (style & 0xF) == PLAT_MB_YESNO ? PLAT_IDNO : PLAT_IDOK;
  }
  return chosen;
}

// ---- Window size -----------------------------------------------------------------------------

static int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The largest whole scale whose window fits the screen's usable area.
static int ScreenScale(void) {
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) != 0) return SDL_MAX_SCALE;
  int s = r.w / GAPI_HEIGHT;
  int sv = (r.h - SDL_TITLE_ALLOWANCE) / GAPI_WIDTH;
  if (sv < s) s = sv;
  return s < 1 ? 1 : s;
}

// The first window size: the asked scale (reduced to fit the screen), else the remembered
// size (cut to the screen), else the default scale. *by_scale tells which.
static void FirstWindowSize(const VideoOptions *opt, int *w, int *h, int *by_scale) {
  int fit = ScreenScale();
  SDL_Rect r = {0, 0, GAPI_HEIGHT * fit, GAPI_WIDTH * fit};
  SDL_GetDisplayUsableBounds(0, &r);
  int asked = opt ? opt->scale : 0;
  *by_scale = 1;
  if (asked >= 1) {
    if (asked > fit) {
      fprintf(stderr, "player: a window at scale %d does not fit the screen; using scale %d\n",
              asked, fit);
      asked = fit;
    }
  } else if (opt && opt->window_w >= GAPI_HEIGHT && opt->window_h >= GAPI_WIDTH) {
    *w = Clamp(opt->window_w, GAPI_HEIGHT, r.w > GAPI_HEIGHT ? r.w : GAPI_HEIGHT);
    *h = Clamp(opt->window_h, GAPI_WIDTH, r.h > GAPI_WIDTH ? r.h : GAPI_WIDTH);
    *by_scale = 0;
    return;
  } else {
    asked = SDL_DEFAULT_SCALE < fit ? SDL_DEFAULT_SCALE : fit;
  }
  *w = GAPI_HEIGHT * asked;
  *h = GAPI_WIDTH * asked;
}

// Where the picture goes in a drawable of w x h real pixels.
static void PictureRect(int w, int h, SdlPictureRect *r) {
  int fit = w / GAPI_HEIGHT < h / GAPI_WIDTH ? w / GAPI_HEIGHT : h / GAPI_WIDTH;
  int s = s_picture_scale >= 1 && s_picture_scale < fit ? s_picture_scale : fit;
  if (s < 1) s = 1;
  r->out_w = w;
  r->out_h = h;
  r->scale = s;
  r->x = (w - GAPI_HEIGHT * s) / 2;
  r->y = (h - GAPI_WIDTH * s) / 2;
}

int SdlVideo_PictureRect(SdlPictureRect *out) {
  int w = 0, h = 0;
  if (!s_renderer || SDL_GetRendererOutputSize(s_renderer, &w, &h) != 0) return 0;
  PictureRect(w, h, out);
  return 1;
}

static void SetFullscreen(int on);

// The window shows nothing valid any more: it is drawn whole and presented at the next pump.
static void DrawAllAgain(void) {
  s_shown_frame = SDL_UNSHOWN;
  s_draw_all = 1;
}

// ---- Start and end ---------------------------------------------------------------------------

static void SdlDestroy(void) {
  if (s_texture) SDL_DestroyTexture(s_texture);
  if (s_renderer) SDL_DestroyRenderer(s_renderer);
  if (s_window) SDL_DestroyWindow(s_window);
  s_texture = nullptr;
  s_renderer = nullptr;
  s_window = nullptr;
}

// Without a desktop SDL settles for a driver that shows nothing; that is no display to the
// player (unless someone asked for that driver on purpose).
static int SdlHasDisplay(void) {
  const char *driver = SDL_GetCurrentVideoDriver();
  const char *asked = getenv("SDL_VIDEODRIVER");
  int invisible = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) &&
                  !(asked && strcmp(asked, driver) == 0);
  return !invisible && SDL_GetNumVideoDisplays() >= 1;
}

void SdlVideo_Prepare(void) {
  // The window surface is shown by the software renderer straight through the X server's
  // shared memory; SDL's own test of whether a GL driver would be faster loads that driver
  // (about 100 ms) before the first picture.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The player reads keys and never composed text, so X's compose table for the locale (tens
  // of ms to parse at start) is not wanted; a table the user names is still read.
  setenv("XCOMPOSEFILE", "/dev/null", 0);
}

static int SdlInit(const VideoOptions *opt) {
  s_picture_scale = opt ? Clamp(opt->picture_scale, 0, SDL_MAX_SCALE) : 0;
  s_fullscreen = opt ? opt->fullscreen != 0 : 0;
  // The game controller subsystem is started after the first picture (SdlAfterFirstPicture).
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
  Plat_TimingMark("video subsystem");
  if (!SdlHasDisplay()) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
  }
  int w, h, by_scale;
  FirstWindowSize(opt, &w, &h, &by_scale);
  s_win_w = w;
  s_win_h = h;
  s_window = SDL_CreateWindow("Tovan", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                              SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  Plat_TimingMark("window created");
  if (s_window) s_renderer = SDL_CreateRenderer(s_window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC);
  if (s_window && !s_renderer) s_renderer = SDL_CreateRenderer(s_window, -1, SDL_RENDERER_SOFTWARE);
  if (s_renderer)
    s_texture = SDL_CreateTexture(s_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  GAPI_HEIGHT, GAPI_WIDTH);
  if (!s_texture) {
    SdlDestroy();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
  }
  Plat_TimingMark("renderer created");
  // On a high-DPI display the drawable has more pixels than the window has points: a scale
  // counts real pixels, so the window is made smaller in points.
  int dw = 0, dh = 0;
  SDL_GetRendererOutputSize(s_renderer, &dw, &dh);
  if (by_scale && dw > w && w > 0) {
    s_win_w = w * w / dw;
    s_win_h = h * h / (dh > 0 ? dh : h);
    SDL_SetWindowSize(s_window, s_win_w, s_win_h);
  }
  SDL_SetWindowMinimumSize(s_window, GAPI_HEIGHT * w / (dw > w ? dw : w),
                           GAPI_WIDTH * w / (dw > w ? dw : w));
  if (s_fullscreen) {
    s_fullscreen = 0;
    SetFullscreen(1);
  }
  SDL_StopTextInput();  // the player reads keys, never composed text
  DrawAllAgain();
  s_buttons_held = 0;
  s_presented = 0;
  memset(s_held, 0, sizeof s_held);
  s_init_ticks = SDL_GetTicks();
  Plat_SetMessagePresenter(SdlPresenter);
  return 1;
}

static void SdlTerm(void) {
  Plat_SetMessagePresenter(nullptr);
  for (auto &p : s_pads)
    if (p) {
      SDL_GameControllerClose(p);
      p = nullptr;
    }
  if (s_pads_on) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  s_pads_on = 0;
  SdlDestroy();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

static int SdlWindowState(int *w, int *h, int *fullscreen) {
  if (!s_window) return 0;
  if (!s_fullscreen) SDL_GetWindowSize(s_window, &s_win_w, &s_win_h);
  *w = s_win_w;
  *h = s_win_h;
  *fullscreen = s_fullscreen;
  return 1;
}

// ---- Drawing ---------------------------------------------------------------------------------

// The bounds of what differs between the frame buffer (read into s_frame_now) and the picture
// last drawn; 0 when nothing does.
static int ChangedRect(SDL_Rect *r) {
  int top = -1, bottom = -1, left = GAPI_HEIGHT, right = -1;
  for (int y = 0; y < GAPI_WIDTH; y++) {
    const uint16_t *now = s_frame_now + (size_t)y * GAPI_HEIGHT;
    const uint16_t *was = s_drawn + (size_t)y * GAPI_HEIGHT;
    if (memcmp(now, was, GAPI_HEIGHT * sizeof *now) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    int l = 0, h = GAPI_HEIGHT - 1;
    while (now[l] == was[l]) l++;
    while (now[h] == was[h]) h--;
    if (l < left) left = l;
    if (h > right) right = h;
  }
  if (top < 0) return 0;
  *r = {left, top, right - left + 1, bottom - top + 1};
  return 1;
}

// Brings the texture and the rendered window up to the frame buffer, turned upright: the
// whole picture centred at its scale on black after DrawAllAgain, else only the rectangle that
// changed. 0 when nothing changed (nothing was rendered; not yet shown either way).
static int Draw(void) {
  s_shown_frame = Gapi_FrameCount();
  Gapi_ReadLandscape(s_frame_now);
  SDL_Rect r = {0, 0, GAPI_HEIGHT, GAPI_WIDTH};
  if (!s_draw_all && !ChangedRect(&r)) return 0;
  void *pixels;
  int pitch;
  if (SDL_LockTexture(s_texture, &r, &pixels, &pitch) == 0) {
    for (int y = 0; y < r.h; y++) {
      uint32_t *row = (uint32_t *)((uint8_t *)pixels + (size_t)y * pitch);
      const uint16_t *src = s_frame_now + (size_t)(r.y + y) * GAPI_HEIGHT + r.x;
      for (int x = 0; x < r.w; x++) {
        uint32_t p = src[x];
        uint32_t cr = p >> 11, g = (p >> 5) & 63, b = p & 31;
        // 5 and 6 bits widened by repeating their top bits, so white stays white.
        row[x] = (cr << 3 | cr >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
      }
      memcpy(s_drawn + (size_t)(r.y + y) * GAPI_HEIGHT + r.x, src, (size_t)r.w * sizeof *src);
    }
    SDL_UnlockTexture(s_texture);
  }
  SdlPictureRect pr;
  if (s_draw_all) {
    SDL_SetRenderDrawColor(s_renderer, 0, 0, 0, 255);
    SDL_RenderClear(s_renderer);
  }
  if (SdlVideo_PictureRect(&pr)) {
    SDL_Rect dst = {pr.x + r.x * pr.scale, pr.y + r.y * pr.scale, r.w * pr.scale, r.h * pr.scale};
    SDL_RenderCopy(s_renderer, s_texture, &r, &dst);
  }
  s_draw_all = 0;
  return 1;
}

// What the first picture waited for: the game controllers.
static void SdlAfterFirstPicture(void) {
  Plat_TimingMark("first picture shown");
  Plat_TimingReport(stderr);
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) s_pads_on = 1;
}

static void Present(void) {
  if (!Draw()) return;  // an end-draw that changed nothing on screen
  SDL_RenderPresent(s_renderer);
  s_present_count++;
  s_last_present = SDL_GetTicks();
  if (!s_presented) {
    s_presented = 1;
    SdlAfterFirstPicture();
  }
}

void SdlVideo_PresentNow(void) {
  if (s_renderer) Present();
}

uint32_t SdlVideo_PresentCount(void) { return s_present_count; }

int SdlVideo_ReadWindow(uint16_t *out) {
  SdlPictureRect pr;
  if (!SdlVideo_PictureRect(&pr) || pr.out_w <= 0 || pr.out_h <= 0) return 0;
  int w = pr.out_w, h = pr.out_h;
  uint32_t *rgb = (uint32_t *)SDL_malloc((size_t)w * h * 4);
  if (!rgb) return 0;
  // What the window holds once the frame buffer is drawn into it: the software renderer
  // keeps the window's picture from one present to the next.
  int drawn = Draw();
  int ok = SDL_RenderReadPixels(s_renderer, nullptr, SDL_PIXELFORMAT_RGB888, rgb, w * 4) == 0;
  if (ok) {
    for (int y = 0; y < GAPI_WIDTH; y++)
      for (int x = 0; x < GAPI_HEIGHT; x++) {
        int sx = pr.x + x * pr.scale + pr.scale / 2, sy = pr.y + y * pr.scale + pr.scale / 2;
        uint32_t p = (sx >= 0 && sy >= 0 && sx < w && sy < h) ? rgb[(size_t)sy * w + sx] : 0;
        out[y * GAPI_HEIGHT + x] =
            (uint16_t)(((p >> 19) & 31) << 11 | ((p >> 10) & 63) << 5 | ((p >> 3) & 31));
      }
  }
  SDL_free(rgb);
  if (drawn) {
    SDL_RenderPresent(s_renderer);
    s_present_count++;
    s_last_present = SDL_GetTicks();
  }
  return ok;
}

// ---- Window actions --------------------------------------------------------------------------

// 1 unless this is an X display without a window manager (none announces itself on the root
// window): there nobody answers a request for fullscreen.
static int HasWindowManager(void) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(s_window, &info) || info.subsystem != SDL_SYSWM_X11) return 1;
  Display *d = info.info.x11.display;
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return 0;
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char *data = nullptr;
  int ok = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                              &format, &count, &after, &data) == Success && count > 0;
  if (data) XFree(data);
  return ok;
}

// Where the window is: asked of the X server when it is one (SDL's own record may not have
// caught up with a move made from outside yet).
static void WindowPlace(int *x, int *y) {
  SDL_GetWindowPosition(s_window, x, y);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(s_window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display *d = info.info.x11.display;
  Window child;
  int rx, ry;
  if (XTranslateCoordinates(d, info.info.x11.window, DefaultRootWindow(d), 0, 0, &rx, &ry, &child)) {
    *x = rx;
    *y = ry;
  }
}

// Fullscreen takes the desktop's resolution: asked of the window manager, or, with none, by
// covering the display with the window ourselves. Leaving gives the window back its size (and,
// without a window manager, its place), which nobody else would.
static int s_win_x, s_win_y, s_covering;

static void SetFullscreen(int on) {
  if (!s_window || on == s_fullscreen) return;
  if (on) {
    SDL_GetWindowSize(s_window, &s_win_w, &s_win_h);
    WindowPlace(&s_win_x, &s_win_y);
    s_fullscreen = 1;
    SDL_Rect b;
    s_covering = !HasWindowManager() &&
                 SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(s_window), &b) == 0;
    if (s_covering) {
      SDL_SetWindowBordered(s_window, SDL_FALSE);
      SDL_SetWindowPosition(s_window, b.x, b.y);
      SDL_SetWindowSize(s_window, b.w, b.h);
      SDL_RaiseWindow(s_window);
    } else {
      SDL_SetWindowFullscreen(s_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
  } else {
    s_fullscreen = 0;
    if (s_covering) {
      SDL_SetWindowBordered(s_window, SDL_TRUE);
      SDL_SetWindowPosition(s_window, s_win_x, s_win_y);
    } else {
      SDL_SetWindowFullscreen(s_window, 0);
    }
    s_covering = 0;
    SDL_SetWindowSize(s_window, s_win_w, s_win_h);
  }
  DrawAllAgain();
}

static void Screenshot(void) {
  char path[PLAT_HOST_PATH_MAX];
  if (Video_SaveScreenshot(path, sizeof path))
    fprintf(stderr, "player: screenshot saved as %s\n", path);
  else if (path[0])
    fprintf(stderr, "player: cannot write the screenshot %s\n", path);
  else
    fprintf(stderr, "player: no pictures folder for the screenshot\n");
}

// ---- Events ----------------------------------------------------------------------------------

// Window position (in window points) to a portrait point of the picture, clamped to it.
static intptr_t PortraitPoint(int wx, int wy) {
  SdlPictureRect pr;
  int ww = 0, wh = 0;
  SDL_GetWindowSize(s_window, &ww, &wh);
  int x = 0, y = 0;
  if (SdlVideo_PictureRect(&pr) && ww > 0 && wh > 0) {
    long px = (long)wx * pr.out_w / ww, py = (long)wy * pr.out_h / wh;
    x = (int)((px - pr.x) / pr.scale - (px < pr.x));
    y = (int)((py - pr.y) / pr.scale - (py < pr.y));
  }
  x = Clamp(x, 0, GAPI_HEIGHT - 1);
  y = Clamp(y, 0, GAPI_WIDTH - 1);
  return Wnd_MakePoint(y, 319 - x);
}

static void AddPad(int index) {
  for (auto &p : s_pads)
    if (!p) {
      p = SDL_GameControllerOpen(index);
      return;
    }
}

static void Key(WndHandle w, const SDL_KeyboardEvent *k, int down) {
  SDL_Keycode sym = k->keysym.sym;
  if (down) {
    if (k->repeat || !HoldKey(sym)) return;
  } else if (!ReleaseKey(sym)) {
    return;  // pressed before the window had the keyboard, or taken by an action
  }
  const SdlKeyRow *row = KeyRowFor(sym);
  int code = row ? row->code : WND_KEY_OTHER;
  if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (k->keysym.mod & KMOD_ALT))
    code = SDL_ACT_FULLSCREEN;
  if (code < 0) {
    // The window's own keys act on the press and never reach the game.
    if (down) {
      ReleaseKey(sym);
      if (code == SDL_ACT_FULLSCREEN) SetFullscreen(!s_fullscreen);
      else Screenshot();
    }
    return;
  }
  Wnd_Post(w, down ? WND_KEYDOWN : WND_KEYUP, (uintptr_t)code, 0);
}

static void WindowEvent(WndHandle w, const SDL_WindowEvent *e) {
  switch (e->event) {
    case SDL_WINDOWEVENT_CLOSE: Wnd_Post(w, WND_CLOSE, 0, 0); break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      Wnd_SetForeground(0);
      Wnd_Post(w, WND_KILLFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      Wnd_SetForeground(w);
      Wnd_Post(w, WND_SETFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if (!s_fullscreen && !(SDL_GetWindowFlags(s_window) & SDL_WINDOW_FULLSCREEN))
        SDL_GetWindowSize(s_window, &s_win_w, &s_win_h);
      DrawAllAgain();
      break;
    case SDL_WINDOWEVENT_EXPOSED: DrawAllAgain(); break;  // show it again
    default: break;
  }
}

static void Translate(WndHandle w, const SDL_Event *e) {
  switch (e->type) {
    case SDL_QUIT: Wnd_Post(w, WND_CLOSE, 0, 0); break;
    case SDL_WINDOWEVENT: WindowEvent(w, &e->window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: Key(w, &e->key, e->type == SDL_KEYDOWN); break;
    case SDL_MOUSEMOTION:
      Wnd_Post(w, s_buttons_held ? WND_PENMOVE : WND_MOUSEHOVER, 0,
               PortraitPoint(e->motion.x, e->motion.y));
      break;
    case SDL_MOUSEWHEEL: {
      int notches = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
      int mx = 0, my = 0;
      SDL_GetMouseState(&mx, &my);
      if (notches) Wnd_Post(w, WND_MOUSEWHEEL, (uintptr_t)(intptr_t)notches, PortraitPoint(mx, my));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int left = e->button.button == SDL_BUTTON_LEFT;
      if (!left && e->button.button != SDL_BUTTON_RIGHT) break;
      int bit = left ? 1 : 2;
      uint32_t msg;
      // A double-click is two clicks: every press is a button-down, whatever its count.
      if (e->type == SDL_MOUSEBUTTONDOWN) {
        s_buttons_held |= bit;
        msg = left ? WND_LBUTTONDOWN : WND_RBUTTONDOWN;
      } else {
        s_buttons_held &= ~bit;
        msg = left ? WND_LBUTTONUP : WND_RBUTTONUP;
      }
      Wnd_Post(w, msg, 0, PortraitPoint(e->button.x, e->button.y));
      break;
    }
    case SDL_CONTROLLERDEVICEADDED: AddPad(e->cdevice.which); break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      int code = PadKeyFor(e->cbutton.button);
      if (code >= 0)
        Wnd_Post(w, e->type == SDL_CONTROLLERBUTTONDOWN ? WND_KEYDOWN : WND_KEYUP,
                 (uintptr_t)code, 0);
      break;
    }
    default: break;
  }
}

// How long a peek with nothing to do may wait for an event, in ms.
static uint32_t IdleWait(uint32_t now, int pending, uint32_t since_present) {
  if (pending) {
    uint32_t due = (uint32_t)SDL_PRESENT_MS - since_present;
    return due < (uint32_t)SDL_IDLE_MS ? due : (uint32_t)SDL_IDLE_MS;
  }
  uint32_t tick;
  if (Video_TakeIdleDeadline(&tick)) {
    uint32_t left = tick - Plat_Ticks();
    if (left >= 0x80000000u) return 0;  // already due
    return left < (uint32_t)SDL_IDLE_MAX_MS ? left : (uint32_t)SDL_IDLE_MAX_MS;
  }
  return now - s_last_activity >= (uint32_t)SDL_QUIET_MS ? (uint32_t)SDL_QUIET_WAIT_MS : (uint32_t)SDL_IDLE_MS;
}

static void SdlPump(WndHandle w) {
  if (!s_window) return;
  if (Wnd_TakeFrontRequest()) {
    SDL_ShowWindow(s_window);
    SDL_RaiseWindow(s_window);
  }
  SDL_Event e;
  int events = 0;
  while (SDL_PollEvent(&e)) {
    Translate(w, &e);
    events++;
  }
  uint32_t now = SDL_GetTicks();
  int held = Video_IsHeld() && !s_presented && now - s_init_ticks < SDL_HOLD_MAX_MS;
  int pending = !held && Gapi_FrameCount() != s_shown_frame;
  if (events || pending) s_last_activity = now;
  uint32_t since = now - s_last_present;
  if (pending && (since >= SDL_PRESENT_MS || !s_presented)) {
    Present();
    return;
  }
  if (events) return;
  uint32_t wait = IdleWait(now, pending, since);
  if (held) wait = 0;  // the game is still making its first picture
  if (wait && SDL_WaitEventTimeout(&e, (int)wait)) Translate(w, &e);
}

static void SdlShow(int visible) {
  // A hidden window could not be clicked back to the front on a desktop, so the window stays
  // on screen while the player is away; only the first show maps it.
  if (visible && s_window) SDL_ShowWindow(s_window);
}

const VideoBackend g_video_sdl = {"sdl", SdlInit, SdlTerm, SdlPump, SdlShow, SdlWindowState};
