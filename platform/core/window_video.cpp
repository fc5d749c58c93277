// The backend table, the picture turned upright for showing and saving, PNG output shared by
// the backends (screenshots under new names in the pictures folder), and what the player tells
// the backend about holding back the first present and idling.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gapi.h"
#include "platform/plat.h"
#include "platform/video.h"

static const VideoBackend *s_backend;
static WndHandle s_main_window;
// What the player told the backend: presents held back, the idle tick of the next pump.
static int s_held = 1;
static int s_idle_set;
static uint32_t s_idle_tick;

void Video_Prepare(void) { SdlVideo_Prepare(); }

static const char *const kScaleModeNames[VIDEO_SCALE_MODES] = {"integer", "fit", "stretch"};

const char *Video_ScaleModeName(int mode) {
  return mode >= 0 && mode < VIDEO_SCALE_MODES ? kScaleModeNames[mode] : "";
}

int Video_ScaleModeFromName(const char *name) {
  for (int i = 0; name && i < VIDEO_SCALE_MODES; i++)
    if (strcmp(kScaleModeNames[i], name) == 0) return i;
  return -1;
}

// A display server named by the environment, or a DRM device for a console without one.
int Video_DisplayExpected(void) {
  const char *x = getenv("DISPLAY"), *wl = getenv("WAYLAND_DISPLAY");
  if ((x && *x) || (wl && *wl)) return 1;
  char card[32];
  for (int i = 0; i < 8; i++) {
    snprintf(card, sizeof card, "/dev/dri/card%d", i);
    if (access(card, F_OK) == 0) return 1;
  }
  return 0;
}

int Video_Start(const char *name, const VideoOptions *opt) {
  Video_Stop();
  s_held = 1;
  s_idle_set = 0;
  if (!name || strcmp(name, "sdl") == 0) {
    if (g_video_sdl.init(opt)) {
      s_backend = &g_video_sdl;
      return 1;
    }
    if (Video_DisplayExpected()) {
      // A display is there but cannot be used: an invisible game would run on unseen (at
      // the headless clock's full speed), so the start fails and says why.
      const char *why = SdlVideo_FailReason();
      char text[640];
      snprintf(text, sizeof text, "No window could be opened: %s.",
               why[0] ? why : "the display cannot be used");
      fprintf(stderr, "player: %s\n", text);
      SdlVideo_ShowFailure(text);
      return 0;
    }
    fprintf(stderr, "player: no display (neither DISPLAY nor WAYLAND_DISPLAY is set and there "
                    "is no DRM device); running headless instead\n");
    name = "headless";
  }
  if (strcmp(name, "headless") == 0 && g_video_headless.init(opt)) {
    s_backend = &g_video_headless;
    if (!opt || (!opt->run_for && !opt->input_path))
      fprintf(stderr, "player: headless run without --run-for or --input: it runs until the "
                      "game ends\n");
    return 1;
  }
  return 0;
}

void Video_Stop(void) {
  if (s_backend) s_backend->term();
  s_backend = nullptr;
  s_main_window = 0;
}

const VideoBackend *Video_Current(void) { return s_backend; }
void Video_SetMainWindow(WndHandle window) { s_main_window = window; }

static void (*s_pump_hook)(void);
void Video_SetPumpHook(void (*hook)(void)) { s_pump_hook = hook; }

void Video_Pump(void) {
  if (s_pump_hook) s_pump_hook();
  if (s_backend) s_backend->pump(s_main_window);
}

void Video_ShowWindow(int visible) {
  if (s_backend && s_backend->show) s_backend->show(visible);
}

// Landscape pixel (x, y) is portrait pixel (y, 319 - x): the device is held turned a quarter
// turn clockwise.
void Video_ReadLandscape(uint16_t *out) { Gapi_ReadLandscape(out); }

