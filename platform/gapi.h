// Game-API stand-in: exclusive access to a 240 x 320 portrait RGB565 frame buffer and the
// hardware keys. The frame buffer lives in this layer; the display backend shows it after each
// end-draw. The byte steps between pixels (x pitch) and between rows (y pitch) are reported as
// they are, signs included; tests may change them to check that callers honour both signs.
#pragma once
#include <cstdint>

#include "platform/window.h"

enum {
  GAPI_WIDTH = 240,   // portrait frame buffer
  GAPI_HEIGHT = 320,
  GAPI_BPP = 16,
  GAPI_FULLSCREEN = 1,
  GAPI_FORMAT_565 = 0x80,  // format flag: 5-6-5 RGB
  GAPI_LANDSCAPE_KEYS = 1,  // Gapi_GetDefaultKeys: key list for a device held on its side
};

struct GapiDisplayProperties {
  uint32_t width;
  uint32_t height;
  int32_t x_pitch;  // bytes from one pixel to the next along a frame-buffer row
  int32_t y_pitch;  // bytes from one frame-buffer row to the next
  uint32_t bpp;
  uint32_t format;
};

// Virtual-key codes of the hardware keys.
struct GapiKeyList {
  int16_t up, down, left, right;
  int16_t a, b, c, start;
};

// Key codes our backends produce. 0x5B is the code the player ignores (a system key).
enum {
  GAPI_VK_LEFT = 0x25,
  GAPI_VK_UP = 0x26,
  GAPI_VK_RIGHT = 0x27,
  GAPI_VK_DOWN = 0x28,
  GAPI_VK_SYSTEM = 0x5B,
  GAPI_VK_A = 0xC1,
  GAPI_VK_B = 0xC2,
  GAPI_VK_C = 0xC3,
  GAPI_VK_START = 0xC4,
};

int Gapi_OpenDisplay(WndHandle window, int flags);  // 1 on success
int Gapi_CloseDisplay(void);
int Gapi_OpenInput(void);
int Gapi_CloseInput(void);
GapiDisplayProperties Gapi_GetDisplayProperties(void);
GapiKeyList Gapi_GetDefaultKeys(int flags);
// Address of portrait pixel (0, 0), or null when the display is not open or is suspended.
void *Gapi_BeginDraw(void);
int Gapi_EndDraw(void);  // the backend shows the frame buffer after this
int Gapi_Suspend(void);
int Gapi_Resume(void);

// ---- For backends and tests ----------------------------------------------------------------
// Reads portrait pixel (px, py); 0 outside the buffer.
uint16_t Gapi_ReadPixel(int px, int py);
// The whole frame buffer turned upright: GAPI_WIDTH landscape rows of GAPI_HEIGHT pixels, as
// Gapi_ReadPixel(y, 319 - x) gives them (all 0 when no buffer exists).
void Gapi_ReadLandscape(uint16_t *out);
void Gapi_WritePixel(int px, int py, uint16_t v);  // stands for another program drawing
// Lays the frame buffer out anew with these pitches (each even, its size 2 or a whole row or
// column, e.g. 2 / 480, 2 / -480, -2 / 480, 480 / 2). 1 when accepted; the picture is cleared.
int Gapi_SetPitches(int32_t x_pitch, int32_t y_pitch);
// Makes the next begin-draws fail (1) or succeed again (0).
void Gapi_FailBeginDraw(int fail);
void Gapi_FailOpen(int display, int input);
int Gapi_IsDisplayOpen(void);
int Gapi_IsDrawing(void);
// Counts end-draws since the display opened: the backend presents when it changes.
uint32_t Gapi_FrameCount(void);
