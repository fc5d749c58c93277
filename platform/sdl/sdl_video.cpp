// SDL2 backend: a window showing the frame buffer upright in landscape, with keyboard, mouse
// and game controller turned into the window messages of the handheld. Pointer positions are
// sent in portrait frame-buffer coordinates, as the stylus reports them, so the player's window
// procedure turns them back.
//
// Window: resizable; in the integer scale mode the picture is drawn at the largest whole scale
// that fits the drawable (or at the fixed picture scale, when that fits), nearest-neighbour,
// centred on black; fit draws it as large as the drawable allows in the same shape, stretch
// fills the drawable, both through a whole-number nearest-neighbour prescale followed by a
// linear step to the final size. The picture may be turned a quarter, half or three-quarter
// turn for a panel mounted so; the pointer is turned back. Sizes are worked out in real pixels
// of the drawable, so a high-DPI display gets the scale in its own pixels. Fullscreen takes the
// desktop's (or the panel's) resolution and comes back to the window size it left, with or
// without a window manager. The mouse cursor hides in fullscreen, and in a window after
// SDL_CURSOR_IDLE_MS without moving.
//
// Keys and game controllers: the action table (platform/actions.h, sdl_input.cpp) serves the
// window and `player --help`; the window carries out its own actions (fullscreen, screenshot).
//
// Rendering: SDL's software renderer into the window's own framebuffer where the video driver
// has one (X11): the picture is small, and no GL driver has to be loaded before the first
// picture can be shown. A driver without one (Wayland, KMS/DRM) gets SDL's accelerated renderer
// (OpenGL or OpenGL ES 2), nearest-neighbour, which redraws the whole picture at each present.
// With neither, the start fails and says why.
//
// Idling: the frame is presented only when an end-draw happened, at most every 16 ms, and not
// before the game has drawn its first picture (Video_Hold); an end-draw that changed no pixel
// presents nothing. A peek with nothing to do waits for an event: until the tick the player
// named (Video_IdleUntil) when it rests, else briefly.
//
// Drawing: the backend keeps the picture it last drew and copies into the texture only the
// rectangle in which the frame buffer differs from it; at a whole scale the software renderer
// also renders only that rectangle into the window's own memory, which keeps the rest. A new,
// resized or exposed window, any other scale mode and any accelerated renderer draw the whole
// picture, on black.
#include <SDL.h>
#include <SDL_syswm.h>
#ifndef TOVAN_NO_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/leaks.h"
#include "platform/gapi.h"
#include "platform/plat.h"
#include "platform/timing.h"
#include "platform/video.h"
#include "platform/actions.h"
#include "platform/sdl/sdl_input.h"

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
  SDL_CURSOR_IDLE_MS = 3000,  // a still mouse cursor hides in a window after this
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
static int s_pads_on;
static int s_scale_mode;           // VIDEO_SCALE_*
static int s_turns;                // quarter turns clockwise the picture is shown turned by
static int s_pic_w = GAPI_HEIGHT, s_pic_h = GAPI_WIDTH;  // the picture as shown (turned)
static int s_accelerated;          // the renderer is not the software one into the window
static SDL_Texture *s_sharp;       // fit and stretch: the picture at a whole prescale
static int s_sharp_k;
static char s_path[96];            // the renderer path, as --timing names it
static char s_fail[640];           // why the last start failed
static int s_cursor_shown = 1;
static uint32_t s_cursor_moved;    // SDL ticks of the last mouse movement
enum { SDL_REMAP_MS = 500 };
static int s_map_pending;          // the window was asked to map and is not shown yet
static uint32_t s_map_asked;       // SDL ticks of that request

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
  int s = r.w / s_pic_w;
  int sv = (r.h - SDL_TITLE_ALLOWANCE) / s_pic_h;
  if (sv < s) s = sv;
  return s < 1 ? 1 : s;
}