// The picture as PNG bytes in memory (malloc); null on failure.
static void *Video_EncodePng(size_t *size) {
  enum { W = GAPI_HEIGHT, H = GAPI_WIDTH };
  uint16_t *pixels = (uint16_t *)malloc(sizeof(uint16_t) * W * H);
  uint8_t *rgb = (uint8_t *)malloc((size_t)W * H * 3);
  if (!pixels || !rgb) {
    free(pixels);
    free(rgb);
    return nullptr;
  }
  Video_ReadLandscape(pixels);
  // 5 and 6 bits widened by repeating their top bits, so white stays 255.
  for (int i = 0; i < W * H; i++) {
    uint16_t p = pixels[i];
    int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    rgb[i * 3] = (uint8_t)(r << 3 | r >> 2);
    rgb[i * 3 + 1] = (uint8_t)(g << 2 | g >> 4);
    rgb[i * 3 + 2] = (uint8_t)(b << 3 | b >> 2);
  }
  free(pixels);
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = W;
  image.height = H;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t n = 0;
  void *out = nullptr;
  if (png_image_write_to_memory(&image, nullptr, &n, 0, rgb, W * 3, nullptr) && n > 0) {
    out = malloc(n);
    if (out && !png_image_write_to_memory(&image, out, &n, 0, rgb, W * 3, nullptr)) {
      free(out);
      out = nullptr;
    }
  }
  png_image_free(&image);
  free(rgb);
  *size = n;
  return out;
}

int Video_SavePng(const char *host_path) {
  size_t n = 0;
  void *png = Video_EncodePng(&n);
  int ok = png && Plat_WriteFileSafeHost(host_path, png, n);
  free(png);
  return ok;
}

// The second of the last screenshot and the number after the one it took: more shots within
// that second go on from there instead of trying every taken name again.
static char s_shot_stamp[32];
static int s_shot_next = 1;
enum { VIDEO_SHOT_NUMBER_MAX = 99999 };

// Reserves the first free name tovan-<stamp>-<k>.png from k on by creating it exclusively
// (never over an existing file or through a planted link); the number taken, 0 on failure.
static int Video_ReserveShotName(const char *dir, const char *stamp, int k, char *out,
                                 size_t cap) {
  for (; k <= VIDEO_SHOT_NUMBER_MAX; k++) {
    int w = snprintf(out, cap, "%stovan-%s-%d.png", dir, stamp, k);
    if (w < 0 || (size_t)w >= cap) return 0;
    int r = Plat_CreateNewHost(out);
    if (r == 1) return k;
    if (r == 0) return 0;
  }
  return 0;
}

int Video_SaveScreenshot(char *out, size_t cap) {
  if (!out || cap == 0) return 0;
  out[0] = 0;
  char dir[PLAT_HOST_PATH_MAX];
  if (!Plat_UserDir(PLAT_DIR_PICTURES, dir, sizeof dir)) return 0;
  snprintf(out, cap, "%s", dir);
  if (!Plat_MkDirsHost(dir)) return 0;
  PlatLocalTime t;
  Plat_LocalTime(&t);
  char stamp[sizeof s_shot_stamp];
  snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
           t.minute, t.second);
  int first = strcmp(stamp, s_shot_stamp) == 0 ? s_shot_next : 1;
  int k = Video_ReserveShotName(dir, stamp, first, out, cap);
  if (!k) return 0;
  snprintf(s_shot_stamp, sizeof s_shot_stamp, "%s", stamp);
  s_shot_next = k + 1;
  // The picture is written once, into the name reserved for it.
  size_t n = 0;
  void *png = Video_EncodePng(&n);
  int ok = png && Plat_WriteFileSafeHost(out, png, n);
  free(png);
  if (!ok) remove(out);
  return ok;
}

// ---- What the player tells the backend ------------------------------------------------------


void Video_Hold(int hold) { s_held = hold != 0; }
int Video_IsHeld(void) { return s_held; }

void Video_IdleUntil(uint32_t tick) {
  s_idle_set = 1;
  s_idle_tick = tick;
}

int Video_TakeIdleDeadline(uint32_t *tick) {
  if (!s_idle_set) return 0;
  s_idle_set = 0;
  *tick = s_idle_tick;
  return 1;
}

int Video_ScaleMode(void) { return s_backend == &g_video_sdl ? SdlVideo_ScaleMode() : -1; }

int Video_WindowState(int *w, int *h, int *fullscreen) {
  int dw, dh, df;
  if (!s_backend || !s_backend->window_state || !s_backend->window_state(&dw, &dh, &df)) return 0;
  if (w) *w = dw;
  if (h) *h = dh;
  if (fullscreen) *fullscreen = df;
  return 1;
}

int Video_RunFailed(void) { return s_backend == &g_video_headless && HeadlessVideo_Failed(); }

void Video_PrintKeys(FILE *f) { SdlVideo_PrintKeys(f); }
