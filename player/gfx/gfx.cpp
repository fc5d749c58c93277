// Screen composition. Invariants: every plane is SCREEN_W x SCREEN_H RGB565 without padding;
// every drawing operation clips to the screen before it touches a plane, and the blitter also
// clips the source rectangle to its image, so no rectangle from a script can reach outside a
// plane or an image.
#include "player/gfx/gfx.h"

#include <cstdlib>
#include <cstring>

#include "common/names.h"
#include "player/gfx/font.h"
#include "player/gfx/fx.h"
#include "player/gfx/image.h"
#include "player/gfx/sprite.h"
#include "player/script/gamestate.h"

WindowImages g_window_images;

static const char *const WINDOW_IMAGE_NAMES[4] = {"FRAME1.WBM", "FRAME9.WBM", "FPARTS0.WBM",
                                                  "FONTEX.WBM"};

static ImageRecord **window_image_slot(int i) {
  ImageRecord **slots[4] = {&g_window_images.frame, &g_window_images.plates,
                            &g_window_images.icon, &g_window_images.fontex};
  return slots[i];
}

static void free_window_images(void) {
  for (int i = 0; i < 4; i++) {
    Img_Free(*window_image_slot(i));
    *window_image_slot(i) = nullptr;
  }
}

static void free_planes(void) {
  for (int i = 0; i < PLANE_COUNT; i++) {
    free(planes[i]);
    planes[i] = nullptr;
  }
  free(g_window_layer.buffer);
  g_window_layer.buffer = nullptr;
  g_window_layer.pixels = nullptr;
  g_window_layer.alpha = nullptr;
  window_shown = 0;
}

int Gfx_Init(void) {
  Font_Free();  // the glyph file is not loaded until the shell loads it
  int ok = 1;
  for (int i = 0; i < PLANE_COUNT; i++) {
    planes[i] = (uint16_t *)calloc(PLANE_PIXELS, sizeof(uint16_t));
    if (!planes[i]) ok = 0;
  }
  g_window_layer.buffer = (uint8_t *)calloc(WINDOW_LAYER_BYTES, 1);
  if (g_window_layer.buffer) {
    g_window_layer.pixels = (uint16_t *)g_window_layer.buffer;
    g_window_layer.alpha = g_window_layer.buffer + PLANE_BYTES;
  } else {
    ok = 0;
  }
  window_shown = 0;
  Gfx_ResetDirty();
  if (ok && !Font_InitSystem()) ok = 0;
  for (int i = 0; ok && i < 4; i++) {
    *window_image_slot(i) = Img_Load(WINDOW_IMAGE_NAMES[i]);
    if (!*window_image_slot(i)) ok = 0;
  }
  if (!ok) {
    free_window_images();
    Font_TermSystem();
    free_planes();
    return 0;
  }
  return 1;
}

void Gfx_Term(void) {
  Spr_ClearAll();
  Img_ReleaseAll();
  Fx_FreeRule();
  Font_TermSystem();
  Font_Free();
  free_window_images();
  free_planes();
}

// ---- Plane operations ---------------------------------------------------------------------

// Clips (x, y, w, h) to the screen as Gfx_MarkDirty does; 0 when nothing is left. 64-bit, as
// rectangles of sprites from a save may lie anywhere in the 32-bit range.
static int clip_rect(int *x, int *y, int *w, int *h) {
  int64_t cx = *x, cy = *y, cw = *w, ch = *h;
  if (cx < 0) { cw += cx; cx = 0; }
  if (cy < 0) { ch += cy; cy = 0; }
  if (cx + cw > SCREEN_W) cw = SCREEN_W - cx;
  if (cy + ch > SCREEN_H) ch = SCREEN_H - cy;
  if (cw <= 0 || ch <= 0) return 0;
  *x = (int)cx; *y = (int)cy; *w = (int)cw; *h = (int)ch;
  return 1;
}

static int valid_plane(int plane) { return plane >= 0 && plane < PLANE_COUNT && planes[plane]; }