// The first window size: the asked scale (reduced to fit the screen), else the remembered
// size (cut to the screen), else the default scale. *by_scale tells which.
static void FirstWindowSize(const VideoOptions *opt, int *w, int *h, int *by_scale) {
  int fit = ScreenScale();
  SDL_Rect r = {0, 0, s_pic_w * fit, s_pic_h * fit};
  SDL_GetDisplayUsableBounds(0, &r);
  int asked = opt ? opt->scale : 0;
  *by_scale = 1;
  if (asked >= 1) {
    if (asked > fit) {
      fprintf(stderr, "player: a window at scale %d does not fit the screen; using scale %d\n",
              asked, fit);
      asked = fit;
    }
  } else if (opt && opt->window_w >= s_pic_w && opt->window_h >= s_pic_h) {
    *w = Clamp(opt->window_w, s_pic_w, r.w > s_pic_w ? r.w : s_pic_w);
    *h = Clamp(opt->window_h, s_pic_h, r.h > s_pic_h ? r.h : s_pic_h);
    *by_scale = 0;
    return;
  } else {
    asked = SDL_DEFAULT_SCALE < fit ? SDL_DEFAULT_SCALE : fit;
  }
  *w = s_pic_w * asked;
  *h = s_pic_h * asked;
}

// Where the picture goes in a drawable of w x h real pixels. A drawable smaller than the
// picture shows it at scale 1, cut at the edges, in every mode.
static void PictureRect(int w, int h, SdlPictureRect *r) {
  int pw = s_pic_w, ph = s_pic_h;
  int fit = w / pw < h / ph ? w / pw : h / ph;
  r->out_w = w;
  r->out_h = h;
  if (s_scale_mode == VIDEO_SCALE_INTEGER || fit < 1) {
    int s = s_scale_mode == VIDEO_SCALE_INTEGER && s_picture_scale >= 1 && s_picture_scale < fit
                ? s_picture_scale : fit;
    if (s < 1) s = 1;
    r->scale = s;
    r->w = pw * s;
    r->h = ph * s;
  } else if (s_scale_mode == VIDEO_SCALE_STRETCH) {
    r->w = w;
    r->h = h;
    r->scale = w == pw * fit && h == ph * fit ? fit : 0;
  } else {
    // The largest picture of the same shape: the side that limits it fills the drawable.
    if ((long)w * ph <= (long)h * pw) {
      r->w = w;
      r->h = (int)(((long)w * ph + pw / 2) / pw);
    } else {
      r->h = h;
      r->w = (int)(((long)h * pw + ph / 2) / ph);
    }
    r->scale = r->w == pw * fit && r->h == ph * fit ? fit : 0;
  }
  r->x = (w - r->w) / 2;
  r->y = (h - r->h) / 2;
}

// Landscape picture point (x, y) to the turned picture as shown, and back.
static void TurnPoint(int x, int y, int *tx, int *ty) {
  switch (s_turns) {
    case 1: *tx = GAPI_WIDTH - 1 - y; *ty = x; break;
    case 2: *tx = GAPI_HEIGHT - 1 - x; *ty = GAPI_WIDTH - 1 - y; break;
    case 3: *tx = y; *ty = GAPI_HEIGHT - 1 - x; break;
    default: *tx = x; *ty = y; break;
  }
}

static void UnturnPoint(int tx, int ty, int *x, int *y) {
  switch (s_turns) {
    case 1: *x = ty; *y = GAPI_WIDTH - 1 - tx; break;
    case 2: *x = GAPI_HEIGHT - 1 - tx; *y = GAPI_WIDTH - 1 - ty; break;
    case 3: *x = GAPI_HEIGHT - 1 - ty; *y = tx; break;
    default: *x = tx; *y = ty; break;
  }
}

// A landscape rectangle as the turned picture holds it.
static SDL_Rect TurnRect(const SDL_Rect &r) {
  int x0, y0, x1, y1;
  TurnPoint(r.x, r.y, &x0, &y0);
  TurnPoint(r.x + r.w - 1, r.y + r.h - 1, &x1, &y1);
  SDL_Rect t = {x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, 0, 0};
  t.w = (x0 < x1 ? x1 - x0 : x0 - x1) + 1;
  t.h = (y0 < y1 ? y1 - y0 : y0 - y1) + 1;
  return t;
}

int SdlVideo_PictureRect(SdlPictureRect *out) {
  int w = 0, h = 0;
  if (!s_renderer || SDL_GetRendererOutputSize(s_renderer, &w, &h) != 0) return 0;
  PictureRect(w, h, out);
  return 1;
}

static void SetFullscreen(int on);
static void ShowWindow(void);
static void MapAgainIfDropped(uint32_t now);

// The window shows nothing valid any more: it is drawn whole and presented at the next pump.
static void DrawAllAgain(void) {
  s_shown_frame = SDL_UNSHOWN;
  s_draw_all = 1;
}

// ---- Start and end ---------------------------------------------------------------------------

