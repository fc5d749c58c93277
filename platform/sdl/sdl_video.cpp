// SDL2 backend: a window showing the frame buffer upright in landscape, scaled by a whole
// factor, with keyboard, mouse and game controller turned into the window messages of the
// handheld. Pointer positions are sent in portrait frame-buffer coordinates, as the stylus
// reports them, so the player's window procedure turns them back.
//
// Keys: arrows = directions, Enter / Space / Z = C (primary click), X / Backspace = A
// (secondary click), Escape = B (system menu), Ctrl = left (skip), Tab = start, the Super key
// = the system key the player ignores; F11 toggles fullscreen, F12 saves a screenshot.
// Controller: d-pad = directions, A = C, B = A, Start = B, left shoulder = left, Back = start.
//
// Idling: the frame is presented (with vsync) only when an end-draw happened, at most every
// 16 ms; a peek that found no event waits for one for up to 4 ms, so an unchanging screen
// costs next to nothing.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/gapi.h"
#include "platform/plat.h"
#include "platform/video.h"

// A peek with nothing to do waits for an event up to SDL_IDLE_MS; once the picture has not
// changed and no event came for SDL_QUIET_MS, up to SDL_QUIET_WAIT_MS. An event ends the wait
// at once, so only the player's timers notice the longer wait, by a few ms.
enum { SDL_PRESENT_MS = 16, SDL_IDLE_MS = 4, SDL_QUIET_MS = 250, SDL_QUIET_WAIT_MS = 10 };

static SDL_Window *s_window;
static SDL_Renderer *s_renderer;
static SDL_Texture *s_texture;
static int s_scale = 3;
static int s_fullscreen;
static uint32_t s_shown_frame = 0xFFFFFFFFu;  // frame count last presented
static uint32_t s_last_present;
static uint32_t s_last_activity;  // SDL ticks of the last event or new frame
static int s_buttons_held;  // mouse buttons down (bit 0 left, bit 1 right)
static SDL_GameController *s_pads[4];

static int SdlPresenter(const char *text, const char *caption, int style) {
  SDL_MessageBoxButtonData yes_no[2] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, PLAT_IDYES, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, PLAT_IDNO, "No"},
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
  if (SDL_ShowMessageBox(&data, &chosen) != 0) return (style & 0xF) == PLAT_MB_YESNO ? PLAT_IDNO : PLAT_IDOK;
  return chosen;
}