void Gfx_Fill(int plane, int r, int g, int b) {
  if (!valid_plane(plane)) return;
  uint16_t c = Gfx_Rgb(r, g, b);
  uint16_t *p = planes[plane];
  for (int i = 0; i < PLANE_PIXELS; i++) p[i] = c;
}

void Gfx_CopyRect(int dst_plane, int src_plane, int x, int y, int w, int h) {
  if (!valid_plane(dst_plane) || !valid_plane(src_plane) || dst_plane == src_plane) return;
  if (!clip_rect(&x, &y, &w, &h)) return;
  for (int row = y; row < y + h; row++)
    memcpy(planes[dst_plane] + row * SCREEN_W + x, planes[src_plane] + row * SCREEN_W + x,
           (size_t)w * 2);
}

void Gfx_InvertRect(int plane, int x, int y, int w, int h) {
  if (!valid_plane(plane) || !clip_rect(&x, &y, &w, &h)) return;
  for (int row = y; row < y + h; row++) {
    uint16_t *p = planes[plane] + row * SCREEN_W + x;
    for (int i = 0; i < w; i++) p[i] = (uint16_t)~p[i];
  }
}

// ---- Blitter ------------------------------------------------------------------------------
// Alpha blend of one pixel. Each field is weighted in place by a and (256 - a) and divided by
// 255: alpha 0 keeps d and alpha 255 gives s, because the extra 1/255 never reaches the next
// unit of a field.
static inline uint16_t blend_alpha(uint32_t s, uint32_t d, uint32_t a) {
  uint32_t na = 256 - a;
  uint32_t r = (((s & 0xF800) * a + (d & 0xF800) * na) / 255) & 0xF800;
  uint32_t g = (((s & 0x07E0) * a + (d & 0x07E0) * na) / 255) & 0x07E0;
  uint32_t b = (((s & 0x001F) * a + (d & 0x001F) * na) / 255) & 0x001F;
  return (uint16_t)(r | g | b);
}

void Gfx_Blit(int src_x, int src_y, int w, int h, int dst_x, int dst_y, int plane,
              const ImageRecord *image) {
  if (!image || !valid_plane(plane)) return;
  // 64-bit while clipping: script rectangles may be anywhere in the 32-bit range.
  int64_t iw = image->width, ih = image->height;
  int64_t sx = src_x, sy = src_y, cw = w, ch = h, dx = dst_x, dy = dst_y;
  // The source rectangle may lie partly outside the image: keep only the part inside it.
  if (sx < 0) { cw += sx; dx -= sx; sx = 0; }
  if (sy < 0) { ch += sy; dy -= sy; sy = 0; }
  if (cw > iw - sx) cw = iw - sx;
  if (ch > ih - sy) ch = ih - sy;
  // Then clip the destination to the screen.
  if (dx < 0) { sx -= dx; cw += dx; dx = 0; }
  if (dy < 0) { sy -= dy; ch += dy; dy = 0; }
  if (dx + cw > SCREEN_W) cw = SCREEN_W - dx;
  if (dy + ch > SCREEN_H) ch = SCREEN_H - dy;
  if (cw < 1 || ch < 1) return;
  src_x = (int)sx; src_y = (int)sy; w = (int)cw; h = (int)ch; dst_x = (int)dx; dst_y = (int)dy;
  size_t stride = (size_t)iw;

  const uint16_t *pix = Img_Pixels(image);
  const uint8_t *alpha = Img_Alpha(image);
  uint16_t *dst = planes[plane];
  for (int row = 0; row < h; row++) {
    size_t s_off = (size_t)(src_y + row) * stride + (size_t)src_x;
    uint16_t *d = dst + (dst_y + row) * SCREEN_W + dst_x;
    if (!alpha) {
      memcpy(d, pix + s_off, (size_t)w * 2);
      continue;
    }
    const uint16_t *s = pix + s_off;
    const uint8_t *a = alpha + s_off;
    for (int i = 0; i < w; i++) d[i] = blend_alpha(s[i], d[i], a[i]);
  }
}

