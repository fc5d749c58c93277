// The display: game-API access and the rotating flush. The flush walks only the dirty rectangle
// and stores straight into the frame buffer through the two pitches; one landscape step to the
// right is one frame-buffer row up (minus one y pitch), one landscape row down is one x pitch.
#include "player/shell/display.h"

#include "player/gfx/planes.h"

GapiDisplayProperties g_disp_props;
GapiKeyList g_disp_keys;
uint32_t g_disp_frames;
static uint8_t *s_frame;  // held frame-buffer pointer, null when no drawing access is open

int Disp_Open(WndHandle window) {
  s_frame = nullptr;
  return Gapi_OpenDisplay(window, GAPI_FULLSCREEN);
}

void Disp_Close(void) { Gapi_CloseDisplay(); }
int Disp_OpenInput(void) { return Gapi_OpenInput(); }

void Disp_ReadProperties(void) {
  g_disp_props = Gapi_GetDisplayProperties();
  g_disp_keys = Gapi_GetDefaultKeys(GAPI_LANDSCAPE_KEYS);
}

uint8_t *Disp_Begin(void) {
  if (!s_frame) s_frame = (uint8_t *)Gapi_BeginDraw();
  return s_frame;
}

void Disp_End(void) {
  if (!s_frame) return;
  Gapi_EndDraw();
  s_frame = nullptr;
  g_disp_frames++;
}

void Disp_Suspend(void) { Gapi_Suspend(); }
void Disp_Resume(void) { Gapi_Resume(); }

static inline uint16_t *At(uint8_t *fb, int x, int y) {
  return (uint16_t *)(fb + (intptr_t)(319 - x) * g_disp_props.y_pitch +
                      (intptr_t)y * g_disp_props.x_pitch);
}

void Disp_Clear(void) {
  uint8_t *fb = Disp_Begin();
  if (!fb) return;
  for (int y = 0; y < SCREEN_H; y++)
    for (int x = 0; x < SCREEN_W; x++) *At(fb, x, y) = 0;
  Disp_End();
}

int Disp_SaveScreen(uint16_t *out) {
  uint8_t *fb = Disp_Begin();
  if (!fb) return 0;
  for (int y = 0; y < SCREEN_H; y++)
    for (int x = 0; x < SCREEN_W; x++) out[y * SCREEN_W + x] = *At(fb, x, y);
  Disp_End();
  return 1;
}

int Disp_RestoreScreen(const uint16_t *in) {
  uint8_t *fb = Disp_Begin();
  if (!fb) return 0;
  for (int y = 0; y < SCREEN_H; y++)
    for (int x = 0; x < SCREEN_W; x++) *At(fb, x, y) = in[y * SCREEN_W + x];
  Disp_End();
  return 1;
}

// o over u with alpha a (0..255), each field weighted by a and 256 - a and cut back to its
// own bits: alpha 0 gives u exactly, 255 gives 255/256 of o plus 1/256 of u.
static inline uint16_t Blend(uint32_t o, uint32_t u, uint32_t a) {
  uint32_t na = 256 - a;
  uint32_t r = (((o & 0xF800) * a + (u & 0xF800) * na) >> 8) & 0xF800;
  uint32_t g = (((o & 0x07E0) * a + (u & 0x07E0) * na) >> 8) & 0x07E0;
  uint32_t b = (((o & 0x001F) * a + (u & 0x001F) * na) >> 8) & 0x001F;
  return (uint16_t)(r | g | b);
}

void Disp_Flush(void) {
  if (g_dirty.left > g_dirty.right || g_dirty.top > g_dirty.bottom) return;
  const uint16_t *display = planes[PLANE_DISPLAY];
  if (!display) return;  // nothing composed yet
  uint8_t *fb = Disp_Begin();
  if (!fb) return;
  // The bounds are clipped where they are marked; clip again so a stray value cannot make the
  // flush leave the planes or the frame buffer.
  int left = g_dirty.left < 0 ? 0 : g_dirty.left;
  int top = g_dirty.top < 0 ? 0 : g_dirty.top;
  int right = g_dirty.right > SCREEN_W - 1 ? SCREEN_W - 1 : g_dirty.right;
  int bottom = g_dirty.bottom > SCREEN_H - 1 ? SCREEN_H - 1 : g_dirty.bottom;
  int blend = window_shown && g_window_layer.pixels && g_window_layer.alpha;
  const intptr_t step = -(intptr_t)g_disp_props.y_pitch;  // one landscape pixel to the right
  for (int y = top; y <= bottom; y++) {
    const uint16_t *u = display + y * SCREEN_W + left;
    uint8_t *dst = (uint8_t *)At(fb, left, y);
    int n = right - left + 1;
    if (!blend) {
      for (; n >= 4; n -= 4, u += 4, dst += 4 * step) {
        *(uint16_t *)dst = u[0];
        *(uint16_t *)(dst + step) = u[1];
        *(uint16_t *)(dst + 2 * step) = u[2];
        *(uint16_t *)(dst + 3 * step) = u[3];
      }
      for (; n > 0; n--, u++, dst += step) *(uint16_t *)dst = *u;
    } else {
      const uint16_t *o = g_window_layer.pixels + y * SCREEN_W + left;
      const uint8_t *a = g_window_layer.alpha + y * SCREEN_W + left;
      for (; n > 0; n--, u++, o++, a++, dst += step) *(uint16_t *)dst = Blend(*o, *u, *a);
    }
  }
  Disp_End();
  Gfx_ResetDirty();
}
