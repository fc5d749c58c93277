// CPU cost of presenting one frame of the player's window, against a bare SDL program that
// presents the same texture the same way: on every renderer path the machine offers (software
// into the window's framebuffer, OpenGL, OpenGL ES 2), at 1x (a 320 x 240 window), at 4x (a
// 1280 x 960 window) and fit to a 1920 x 1080 screen (fullscreen, sharp). Every frame changes
// the whole picture, as a movie does. Run it on an X server of 1920 x 1080 or more (present.sh
// starts an Xvfb of that size):
//   bench_present [frames per case, default 300]
// The CPU time is the process's own (CLOCK_PROCESS_CPUTIME_ID): the X server's share of a
// present is not in either figure.
#include <SDL.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gapi.h"
#include "platform/plat.h"
#include "platform/video.h"
#include "platform/window.h"

namespace {

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Case {
  const char *name;
  int scale;       // window at this scale (0: fullscreen)
  int scale_mode;  // VIDEO_SCALE_*
};

const Case kCases[] = {
    {"1x", 1, VIDEO_SCALE_INTEGER},
    {"4x", 4, VIDEO_SCALE_INTEGER},
    {"fit 1080p", 0, VIDEO_SCALE_FIT},
};

// Two whole pictures, one after the other: every present changes every pixel.
void DrawFrame(int n) {
  uint8_t *fb = (uint8_t *)Gapi_BeginDraw();
  if (!fb) return;
  GapiDisplayProperties p = Gapi_GetDisplayProperties();
  for (int y = 0; y < GAPI_HEIGHT; y++)
    for (int x = 0; x < GAPI_WIDTH; x++)
      *(uint16_t *)(fb + (intptr_t)y * p.y_pitch + (intptr_t)x * p.x_pitch) =
          (uint16_t)((x * 7 + y * 3 + n * 0x0841) ^ (n & 1 ? 0xF81F : 0x07E0));
  Gapi_EndDraw();
}

// The player's backend: µs of CPU per presented frame; < 0 when the path cannot be had.
double Ours(const char *driver, const Case &c, int frames, char *path, size_t cap) {
  if (driver) setenv("SDL_RENDER_DRIVER", driver, 1);
  else unsetenv("SDL_RENDER_DRIVER");
  Wnd_Reset();
  Wnd_RegisterClass("Tovan_PPC", Wnd_DefProc);
  WndHandle w = Wnd_Create("Tovan_PPC", "Tovan");
  VideoOptions o = {};
  o.scale = c.scale;
  o.fullscreen = c.scale == 0;
  o.scale_mode = c.scale_mode;
  // A start right after another in the same process now and then finds no X11 driver; the
  // player starts SDL once, so a second try is the bench's own affair.
  int started = 0;
  for (int tries = 0; tries < 3 && !started; tries++) {
    started = Video_Start("sdl", &o) && strcmp(Video_Current()->name, "sdl") == 0;
    if (!started) SDL_Delay(200);
  }
  if (!started) {
    Wnd_Reset();
    return -1;
  }
  snprintf(path, cap, "%s", SdlVideo_PathName());
  Video_SetMainWindow(w);
  Wnd_Show(w, WND_SHOW);
  Video_Hold(0);
  Gapi_OpenDisplay(w, GAPI_FULLSCREEN);
  WndMsg m;
  for (int i = 0; i < 30; i++) {  // the window maps and takes its size
    while (Wnd_PeekMessage(&m)) Wnd_TakeMessage(&m);
    SDL_Delay(10);
  }
  for (int i = 0; i < 10; i++) {
    DrawFrame(i);
    SdlVideo_PresentNow();
  }
  // Only the present is timed: the bare program has no frame buffer to fill either.
  uint32_t before = SdlVideo_PresentCount();
  double t = 0;
  for (int i = 0; i < frames; i++) {
    DrawFrame(i);
    double t0 = CpuSeconds();
    SdlVideo_PresentNow();
    t += CpuSeconds() - t0;
  }
  uint32_t shown = SdlVideo_PresentCount() - before;
  Gapi_CloseDisplay();
  Video_Stop();
  Wnd_Reset();
  return shown ? t * 1e6 / shown : -1;
}

// A bare SDL program: the same renderer and window size, the same texture updated whole from
// memory, copied nearest-neighbour to the same place, presented.
double Bare(const char *driver, const Case &c, int frames) {
  if (driver) setenv("SDL_RENDER_DRIVER", driver, 1);
  else unsetenv("SDL_RENDER_DRIVER");
  int up = 0;
  for (int tries = 0; tries < 3 && !(up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0); tries++) SDL_Delay(200);
  if (!up) return -1;
  SDL_Rect screen = {0, 0, 1920, 1080};
  SDL_GetDisplayBounds(0, &screen);
  int w = c.scale ? 320 * c.scale : screen.w, h = c.scale ? 240 * c.scale : screen.h;
  SDL_Window *win = SDL_CreateWindow("bare", 0, 0, w, h, c.scale ? 0 : SDL_WINDOW_BORDERLESS);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, driver ? "1" : "0");
  SDL_Renderer *r = win ? SDL_CreateRenderer(win, -1, driver ? SDL_RENDERER_ACCELERATED
                                                            : SDL_RENDERER_SOFTWARE)
                        : nullptr;
  SDL_Texture *t = r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                         320, 240)
                     : nullptr;
  double us = -1;
  if (t) {
    SDL_Rect dst = {0, 0, w, h};
    if (!c.scale) dst = {(w - h * 4 / 3) / 2, 0, h * 4 / 3, h};
    std::vector<uint32_t> pic[2] = {std::vector<uint32_t>(320 * 240), std::vector<uint32_t>(320 * 240)};
    for (int k = 0; k < 2; k++)
      for (int i = 0; i < 320 * 240; i++) pic[k][i] = (uint32_t)(i * 2654435761u) ^ (k ? 0xFF00FF : 0xFF00);
    SDL_Event e;
    for (int i = 0; i < 30; i++) {
      while (SDL_PollEvent(&e)) {
      }
      SDL_Delay(10);
    }
    auto frame = [&](int i) {
      SDL_UpdateTexture(t, nullptr, pic[i & 1].data(), 320 * 4);
      SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
      SDL_RenderClear(r);
      SDL_RenderCopy(r, t, nullptr, &dst);
      SDL_RenderPresent(r);
    };
    for (int i = 0; i < 10; i++) frame(i);
    double t0 = CpuSeconds();
    for (int i = 0; i < frames; i++) frame(i);
    us = (CpuSeconds() - t0) * 1e6 / frames;
  }
  if (t) SDL_DestroyTexture(t);
  if (r) SDL_DestroyRenderer(r);
  if (win) SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return us;
}

}  // namespace

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 300;
  if (frames < 10) frames = 10;
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
    fprintf(stderr, "bench_present: needs a display (bench/present/present.sh starts one)\n");
    return 1;
  }
  Plat_UseVirtualClock(0);
  Video_Prepare();
  printf("CPU per presented frame, whole picture changed every frame, %d frames per case\n", frames);
  printf("%-56s %-10s %10s %10s %7s\n", "renderer path", "case", "ours us", "bare us", "ratio");
  const char *drivers[] = {nullptr, "opengl", "opengles2"};
  for (const char *d : drivers)
    for (const Case &c : kCases) {
      char path[128] = "";
      double ours = Ours(d, c, frames, path, sizeof path);
      double bare = Bare(d, c, frames);
      if (ours < 0 || bare <= 0) {
        printf("%-56s %-10s not available: %s\n", d ? d : "software", c.name,
               ours < 0 ? SdlVideo_FailReason() : SDL_GetError());
        continue;
      }
      printf("%-56s %-10s %10.0f %10.0f %7.2f\n", path, c.name, ours, bare, ours / bare);
    }
  return 0;
}