// ---- Background ---------------------------------------------------------------------------

// Source start along one axis: centred (code 3), end-aligned (code 5) or from 0; never
// negative.
static int bg_source(int size, int screen, int code) {
  int s = 0;
  if (code == GFX_ALIGN_CENTRE) s = (size - screen) >> 1;
  else if (code == GFX_ALIGN_END) s = size - screen;
  return s < 0 ? 0 : s;
}

int Gfx_SetBackground(const char *name, int h_align, int v_align) {
  if (!name) return 0;
  if (strcmp(name, ".BLACK") == 0) {
    Gfx_Fill(PLANE_BACKGROUND, 0, 0, 0);
    return 1;
  }
  if (strcmp(name, ".WHITE") == 0) {
    Gfx_Fill(PLANE_BACKGROUND, 255, 255, 255);
    return 1;
  }
  char entry[GS_NAME32 + 8];
  size_t n = strnlen(name, GS_NAME32);
  memcpy(entry, name, n);
  memcpy(entry + n, ".WBM", 5);
  ImageRecord *img = Img_Load(entry);
  if (!img) return 0;
  // Sizes are 32-bit unsigned in the record; larger than the screen is all that matters here.
  int W = img->width > 0x7FFF ? 0x7FFF : (int)img->width;
  int H = img->height > 0x7FFF ? 0x7FFF : (int)img->height;
  int sx = bg_source(W, SCREEN_W, h_align), sy = bg_source(H, SCREEN_H, v_align);
  int dx = 0, dw = SCREEN_W, dy = 0, dh = SCREEN_H;
  if (W < SCREEN_W) { dx = (SCREEN_W - W) / 2; dw = W; }
  if (H < SCREEN_H) { dy = (SCREEN_H - H) / 2; dh = H; }
  if (dw != SCREEN_W || dh != SCREEN_H) Gfx_Fill(PLANE_BACKGROUND, 0, 0, 0);
  Gfx_Blit(sx, sy, dw, dh, dx, dy, PLANE_BACKGROUND, img);
  Img_Free(img);
  return 1;
}

// ---- Composition and tone -----------------------------------------------------------------

void Gfx_Compose(void) {
  if (!planes[PLANE_SCENE] || !planes[PLANE_BACKGROUND]) return;
  memcpy(planes[PLANE_SCENE], planes[PLANE_BACKGROUND], PLANE_BYTES);
  for (int layer = 0; layer <= SPR_LAYER_MAX; layer++) {
    for (int i = 0; i < GS_SPRITE_COUNT; i++) {
      const Sprite *s = &g_game.sprites[i];
      if (!s->id || !s->visible || s->layer != layer) continue;
      Gfx_Blit(s->src_x, s->src_y, s->w, s->h, s->x, s->y, PLANE_SCENE, Img_Resolve(s->image));
    }
  }
  if (g_game.tone_on) {
    uint16_t *p = planes[PLANE_SCENE];
    for (int i = 0; i < PLANE_PIXELS; i++) p[i] = g_game.tone[Gfx_ToneIndex(p[i])];
  }
}

int Gfx_LoadTone(const char *name) {
  if (!name) return 0;
  char entry[GS_NAME32 + 8];
  size_t n = strnlen(name, GS_NAME32);
  memcpy(entry, name, n);
  memcpy(entry + n, ".WBI", 5);
  Gfx_UpperName(entry);
  uint32_t len = 0;
  uint8_t *data = Gfx_LoadEntry(entry, &len);
  if (!data) return 0;
  if (len < TONE_TABLE_SIZE) {
    free(data);
    return 0;
  }
  for (int i = 0; i < 256; i++)
    g_game.tone[i] = Gfx_Rgb(data[i * 3], data[i * 3 + 1], data[i * 3 + 2]);
  free(data);
  return 1;
}

void Gfx_UpperName(char *name) {
  if (name) Name_Upper(name);
}
