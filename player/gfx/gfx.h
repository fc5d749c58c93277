// Screen composition: start-up and exit of the graphics module, whole-plane and rectangle
// operations, the blitter, the background, the composition of background and sprites, the
// colour-tone filter and the entry-name upper-casing. Everything works in landscape pixels
// 320 x 240, RGB565; planes are addressed by their index (PLANE_DISPLAY and the others).
#pragma once
#include <cstdint>

#include "common/formats.h"
#include "player/gfx/planes.h"

// The four images of the message window, loaded by Gfx_Init and kept until Gfx_Term.
struct WindowImages {
  ImageRecord *frame;   // "FRAME1.WBM": the window frame (top-left 312 x 72)
  ImageRecord *plates;  // "FRAME9.WBM": name plates, 164 x 20 each, stacked
  ImageRecord *icon;    // "FPARTS0.WBM": 8 wait-icon frames of 12 x 12 in a row
  ImageRecord *fontex;  // "FONTEX.WBM": extra glyph cells of 12 x 12 in a row (alpha only)
};
extern WindowImages g_window_images;

// Allocates the planes and the window layer (zero-filled), makes the system-font objects and
// loads the window images. 1 only when all of it succeeded; on failure nothing is left held.
int Gfx_Init(void);
void Gfx_Term(void);

// 8-bit components to RGB565 by truncation.
static inline uint16_t Gfx_Rgb(int r, int g, int b) {
  return (uint16_t)(((r & 0xFF) >> 3) << 11 | ((g & 0xFF) >> 2) << 5 | ((b & 0xFF) >> 3));
}

void Gfx_Fill(int plane, int r, int g, int b);
// Copies a rectangle between two planes at the same place, clipped to the screen.
void Gfx_CopyRect(int dst_plane, int src_plane, int x, int y, int w, int h);
// Bitwise complement of every pixel of the rectangle, clipped to the screen.
void Gfx_InvertRect(int plane, int x, int y, int w, int h);
// Draws the part (src_x, src_y, w, h) of an image at (dst_x, dst_y) on a plane, clipped to the
// screen and to the image; blended by the image's alpha plane when it has one. A null image
// draws nothing.
void Gfx_Blit(int src_x, int src_y, int w, int h, int dst_x, int dst_y, int plane,
              const ImageRecord *image);

// Alignment codes of a background along one axis.
enum { GFX_ALIGN_CENTRE = 3, GFX_ALIGN_END = 5 };
// ".BLACK" and ".WHITE" fill the background plane; any other name loads name + ".WBM" (the
// caller upper-cases the name) and draws it into the background plane. 0 when the image is
// missing (the plane is then unchanged).
int Gfx_SetBackground(const char *name, int h_align, int v_align);

// Rebuilds the scene plane: background, then the visible sprites by layer and slot, then the
// tone filter when it is on. Marks nothing dirty.
void Gfx_Compose(void);
// Luminance index 0..254 of a pixel into the tone table.
static inline int Gfx_ToneIndex(uint16_t p) {
  return (((p >> 5) & 63) * 608 + (p >> 11) * 630 + (p & 31) * 240) >> 8;
}
// Loads name + ".WBI" (upper-cased) as the tone table. 0 when missing or shorter than 768
// bytes (the table is then unchanged).
int Gfx_LoadTone(const char *name);

// Upper-cases an entry name in place (the one rule of common/names.h).
void Gfx_UpperName(char *name);