static int SdlInit(const VideoOptions *opt) {
  s_scale = opt && opt->scale >= 1 && opt->scale <= 16 ? opt->scale : 3;
  s_fullscreen = opt ? opt->fullscreen : 0;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return 0;
  // Without a desktop SDL settles for a driver that shows nothing; that is no display to the
  // player (unless someone asked for that driver on purpose).
  const char *driver = SDL_GetCurrentVideoDriver();
  const char *asked = getenv("SDL_VIDEODRIVER");
  int invisible = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) &&
                  !(asked && strcmp(asked, driver) == 0);
  if (invisible || SDL_GetNumVideoDisplays() < 1) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    return 0;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  s_window = SDL_CreateWindow("Tovan", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              GAPI_HEIGHT * s_scale, GAPI_WIDTH * s_scale,
                              SDL_WINDOW_HIDDEN | (s_fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (s_window)
    s_renderer = SDL_CreateRenderer(s_window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (s_window && !s_renderer)
    s_renderer = SDL_CreateRenderer(s_window, -1, SDL_RENDERER_SOFTWARE);
  if (s_renderer) {
    SDL_RenderSetLogicalSize(s_renderer, GAPI_HEIGHT, GAPI_WIDTH);
    SDL_RenderSetIntegerScale(s_renderer, SDL_TRUE);
    s_texture = SDL_CreateTexture(s_renderer, SDL_PIXELFORMAT_RGB565,
                                  SDL_TEXTUREACCESS_STREAMING, GAPI_HEIGHT, GAPI_WIDTH);
  }
  if (!s_texture) {
    if (s_renderer) SDL_DestroyRenderer(s_renderer);
    if (s_window) SDL_DestroyWindow(s_window);
    s_renderer = nullptr;
    s_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    return 0;
  }
  SDL_StopTextInput();  // the player reads keys, never composed text
  s_shown_frame = 0xFFFFFFFFu;
  s_buttons_held = 0;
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
  if (s_texture) SDL_DestroyTexture(s_texture);
  if (s_renderer) SDL_DestroyRenderer(s_renderer);
  if (s_window) SDL_DestroyWindow(s_window);
  s_texture = nullptr;
  s_renderer = nullptr;
  s_window = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
}

// Copies the frame buffer, turned upright, into the texture and renders it (not yet shown).
static void Draw(void) {
  void *pixels;
  int pitch;
  if (SDL_LockTexture(s_texture, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < GAPI_WIDTH; y++) {
      uint16_t *row = (uint16_t *)((uint8_t *)pixels + (size_t)y * pitch);
      for (int x = 0; x < GAPI_HEIGHT; x++) row[x] = Gapi_ReadPixel(y, 319 - x);
    }
    SDL_UnlockTexture(s_texture);
  }
  SDL_SetRenderDrawColor(s_renderer, 0, 0, 0, 255);
  SDL_RenderClear(s_renderer);
  SDL_RenderCopy(s_renderer, s_texture, nullptr, nullptr);
  s_shown_frame = Gapi_FrameCount();
}

static void Present(void) {
  Draw();
  SDL_RenderPresent(s_renderer);
  s_last_present = SDL_GetTicks();
}

void SdlVideo_PresentNow(void) {
  if (s_renderer) Present();
}

int SdlVideo_ReadWindow(uint16_t *out) {
  if (!s_renderer) return 0;
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(s_renderer, &w, &h) != 0 || w <= 0 || h <= 0) return 0;
  uint32_t *rgb = (uint32_t *)SDL_malloc((size_t)w * h * 4);
  if (!rgb) return 0;
  // Read what was rendered, before it is presented (a presented back buffer is undefined).
  Draw();
  int ok = SDL_RenderReadPixels(s_renderer, nullptr, SDL_PIXELFORMAT_RGB888, rgb, w * 4) == 0;
  if (ok) {
    // The picture is centred at a whole scale.
    int scale = w / GAPI_HEIGHT < h / GAPI_WIDTH ? w / GAPI_HEIGHT : h / GAPI_WIDTH;
    if (scale < 1) scale = 1;
    int ox = (w - GAPI_HEIGHT * scale) / 2, oy = (h - GAPI_WIDTH * scale) / 2;
    for (int y = 0; y < GAPI_WIDTH; y++)
      for (int x = 0; x < GAPI_HEIGHT; x++) {
        int sx = ox + x * scale + scale / 2, sy = oy + y * scale + scale / 2;
        uint32_t p = (sx < w && sy < h) ? rgb[(size_t)sy * w + sx] : 0;
        out[y * GAPI_HEIGHT + x] =
            (uint16_t)(((p >> 19) & 31) << 11 | ((p >> 10) & 63) << 5 | ((p >> 3) & 31));
      }
  }
  SDL_free(rgb);
  SDL_RenderPresent(s_renderer);
  s_last_present = SDL_GetTicks();
  return ok;
}

static void Screenshot(void) {
  char name[64];
  time_t t = time(nullptr);
  struct tm tmv;
  localtime_r(&t, &tmv);
  strftime(name, sizeof name, "tovan-%Y%m%d-%H%M%S.png", &tmv);
  if (Video_SavePng(name))
    fprintf(stderr, "player: screenshot saved as %s\n", name);
  else
    fprintf(stderr, "player: cannot write the screenshot %s\n", name);
}

// Host key to the code of the key list; -1 for keys the player does not see.
static int KeyFor(SDL_Keycode k) {
  GapiKeyList l = Gapi_GetDefaultKeys(GAPI_LANDSCAPE_KEYS);
  switch (k) {
    case SDLK_UP: return l.up;
    case SDLK_DOWN: return l.down;
    case SDLK_LEFT: case SDLK_LCTRL: case SDLK_RCTRL: return l.left;
    case SDLK_RIGHT: return l.right;
    case SDLK_RETURN: case SDLK_KP_ENTER: case SDLK_SPACE: case SDLK_z: return l.c;
    case SDLK_x: case SDLK_BACKSPACE: return l.a;
    case SDLK_ESCAPE: return l.b;
    case SDLK_TAB: return l.start;
    case SDLK_LGUI: case SDLK_RGUI: return GAPI_VK_SYSTEM;
    default: return -1;
  }
}

static int PadKeyFor(uint8_t button) {
  GapiKeyList l = Gapi_GetDefaultKeys(GAPI_LANDSCAPE_KEYS);
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return l.up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return l.down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return l.left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return l.right;
    case SDL_CONTROLLER_BUTTON_A: return l.c;
    case SDL_CONTROLLER_BUTTON_B: return l.a;
    case SDL_CONTROLLER_BUTTON_START: return l.b;
    case SDL_CONTROLLER_BUTTON_BACK: return l.start;
    default: return -1;
  }
}