static void SdlDestroy(void) {
  if (s_sharp) SDL_DestroyTexture(s_sharp);
  if (s_texture) SDL_DestroyTexture(s_texture);
  if (s_renderer) SDL_DestroyRenderer(s_renderer);
  if (s_window) SDL_DestroyWindow(s_window);
  s_sharp = nullptr;
  s_sharp_k = 0;
  s_texture = nullptr;
  s_renderer = nullptr;
  s_window = nullptr;
  s_path[0] = 0;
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

// SDL 2.0.18 and later read the application's name from this hint; older ones (Debian 11's,
// a handheld firmware's) ignore it, so it is set by its name where the headers lack it.
#ifndef SDL_HINT_APP_NAME
#define SDL_HINT_APP_NAME "SDL_APP_NAME"
#endif

void SdlVideo_Prepare(void) {
  // The name docks and task bars match the window with its desktop entry by (WM_CLASS on X11,
  // the app id on Wayland); sound servers and screen-saver lists show the program's name.
  setenv("SDL_VIDEO_X11_WMCLASS", "tovan-player", 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", "tovan-player", 0);
  // (As environment values SDL reads them when it needs them; a headless run never does.)
  setenv("SDL_APP_NAME", "Tovan", 0);
  // Termination signals are the player's own (Plat_CatchQuitSignals): SDL's handlers would
  // replace them, and a quit event reaches nobody while SDL itself is waiting.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The player reads keys and never composed text, so X's compose table for the locale (tens
  // of ms to parse at start) is not wanted; a table the user names is still read. Only the X11
  // driver is told so (SDL takes it when DISPLAY is set, unless asked for another): Wayland's
  // keyboard library cannot read /dev/null as a table and says so.
  const char *asked = getenv("SDL_VIDEODRIVER"), *x = getenv("DISPLAY");
  if (asked && *asked ? strcmp(asked, "x11") == 0 : x && *x) setenv("XCOMPOSEFILE", "/dev/null", 0);
}

const char *SdlVideo_FailReason(void) { return s_fail; }

// The driver itself came up, so a message box of its own may still be shown there.
static int s_driver_up;

void SdlVideo_ShowFailure(const char *text) {
  if (!s_driver_up) return;
  Plat_ForeignBegin();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Tovan", text, nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  Plat_ForeignEnd();
}
const char *SdlVideo_PathName(void) { return s_path; }
int SdlVideo_ScaleMode(void) { return s_window ? s_scale_mode : -1; }

// 1 when a program can connect to the Unix socket at path.
static int SocketAnswers(const char *path) {
  struct sockaddr_un a = {};
  if (strlen(path) >= sizeof a.sun_path) return 0;
  a.sun_family = AF_UNIX;
  memcpy(a.sun_path, path, strlen(path) + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  int ok = connect(fd, (struct sockaddr *)&a, sizeof a) == 0;
  close(fd);
  return ok;
}

// Why SDL found no usable video driver, in the terms of the display the environment names:
// the driver that should have served it and the cause as far as it can be found out here.
static void ExplainNoDriver(const char *sdl_error) {
  const char *asked = getenv("SDL_VIDEODRIVER");
  const char *wl = getenv("WAYLAND_DISPLAY"), *x = getenv("DISPLAY");
  char cause[400];
  const char *driver;
  if (wl && *wl && (!asked || !*asked || strcmp(asked, "wayland") == 0)) {
    driver = "wayland";
    const char *rt = getenv("XDG_RUNTIME_DIR");
    char path[256];
    if (wl[0] == '/') snprintf(path, sizeof path, "%s", wl);
    else snprintf(path, sizeof path, "%s/%s", rt ? rt : "", wl);
    if (wl[0] != '/' && (!rt || !*rt))
      snprintf(cause, sizeof cause, "WAYLAND_DISPLAY=%s is set but XDG_RUNTIME_DIR is not", wl);
    else if (!SocketAnswers(path))
      snprintf(cause, sizeof cause, "no Wayland compositor answers at %s", path);
    else
      snprintf(cause, sizeof cause, "%s", sdl_error);
  } else if (x && *x && (!asked || !*asked || strcmp(asked, "x11") == 0)) {
    driver = "x11";
#ifndef TOVAN_NO_X11
    Display *d = XOpenDisplay(x);
    if (d) {
      XCloseDisplay(d);
      snprintf(cause, sizeof cause, "%s", sdl_error);
    } else {
      snprintf(cause, sizeof cause, "no X server answers at DISPLAY=%s", x);
    }
#else
    // Without Xlib a local display (":N" or ":N.S") is asked at its socket.
    char path[64];
    char *end = nullptr;
    long n = x[0] == ':' ? strtol(x + 1, &end, 10) : -1;
    if (n >= 0 && end != x + 1 && (*end == 0 || *end == '.') &&
        (snprintf(path, sizeof path, "/tmp/.X11-unix/X%ld", n), !SocketAnswers(path)))
      snprintf(cause, sizeof cause, "no X server answers at DISPLAY=%s", x);
    else
      snprintf(cause, sizeof cause, "%s (DISPLAY=%s)", sdl_error, x);
#endif
  } else if (asked && *asked) {
    driver = asked;
    snprintf(cause, sizeof cause, "%s", sdl_error);
  } else {
    driver = "kmsdrm";
    snprintf(cause, sizeof cause, "%s (is this user allowed to open /dev/dri/card*?)", sdl_error);
  }
  snprintf(s_fail, sizeof s_fail, "the %s video driver could not be started: %s", driver, cause);
}

// The renderer: the software one into the window's framebuffer where the driver has one, else
// an accelerated one scaling nearest-neighbour. 1 when one was made; the path is named.
static int MakeRenderer(void) {
  // Asked for the software renderer, SDL would otherwise test whether a GL driver is faster,
  // loading that driver (about 100 ms) before the first picture; without a framebuffer of the
  // window's own this asks for nothing the driver can give, and fails at once.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  s_renderer = SDL_CreateRenderer(s_window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC);
  if (!s_renderer) s_renderer = SDL_CreateRenderer(s_window, -1, SDL_RENDERER_SOFTWARE);
  SDL_RendererInfo info;
  if (s_renderer && SDL_GetRendererInfo(s_renderer, &info) == 0 &&
      strcmp(info.name, "software") != 0) {
    // SDL_RENDER_DRIVER named another renderer, which SDL then gives whatever was asked.
    s_accelerated = 1;
    snprintf(s_path, sizeof s_path, "renderer: %s, as SDL_RENDER_DRIVER asks, nearest-neighbour (%s)",
             info.name, SDL_GetCurrentVideoDriver());
    return 1;
  }
  if (s_renderer) {
    s_accelerated = 0;
    snprintf(s_path, sizeof s_path, "renderer: software, window framebuffer (%s)",
             SDL_GetCurrentVideoDriver());
    return 1;
  }
  char soft_error[160];
  snprintf(soft_error, sizeof soft_error, "%s", SDL_GetError());
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  s_renderer = SDL_CreateRenderer(s_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (!s_renderer || SDL_GetRendererInfo(s_renderer, &info) != 0) {
    snprintf(s_fail, sizeof s_fail,
             "the %s video driver gives no renderer: no window framebuffer (%s) and no "
             "accelerated renderer (%s)",
             SDL_GetCurrentVideoDriver(), soft_error, SDL_GetError());
    return 0;
  }
  s_accelerated = 1;
  snprintf(s_path, sizeof s_path, "renderer: %s, accelerated, nearest-neighbour (%s)", info.name,
           SDL_GetCurrentVideoDriver());
  return 1;
}

static int SdlInitWindow(const VideoOptions *opt) {
  s_fail[0] = 0;
  s_driver_up = 0;
  s_picture_scale = opt ? Clamp(opt->picture_scale, 0, SDL_MAX_SCALE) : 0;
  s_fullscreen = opt ? opt->fullscreen != 0 : 0;
  s_scale_mode = opt ? Clamp(opt->scale_mode, 0, VIDEO_SCALE_MODES - 1) : VIDEO_SCALE_INTEGER;
  s_turns = opt ? (opt->rotate / 90) & 3 : 0;
  s_pic_w = s_turns & 1 ? GAPI_WIDTH : GAPI_HEIGHT;
  s_pic_h = s_turns & 1 ? GAPI_HEIGHT : GAPI_WIDTH;
  // The game controller subsystem is started after the first picture (SdlAfterFirstPicture).
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    ExplainNoDriver(SDL_GetError());
    return 0;
  }
  Plat_TimingMark("video subsystem");
  s_driver_up = 1;
  if (!SdlHasDisplay()) {
    // SDL settled for a driver that shows nothing: its own drivers all failed.
    ExplainNoDriver("no video driver could open it");
    s_driver_up = 0;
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
  if (!s_window)
    snprintf(s_fail, sizeof s_fail, "the %s video driver could not open a window: %s",
             SDL_GetCurrentVideoDriver(), SDL_GetError());
  if (s_window && MakeRenderer()) {
    s_texture = SDL_CreateTexture(s_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  s_pic_w, s_pic_h);
    if (s_texture) SDL_SetTextureScaleMode(s_texture, SDL_ScaleModeNearest);
    else
      snprintf(s_fail, sizeof s_fail, "the %s renderer cannot hold the picture: %s", s_path,
               SDL_GetError());
  }
  if (!s_texture) {
    SdlDestroy();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
  }
  Plat_TimingMark(s_path);
  // On a high-DPI display the drawable has more pixels than the window has points: a scale
  // counts real pixels, so the window is made smaller in points.
  int dw = 0, dh = 0;
  SDL_GetRendererOutputSize(s_renderer, &dw, &dh);
  if (by_scale && dw > w && w > 0) {
    s_win_w = w * w / dw;
    s_win_h = h * h / (dh > 0 ? dh : h);
    SDL_SetWindowSize(s_window, s_win_w, s_win_h);
  }
  SDL_SetWindowMinimumSize(s_window, s_pic_w * w / (dw > w ? dw : w),
                           s_pic_h * w / (dw > w ? dw : w));
  // A console without a desktop (KMS/DRM) has one screen-sized picture and no windows.
  if (strcmp(SDL_GetCurrentVideoDriver(), "kmsdrm") == 0) s_fullscreen = 1;
  if (s_fullscreen) {
    s_fullscreen = 0;
    SetFullscreen(1);
  }
  SDL_StopTextInput();  // the player reads keys, never composed text
  DrawAllAgain();
  s_buttons_held = 0;
  s_presented = 0;
  s_map_pending = 0;
  SdlInput_Start();
  s_init_ticks = SDL_GetTicks();
  s_cursor_moved = s_init_ticks;
  s_cursor_shown = 1;
  SDL_ShowCursor(SDL_ENABLE);
  Plat_SetMessagePresenter(SdlPresenter);
  return 1;
}

// The window and its renderer come from the video driver's libraries (see platform/leaks.h).
static int SdlInit(const VideoOptions *opt) {
  Plat_ForeignBegin();
  int ok = SdlInitWindow(opt);
  Plat_ForeignEnd();
  return ok;
}

static void SdlTerm(void) {
  Plat_SetMessagePresenter(nullptr);
  Plat_ForeignBegin();
  SdlInput_Stop();
  if (s_pads_on) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  s_pads_on = 0;
  SdlDestroy();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  Plat_ForeignEnd();
}

static int SdlWindowState(int *w, int *h, int *fullscreen) {
  if (!s_window) return 0;
  if (!s_fullscreen) SDL_GetWindowSize(s_window, &s_win_w, &s_win_h);
  *w = s_win_w;
  *h = s_win_h;
  *fullscreen = s_fullscreen;
  return 1;
}

// Under --timing: when the last release of a key, button or pad button was read, so that the
// next present that shows something can say how long the picture took to answer it.
static double s_input_read_ms;

static void NoteInput(const SDL_Event *e) {
  if (!Plat_TimingAsked()) return;
  if (e->type == SDL_KEYUP || e->type == SDL_MOUSEBUTTONUP || e->type == SDL_CONTROLLERBUTTONUP)
    s_input_read_ms = Plat_MonotonicMs();
}

static void NoteAnswer(void) {
  if (s_input_read_ms == 0) return;
  double now = Plat_MonotonicMs();
  fprintf(stderr, "timing: input read at %.1f ms, answered by a picture at %.1f ms (+%.1f)\n",
          s_input_read_ms, now, now - s_input_read_ms);
  s_input_read_ms = 0;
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

static uint32_t Rgb888(uint32_t p) {
  uint32_t cr = p >> 11, g = (p >> 5) & 63, b = p & 31;
  // 5 and 6 bits widened by repeating their top bits, so white stays white.
  return (cr << 3 | cr >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// Copies landscape rectangle r of s_frame_now into the texture, turned as shown.
static void FillTexture(const SDL_Rect &r) {
  SDL_Rect t = TurnRect(r);
  void *pixels;
  int pitch;
  if (SDL_LockTexture(s_texture, &t, &pixels, &pitch) != 0) return;
  for (int y = 0; y < r.h; y++) {
    const uint16_t *src = s_frame_now + (size_t)(r.y + y) * GAPI_HEIGHT + r.x;
    if (s_turns == 0) {
      uint32_t *row = (uint32_t *)((uint8_t *)pixels + (size_t)y * pitch);
      for (int x = 0; x < r.w; x++) row[x] = Rgb888(src[x]);
    } else {
      for (int x = 0; x < r.w; x++) {
        int tx, ty;
        TurnPoint(r.x + x, r.y + y, &tx, &ty);
        *(uint32_t *)((uint8_t *)pixels + (size_t)(ty - t.y) * pitch + (size_t)(tx - t.x) * 4) =
            Rgb888(src[x]);
      }
    }
    memcpy(s_drawn + (size_t)(r.y + y) * GAPI_HEIGHT + r.x, src, (size_t)r.w * sizeof *src);
  }
  SDL_UnlockTexture(s_texture);
}

// The picture at a whole prescale k of at least the size it is shown at, drawn from the
// texture nearest-neighbour, for the linear step to the final size. Null when the renderer
// cannot draw into a texture.
static SDL_Texture *SharpPicture(const SdlPictureRect &pr) {
  int k = (pr.w + s_pic_w - 1) / s_pic_w, kv = (pr.h + s_pic_h - 1) / s_pic_h;
  if (kv > k) k = kv;
  if (k > SDL_MAX_SCALE) k = SDL_MAX_SCALE;
  if (s_sharp && s_sharp_k != k) {
    SDL_DestroyTexture(s_sharp);
    s_sharp = nullptr;
  }
  if (!s_sharp) {
    s_sharp = SDL_CreateTexture(s_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                s_pic_w * k, s_pic_h * k);
    if (!s_sharp) return nullptr;
    SDL_SetTextureScaleMode(s_sharp, SDL_ScaleModeLinear);
    s_sharp_k = k;
  }
  if (SDL_SetRenderTarget(s_renderer, s_sharp) != 0) return nullptr;
  SDL_RenderCopy(s_renderer, s_texture, nullptr, nullptr);
  SDL_SetRenderTarget(s_renderer, nullptr);
  return s_sharp;
}

// Brings the texture and the rendered window up to the frame buffer, turned upright (and as
// the panel is turned): the whole picture on black after DrawAllAgain, in fit and stretch and
// on an accelerated renderer (whose window keeps nothing from one present to the next), else
// only the rectangle that changed. 0 when nothing changed (nothing was rendered; not yet shown
// either way).
static int Draw(void) {
  s_shown_frame = Gapi_FrameCount();
  Gapi_ReadLandscape(s_frame_now);
  SDL_Rect r = {0, 0, GAPI_HEIGHT, GAPI_WIDTH};
  if (!s_draw_all && !ChangedRect(&r)) return 0;
  FillTexture(r);
  SdlPictureRect pr;
  if (!SdlVideo_PictureRect(&pr)) return 1;
  int whole = s_draw_all || s_accelerated || pr.scale == 0;
  if (whole) {
    // The bars around the picture: the software renderer's window keeps them from the last
    // whole drawing, an accelerated one's must be drawn every time.
    if (s_draw_all || s_accelerated) {
      SDL_SetRenderDrawColor(s_renderer, 0, 0, 0, 255);
      SDL_RenderClear(s_renderer);
    }
    SDL_Rect dst = {pr.x, pr.y, pr.w, pr.h};
    SDL_Texture *sharp = pr.scale == 0 ? SharpPicture(pr) : nullptr;
    SDL_RenderCopy(s_renderer, sharp ? sharp : s_texture, nullptr, &dst);
  } else {
    SDL_Rect t = TurnRect(r);
    SDL_Rect dst = {pr.x + t.x * pr.scale, pr.y + t.y * pr.scale, t.w * pr.scale, t.h * pr.scale};
    SDL_RenderCopy(s_renderer, s_texture, &t, &dst);
  }
  s_draw_all = 0;
  return 1;
}

// What the first picture waited for: the game controllers.
static void SdlAfterFirstPicture(void) {
  Plat_TimingMark("first picture shown");
  Plat_TimingReport(stderr);
  Plat_ForeignBegin();
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) s_pads_on = 1;
  Plat_ForeignEnd();
}

// 1 when something was shown; 0 for an end-draw that changed nothing on screen.
static int Present(void) {
  if (!Draw()) return 0;
  SDL_RenderPresent(s_renderer);
  NoteAnswer();
  s_present_count++;
  s_last_present = SDL_GetTicks();
  if (!s_presented) {
    s_presented = 1;
    SdlAfterFirstPicture();
  }
  return 1;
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
  // keeps the window's picture from one present to the next; an accelerated one is drawn
  // whole before it is read.
  if (s_accelerated) DrawAllAgain();
  int drawn = Draw();
  int ok = SDL_RenderReadPixels(s_renderer, nullptr, SDL_PIXELFORMAT_RGB888, rgb, w * 4) == 0;
  if (ok) {
    // The centre of every picture pixel as shown.
    for (int y = 0; y < GAPI_WIDTH; y++)
      for (int x = 0; x < GAPI_HEIGHT; x++) {
        int tx, ty;
        TurnPoint(x, y, &tx, &ty);
        int sx = pr.x + (int)(((2L * tx + 1) * pr.w) / (2L * s_pic_w));
        int sy = pr.y + (int)(((2L * ty + 1) * pr.h) / (2L * s_pic_h));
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
#ifdef TOVAN_NO_X11
  // A build without libX11 (a handheld's) cannot ask: on an X display the window covers it
  // itself, which works with and without a window manager; elsewhere (KMS/DRM, Wayland) SDL's
  // fullscreen does.
  const char *driver = SDL_GetCurrentVideoDriver();
  return !driver || strcmp(driver, "x11") != 0;
#else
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
#endif
}

// Where the window is: asked of the X server when it is one (SDL's own record may not have
// caught up with a move made from outside yet).
static void WindowPlace(int *x, int *y) {
  SDL_GetWindowPosition(s_window, x, y);
#ifndef TOVAN_NO_X11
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
#endif
}

// Fullscreen takes the desktop's resolution: asked of the window manager, or, with none, by
// covering the display with the window ourselves. Leaving gives the window back its size (and,
// without a window manager, its place), which nobody else would.
static int s_win_x, s_win_y, s_covering;

static void SetFullscreen(int on) {
  if (!s_window || on == s_fullscreen) return;
  // A console without a desktop has nothing to show beside the panel-sized picture.
  if (!on && strcmp(SDL_GetCurrentVideoDriver(), "kmsdrm") == 0) return;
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

// The player is told how it went, so the reader sees it in the game too.
static void Screenshot(WndHandle w) {
  char path[PLAT_HOST_PATH_MAX];
  int ok = Video_SaveScreenshot(path, sizeof path);
  if (ok)
    fprintf(stderr, "player: screenshot saved as %s\n", path);
  else if (path[0])
    fprintf(stderr, "player: cannot write the screenshot %s\n", path);
  else
    fprintf(stderr, "player: no pictures folder for the screenshot\n");
  Wnd_Post(w, WND_NOTIFY, ok ? WND_NOTIFY_SCREENSHOT_SAVED : WND_NOTIFY_SCREENSHOT_FAILED, 0);
}

static void NextScaleMode(void);

void SdlVideo_WindowAction(WndHandle w, int code) {
  if (code == ACT_WINDOW_FULLSCREEN) SetFullscreen(!s_fullscreen);
  else if (code == ACT_WINDOW_SCREENSHOT) Screenshot(w);
  else if (code == ACT_WINDOW_SCALE_MODE) NextScaleMode();
}

void SdlVideo_PrintKeys(FILE *f) { Actions_PrintTable(f); }

// ---- Events ----------------------------------------------------------------------------------

// Window position (in window points) to a portrait point of the picture, clamped to it: the
// picture's pixel under the pointer, turned back from the way the panel shows it.
static intptr_t PortraitPoint(int wx, int wy) {
  SdlPictureRect pr;
  int ww = 0, wh = 0;
  SDL_GetWindowSize(s_window, &ww, &wh);
  int tx = 0, ty = 0;
  if (SdlVideo_PictureRect(&pr) && ww > 0 && wh > 0 && pr.w > 0 && pr.h > 0) {
    long px = (long)wx * pr.out_w / ww, py = (long)wy * pr.out_h / wh;
    long dx = (px - pr.x) * s_pic_w, dy = (py - pr.y) * s_pic_h;
    tx = (int)(dx / pr.w - (dx < 0));
    ty = (int)(dy / pr.h - (dy < 0));
  }
  tx = Clamp(tx, 0, s_pic_w - 1);
  ty = Clamp(ty, 0, s_pic_h - 1);
  int x, y;
  UnturnPoint(tx, ty, &x, &y);
  return Wnd_MakePoint(y, 319 - x);
}

// The mouse cursor: hidden in fullscreen and once it has not moved for a while in a window;
// any movement shows it again in a window.
static void UpdateCursor(uint32_t now) {
  int show = !s_fullscreen && now - s_cursor_moved < (uint32_t)SDL_CURSOR_IDLE_MS;
  if (show == s_cursor_shown) return;
  SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
  s_cursor_shown = show;
}

// The next scale mode, drawn at once (F8).
static void NextScaleMode(void) {
  s_scale_mode = (s_scale_mode + 1) % VIDEO_SCALE_MODES;
  fprintf(stderr, "player: scale mode %s\n", Video_ScaleModeName(s_scale_mode));
  DrawAllAgain();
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
  NoteInput(e);
  if (SdlInput_Event(w, e)) return;
  switch (e->type) {
    case SDL_QUIT: Wnd_Post(w, WND_CLOSE, 0, 0); break;
    case SDL_WINDOWEVENT: WindowEvent(w, &e->window); break;
    case SDL_MOUSEMOTION:
      s_cursor_moved = SDL_GetTicks();
      UpdateCursor(s_cursor_moved);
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
    ShowWindow();
    SDL_RaiseWindow(s_window);
  }
  MapAgainIfDropped(SDL_GetTicks());
  SDL_Event e;
  int events = 0;
  while (SDL_PollEvent(&e)) {
    Translate(w, &e);
    events++;
  }
  int queued = Wnd_QueueLength();
  SdlInput_Pump(w);
  events += Wnd_QueueLength() != queued;
  uint32_t now = SDL_GetTicks();
  UpdateCursor(now);
  int held = Video_IsHeld() && !s_presented && now - s_init_ticks < SDL_HOLD_MAX_MS;
  int pending = !held && Gapi_FrameCount() != s_shown_frame;
  if (events || pending) s_last_activity = now;
  uint32_t since = now - s_last_present;
  if (pending && (since >= SDL_PRESENT_MS || !s_presented)) {
    if (Present()) return;
    pending = 0;  // nothing changed: the peek may wait like any other
  }
  // Messages still queued (a press and its release came together) are for the next passes at
  // once: a wait here would hold each of them back by a wait's length.
  if (events || Wnd_QueueLength() > 0) return;
  uint32_t wait = SdlInput_WaitCap(IdleWait(now, pending, since));
  if (held) wait = 0;  // the game is still making its first picture
  if (wait && SDL_WaitEventTimeout(&e, (int)wait)) Translate(w, &e);
}

// Showing the window on X: SDL_ShowWindow maps it and then blocks until the X server reports
// it mapped. A window manager that has just started may take the map request and drop it, and
// then that report never comes and the player hangs for good (deaf to signals too). So the
// window is mapped here without waiting; SDL learns that it is shown from the map event, and
// while it is not, the request is made again every SDL_REMAP_MS.

// 1 when the window is an X window and was asked to map.
static int MapWithoutWaiting(void) {
#ifdef TOVAN_NO_X11
  return 0;
#else
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(s_window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  XMapRaised(info.info.x11.display, info.info.x11.window);
  XFlush(info.info.x11.display);
  s_map_pending = 1;
  s_map_asked = SDL_GetTicks();
  return 1;
#endif
}

static void ShowWindow(void) {
  if (SDL_GetWindowFlags(s_window) & SDL_WINDOW_SHOWN) return;
  if (!MapWithoutWaiting()) SDL_ShowWindow(s_window);
}

// A map request not answered yet is made again now and then.
static void MapAgainIfDropped(uint32_t now) {
  if (!s_map_pending) return;
  if (SDL_GetWindowFlags(s_window) & SDL_WINDOW_SHOWN) {
    s_map_pending = 0;
    return;
  }
  if (now - s_map_asked >= (uint32_t)SDL_REMAP_MS) MapWithoutWaiting();
}

static void SdlShow(int visible) {
  // A hidden window could not be clicked back to the front on a desktop, so the window stays
  // on screen while the player is away; only the first show maps it.
  if (visible && s_window) ShowWindow();
}

const VideoBackend g_video_sdl = {"sdl", SdlInit, SdlTerm, SdlPump, SdlShow, SdlWindowState};
