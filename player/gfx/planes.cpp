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
// by whatever the clipped values give.
void Gfx_MarkDirty(int x, int y, int w, int h) {
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  if (x + w > SCREEN_W) w = SCREEN_W - x;
  if (y + h > SCREEN_H) h = SCREEN_H - y;
  int right = x + w - 1, bottom = y + h - 1;
  if (x < g_dirty.left) { g_dirty.left = x; g_dirty.dirty = 1; }
  if (y < g_dirty.top) { g_dirty.top = y; g_dirty.dirty = 1; }
  if (right > g_dirty.right) { g_dirty.right = right; g_dirty.dirty = 1; }
  if (bottom > g_dirty.bottom) { g_dirty.bottom = bottom; g_dirty.dirty = 1; }
}
