// The platform's own font for text when no glyph file is used: a fixed-pitch Japanese font
// found through fontconfig (asked for "MS Gothic", else IPAGothic), rendered with one bit of
// coverage into a 1-bit bitmap of SYSFONT_BITMAP_W x SYSFONT_BITMAP_H pixels whose rows are
// stored bottom-up, SYSFONT_BITMAP_STRIDE bytes each, the leftmost pixel in bit 0x80.
#pragma once
#include <cstdint>

enum {
  SYSFONT_BITMAP_W = 320,
  SYSFONT_BITMAP_H = 32,
  SYSFONT_BITMAP_STRIDE = 40,
  SYSFONT_BITMAP_BYTES = SYSFONT_BITMAP_STRIDE * SYSFONT_BITMAP_H,  // 1280
};

struct SysFont;  // in memory only

// A font whose character cell (ascent plus descent) is `cell_height` pixels. Null when no
// usable font is installed.
SysFont *SysFont_Create(int cell_height);
void SysFont_Destroy(SysFont *font);
// Starts fontconfig, finds the font and opens its file on a thread of its own, so that the
// first SysFont_Create (which waits for it) finds it ready; the preload keeps the font file
// open until SysFont_EndPreload.
void SysFont_Preload(void);
void SysFont_EndPreload(void);
// Waits until a preload in progress is done (the font stays open).
void SysFont_WaitPreload(void);
// The file the font was loaded from (for tests and diagnostics).
const char *SysFont_File(const SysFont *font);
// The em size the cell height gave, in 26.6 pixels.
long SysFont_EmSize(const SysFont *font);
// Draws one Shift-JIS character (len 1 or 2 bytes) in white, with its cell's top-left corner at
// the bitmap's top-left pixel. Only set bits are written (the caller clears the bitmap first).
// Returns 0 when the bytes are no character of the code page or the font has no glyph.
int SysFont_DrawChar(SysFont *font, uint8_t *bits, const uint8_t *sjis, int len);
