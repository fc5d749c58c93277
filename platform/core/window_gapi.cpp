// The game-API stand-in: a portrait frame buffer of 240 x 320 RGB565 pixels that the player
// draws into between begin-draw and end-draw, plus the key list. The memory is laid out by the
// two pitches: pixel (px, py) lives at origin + py * y_pitch + px * x_pitch, where origin is
// chosen so that every pixel falls inside the block whatever the signs. Default layout: rows
// of 240 pixels from the top (x pitch 2, y pitch 480).
#include <cstdlib>
#include <cstring>

#include "platform/gapi.h"

static uint8_t *s_memory;   // the block (null until first opened)
static size_t s_size;
static uint8_t *s_origin;   // address of portrait pixel (0, 0)
static int32_t s_x_pitch = 2, s_y_pitch = GAPI_WIDTH * 2;
static int s_display_open, s_input_open, s_suspended, s_drawing;
static int s_fail_begin, s_fail_display, s_fail_input;
static uint32_t s_frames;

static int32_t Abs32(int32_t v) { return v < 0 ? -v : v; }

// Pitches must step by whole pixels and give each of the 76800 pixels its own place: one of
// them is +-2 and the other +-(2 x the length of the first one's line).
static int PitchesValid(int32_t xp, int32_t yp) {
  int32_t ax = Abs32(xp), ay = Abs32(yp);
  return (ax == 2 && ay == GAPI_WIDTH * 2) || (ay == 2 && ax == GAPI_HEIGHT * 2);
}

static int Layout(int32_t xp, int32_t yp) {
  size_t size = (size_t)Abs32(xp) * (GAPI_WIDTH - 1) + (size_t)Abs32(yp) * (GAPI_HEIGHT - 1) + 2;
  uint8_t *mem = (uint8_t *)calloc(1, size);
  if (!mem) return 0;
  free(s_memory);
  s_memory = mem;
  s_size = size;
  s_x_pitch = xp;
  s_y_pitch = yp;
  size_t origin = 0;
  if (xp < 0) origin += (size_t)(-xp) * (GAPI_WIDTH - 1);
  if (yp < 0) origin += (size_t)(-yp) * (GAPI_HEIGHT - 1);
  s_origin = s_memory + origin;
  return 1;
}

int Gapi_SetPitches(int32_t x_pitch, int32_t y_pitch) {
  if (!PitchesValid(x_pitch, y_pitch) || s_drawing) return 0;
  return Layout(x_pitch, y_pitch);
}

int Gapi_OpenDisplay(WndHandle window, int flags) {
  (void)flags;
  if (s_fail_display || window == 0) return 0;
  if (!s_memory && !Layout(s_x_pitch, s_y_pitch)) return 0;
  s_display_open = 1;
  s_suspended = 0;
  s_drawing = 0;
  s_frames = 0;
  return 1;
}

int Gapi_CloseDisplay(void) {
  s_display_open = 0;
  s_input_open = 0;
  s_drawing = 0;
  return 1;
}

int Gapi_OpenInput(void) {
  if (s_fail_input || !s_display_open) return 0;
  s_input_open = 1;
  return 1;
}

int Gapi_CloseInput(void) {
  s_input_open = 0;
  return 1;
}

GapiDisplayProperties Gapi_GetDisplayProperties(void) {
  GapiDisplayProperties p;
  p.width = GAPI_WIDTH;
  p.height = GAPI_HEIGHT;
  p.x_pitch = s_x_pitch;
  p.y_pitch = s_y_pitch;
  p.bpp = GAPI_BPP;
  p.format = GAPI_FORMAT_565;
  return p;
}

GapiKeyList Gapi_GetDefaultKeys(int flags) {
  (void)flags;  // our backends already produce the codes for a device held on its side
  GapiKeyList k;
  k.up = GAPI_VK_UP;
  k.down = GAPI_VK_DOWN;
  k.left = GAPI_VK_LEFT;
  k.right = GAPI_VK_RIGHT;
  k.a = GAPI_VK_A;
  k.b = GAPI_VK_B;
  k.c = GAPI_VK_C;
  k.start = GAPI_VK_START;
  return k;
}

void *Gapi_BeginDraw(void) {
  if (!s_display_open || s_suspended || s_fail_begin) return nullptr;
  s_drawing = 1;
  return s_origin;
}

int Gapi_EndDraw(void) {
  if (!s_drawing) return 0;
  s_drawing = 0;
  s_frames++;
  return 1;
}

int Gapi_Suspend(void) {
  s_suspended = 1;
  s_drawing = 0;
  return 1;
}

int Gapi_Resume(void) {
  s_suspended = 0;
  return 1;
}

static uint16_t *PixelAt(int px, int py) {
  if (!s_origin || px < 0 || py < 0 || px >= GAPI_WIDTH || py >= GAPI_HEIGHT) return nullptr;
  return (uint16_t *)(s_origin + (intptr_t)py * s_y_pitch + (intptr_t)px * s_x_pitch);
}

uint16_t Gapi_ReadPixel(int px, int py) {
  uint16_t *p = PixelAt(px, py);
  return p ? *p : 0;
}

void Gapi_ReadLandscape(uint16_t *out) {
  if (!s_origin) {
    memset(out, 0, (size_t)GAPI_WIDTH * GAPI_HEIGHT * sizeof *out);
    return;
  }
  // Landscape (x, y) is portrait (y, 319 - x): along a landscape row the portrait y falls.
  for (int y = 0; y < GAPI_WIDTH; y++) {
    const uint8_t *p = s_origin + (intptr_t)(GAPI_HEIGHT - 1) * s_y_pitch + (intptr_t)y * s_x_pitch;
    uint16_t *row = out + (size_t)y * GAPI_HEIGHT;
    for (int x = 0; x < GAPI_HEIGHT; x++, p -= s_y_pitch) row[x] = *(const uint16_t *)p;
  }
}

void Gapi_WritePixel(int px, int py, uint16_t v) {
  uint16_t *p = PixelAt(px, py);
  if (p) *p = v;
}

void Gapi_FailBeginDraw(int fail) { s_fail_begin = fail; }
void Gapi_FailOpen(int display, int input) {
  s_fail_display = display;
  s_fail_input = input;
}
int Gapi_IsDisplayOpen(void) { return s_display_open; }
int Gapi_IsDrawing(void) { return s_drawing; }
uint32_t Gapi_FrameCount(void) { return s_frames; }