// Landscape window position (logical pixels) to a portrait point, clamped to the screen.
static intptr_t PortraitPoint(int x, int y) {
  if (x < 0) x = 0;
  if (x > GAPI_HEIGHT - 1) x = GAPI_HEIGHT - 1;
  if (y < 0) y = 0;
  if (y > GAPI_WIDTH - 1) y = GAPI_WIDTH - 1;
  return Wnd_MakePoint(y, 319 - x);
}

static void AddPad(int index) {
  for (auto &p : s_pads)
    if (!p) {
      p = SDL_GameControllerOpen(index);
      return;
    }
}

static void Translate(WndHandle w, const SDL_Event *e) {
  switch (e->type) {
    case SDL_QUIT: Wnd_Post(w, WND_CLOSE, 0, 0); break;
    case SDL_WINDOWEVENT:
      if (e->window.event == SDL_WINDOWEVENT_CLOSE) {
        Wnd_Post(w, WND_CLOSE, 0, 0);
      } else if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        Wnd_SetForeground(0);
        Wnd_Post(w, WND_KILLFOCUS, 0, 0);
      } else if (e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        Wnd_SetForeground(w);
        Wnd_Post(w, WND_SETFOCUS, 0, 0);
      } else if (e->window.event == SDL_WINDOWEVENT_EXPOSED) {
        s_shown_frame = 0xFFFFFFFFu;  // show the picture again
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      SDL_Keycode k = e->key.keysym.sym;
      if (e->type == SDL_KEYUP && k == SDLK_F11) {
        s_fullscreen = !s_fullscreen;
        SDL_SetWindowFullscreen(s_window, s_fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        s_shown_frame = 0xFFFFFFFFu;
        break;
      }
      if (e->type == SDL_KEYUP && k == SDLK_F12) {
        Screenshot();
        break;
      }
      int code = KeyFor(k);
      if (code < 0 || e->key.repeat) break;
      Wnd_Post(w, e->type == SDL_KEYDOWN ? WND_KEYDOWN : WND_KEYUP, (uintptr_t)code, 0);
      break;
    }
    case SDL_MOUSEMOTION:
      if (s_buttons_held) Wnd_Post(w, WND_PENMOVE, 0, PortraitPoint(e->motion.x, e->motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int left = e->button.button == SDL_BUTTON_LEFT;
      if (!left && e->button.button != SDL_BUTTON_RIGHT) break;
      int bit = left ? 1 : 2;
      uint32_t msg;
      if (e->type == SDL_MOUSEBUTTONDOWN) {
        s_buttons_held |= bit;
        int dbl = e->button.clicks >= 2 && e->button.clicks % 2 == 0;
        msg = left ? (dbl ? WND_LBUTTONDBLCLK : WND_LBUTTONDOWN)
                   : (dbl ? WND_RBUTTONDBLCLK : WND_RBUTTONDOWN);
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
  int pending = Gapi_FrameCount() != s_shown_frame;
  uint32_t now = SDL_GetTicks();
  if (events || pending) s_last_activity = now;
  uint32_t since = now - s_last_present;
  if (pending && since >= SDL_PRESENT_MS) {
    Present();
    return;
  }
  if (events) return;
  // Nothing to do at once: wait for an event, or until the pending frame is due.
  uint32_t wait;
  if (pending)
    wait = (uint32_t)SDL_PRESENT_MS - since;
  else
    wait = now - s_last_activity >= SDL_QUIET_MS ? SDL_QUIET_WAIT_MS : SDL_IDLE_MS;
  if (pending && wait > SDL_IDLE_MS) wait = SDL_IDLE_MS;
  if (SDL_WaitEventTimeout(&e, (int)wait)) Translate(w, &e);
}

static void SdlShow(int visible) {
  // A hidden window could not be clicked back to the front on a desktop, so the window stays
  // on screen while the player is away; only the first show maps it.
  if (visible && s_window) SDL_ShowWindow(s_window);
}

const VideoBackend g_video_sdl = {"sdl", SdlInit, SdlTerm, SdlPump, SdlShow};
