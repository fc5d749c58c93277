// Screen planes, the message-window layer and the dirty rectangle: the memory every picture is
// composed in (landscape, 320 x 240, RGB565, rows of 320 pixels, no padding) and what the
// display flush reads. Allocated zero-filled by Gfx_Init, freed by Gfx_Term.
#pragma once
#include <cstdint>

enum {
  SCREEN_W = 320,
  SCREEN_H = 240,
  PLANE_PIXELS = SCREEN_W * SCREEN_H,
  PLANE_BYTES = PLANE_PIXELS * 2,  // 153600
};

enum { PLANE_DISPLAY = 0, PLANE_SCENE = 1, PLANE_BACKGROUND = 2, PLANE_SNAPSHOT = 3, PLANE_COUNT = 4 };

// planes[i] points at PLANE_PIXELS RGB565 values, or is null before start-up.
extern uint16_t *planes[PLANE_COUNT];

// The window layer: one 230400-byte buffer, an RGB565 plane followed by a one-byte alpha plane
// (0 = transparent, 255 = opaque). `window_shown` says whether the flush blends it.
enum { WINDOW_LAYER_BYTES = PLANE_BYTES + PLANE_PIXELS };
struct WindowLayer {
  uint8_t *buffer;  // WINDOW_LAYER_BYTES, or null
  uint16_t *pixels; // start of buffer: PLANE_PIXELS RGB565 values
  uint8_t *alpha;   // buffer + PLANE_BYTES: PLANE_PIXELS alpha bytes
};
extern WindowLayer g_window_layer;
extern int window_shown;

// Inclusive bounds; empty when left > right or top > bottom.
struct DirtyRect {
  int32_t left, top, right, bottom;
  int32_t dirty;
};
extern DirtyRect g_dirty;

void Gfx_MarkDirty(int x, int y, int w, int h);
void Gfx_ResetDirty(void);
