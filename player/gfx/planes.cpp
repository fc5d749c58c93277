// Storage of the screen planes, the window layer and the dirty rectangle, and the dirty-rectangle
// bookkeeping. Every change to the display plane or the window layer grows the dirty rectangle;
// the flush sends only that union and empties it again.
#include "player/gfx/planes.h"

uint16_t *planes[PLANE_COUNT];
WindowLayer g_window_layer;
int window_shown;
DirtyRect g_dirty = {SCREEN_W, SCREEN_H, 0, 0, 0};

void Gfx_ResetDirty(void) {
  g_dirty.left = SCREEN_W;
  g_dirty.top = SCREEN_H;
  g_dirty.right = 0;
  g_dirty.bottom = 0;
  g_dirty.dirty = 0;
}

// Clips to the screen and grows the bounds. An empty rectangle is not rejected: the bounds grow
// by whatever the clipped values give. The sums are 64-bit (a sprite rectangle from a save may
// lie anywhere in the 32-bit range) and the results are kept within the screen's range, so a
// far-off rectangle cannot wrap around into the bounds.
static int32_t keep_in_range(int64_t v) {
  return v < -SCREEN_W ? -SCREEN_W : v > 2 * SCREEN_W ? 2 * SCREEN_W : (int32_t)v;
}

void Gfx_MarkDirty(int x0, int y0, int w0, int h0) {
  int64_t x = x0, y = y0, w = w0, h = h0;
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  if (x + w > SCREEN_W) w = SCREEN_W - x;
  if (y + h > SCREEN_H) h = SCREEN_H - y;
  int32_t left = keep_in_range(x), top = keep_in_range(y);
  int32_t right = keep_in_range(x + w - 1), bottom = keep_in_range(y + h - 1);
  if (left < g_dirty.left) { g_dirty.left = left; g_dirty.dirty = 1; }
  if (top < g_dirty.top) { g_dirty.top = top; g_dirty.dirty = 1; }
  if (right > g_dirty.right) { g_dirty.right = right; g_dirty.dirty = 1; }
  if (bottom > g_dirty.bottom) { g_dirty.bottom = bottom; g_dirty.dirty = 1; }
}
