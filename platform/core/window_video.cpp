// The backend table, the picture turned upright for showing and saving, and PNG output shared by
// the backends.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gapi.h"
#include "platform/video.h"

static const VideoBackend *s_backend;
static WndHandle s_main_window;

int Video_Start(const char *name, const VideoOptions *opt) {
  Video_Stop();
  if (!name || strcmp(name, "sdl") == 0) {
    if (g_video_sdl.init(opt)) {
      s_backend = &g_video_sdl;
      return 1;
    }
    fprintf(stderr, "player: no display could be opened; running headless instead\n");
    name = "headless";
  }
  if (strcmp(name, "headless") == 0 && g_video_headless.init(opt)) {
    s_backend = &g_video_headless;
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

void Video_Pump(void) {
  if (s_backend) s_backend->pump(s_main_window);
}

void Video_ShowWindow(int visible) {
  if (s_backend && s_backend->show) s_backend->show(visible);
}

// Landscape pixel (x, y) is portrait pixel (y, 319 - x): the device is held turned a quarter
// turn clockwise.
void Video_ReadLandscape(uint16_t *out) {
  for (int y = 0; y < GAPI_WIDTH; y++)
    for (int x = 0; x < GAPI_HEIGHT; x++) out[y * GAPI_HEIGHT + x] = Gapi_ReadPixel(y, 319 - x);
}

int Video_SavePng(const char *host_path) {
  enum { W = GAPI_HEIGHT, H = GAPI_WIDTH };
  uint16_t *pixels = (uint16_t *)malloc(sizeof(uint16_t) * W * H);
  uint8_t *rgb = (uint8_t *)malloc((size_t)W * H * 3);
  if (!pixels || !rgb) {
    free(pixels);
    free(rgb);
    return 0;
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
  int ok = 0;
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = W;
  image.height = H;
  image.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&image, host_path, 0, rgb, W * 3, nullptr)) ok = 1;
  png_image_free(&image);
  free(rgb);
  return ok;
}
