// Glyph drawing into the window layer. Three sources: the extra glyphs of "FONTEX.WBM" (code
// 0xF1 n, 256 levels of coverage from the image's alpha plane), the glyph file (16 levels)
// while it is loaded and the external-font setting is on, else the system font (one bit, drawn
// through the 320 x 32 bitmap). Every cell is clipped to the screen pixel by pixel.
#include "player/gfx/font.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/formats.h"
#include "platform/plat.h"
#include "platform/sysfont.h"
#include "player/gfx/gfx.h"
#include "player/gfx/message.h"
#include "player/system/save.h"

FontTables g_font;

enum { SYSFONT_CELL_HEIGHT = 12, CELL_H = 12, FULL_W = 12, HALF_W = 6, FONTEX_CELL = 12 };

// The system font and its 1-bit bitmap: process lifetime, from Gfx_Init to Gfx_Term.
static SysFont *g_sysfont;
static uint8_t *g_sysfont_bits;

int Font_InitSystem(void) {
  if (g_sysfont && g_sysfont_bits) return 1;
  g_sysfont = SysFont_Create(SYSFONT_CELL_HEIGHT);
  g_sysfont_bits = (uint8_t *)calloc(SYSFONT_BITMAP_BYTES, 1);
  if (g_sysfont && g_sysfont_bits) return 1;
  Font_TermSystem();
  return 0;
}

void Font_TermSystem(void) {
  SysFont_Destroy(g_sysfont);
  g_sysfont = nullptr;
  free(g_sysfont_bits);
  g_sysfont_bits = nullptr;
}

void Font_Free(void) {
  free(g_font.half_glyphs);
  free(g_font.full_glyphs);
  g_font.half_glyphs = nullptr;
  g_font.full_glyphs = nullptr;
  g_font.font_loaded = 0;
}

int Font_Load(const char *path) {
  Font_Free();
  FILE *f = path ? Plat_FOpen(path, "rb") : nullptr;
  if (!f) return 0;
  DfnHeader h;
  int ok = fread(&h, 1, sizeof h, f) == sizeof h && strncmp(h.magic, DFN_MAGIC, 4) == 0 &&
           h.version == DFN_VERSION;
  if (ok) {
    g_font.half_glyphs = (uint8_t *)malloc(DFN_HALF_BLOCK);
    g_font.full_glyphs = (uint8_t *)malloc(DFN_FULL_BLOCK);
    ok = g_font.half_glyphs && g_font.full_glyphs &&
         fread(g_font.half_glyphs, 1, DFN_HALF_BLOCK, f) == DFN_HALF_BLOCK &&
         fread(g_font.full_glyphs, 1, DFN_FULL_BLOCK, f) == DFN_FULL_BLOCK;
  }
  fclose(f);
  if (!ok) {
    Font_Free();
    return 0;
  }
  g_font.font_loaded = 1;
  return 1;
}

// ---- Drawing ------------------------------------------------------------------------------

static inline int on_screen(int x, int y) {
  return x >= 0 && x < SCREEN_W && y >= 0 && y < SCREEN_H;
}

// Extra glyph n: coverage a from the image's alpha plane, mixed over the layer by a / 256.
static void draw_extra(int x, int y, int n, int r, int g, int b) {
  const ImageRecord *img = g_window_images.fontex;
  const uint8_t *alpha = img ? Img_Alpha(img) : nullptr;
  if (!alpha || !g_window_layer.buffer) return;
  uint32_t R = (uint32_t)((r & 0xFF) >> 3) << 11, G = (uint32_t)((g & 0xFF) >> 2) << 5,
           B = (uint32_t)((b & 0xFF) >> 3);
  for (int row = 0; row < FONTEX_CELL; row++) {
    for (int col = 0; col < FONTEX_CELL; col++) {
      uint32_t ix = (uint32_t)(n * FONTEX_CELL + col), iy = (uint32_t)row;
      if (ix >= img->width || iy >= img->height || !on_screen(x + col, y + row)) continue;
      uint32_t a = alpha[(size_t)iy * img->width + ix];
      size_t o = (size_t)(y + row) * SCREEN_W + (size_t)(x + col);
      uint32_t d = g_window_layer.pixels[o];
      uint32_t na = 256 - a;
      uint32_t pr = (((d & 0xF800) * na + R * a) >> 8) & 0xF800;
      uint32_t pg = (((d & 0x07E0) * na + G * a) >> 8) & 0x07E0;
      uint32_t pb = (((d & 0x001F) * na + B * a) >> 8) & 0x001F;
      g_window_layer.pixels[o] = (uint16_t)(pr | pg | pb);
      uint32_t q = g_window_layer.alpha[o];
      g_window_layer.alpha[o] = (uint8_t)(q + (((255 - q) * (a + 1)) >> 8));
    }
  }
}

// A glyph of the glyph file: `width` columns, 12 rows, two 4-bit pixels a byte (even column in
// the low nibble). Each level u of 0..15 mixes the colour over the layer by u / 15.
static void draw_file_glyph(int x, int y, const uint8_t *glyph, int width, int r, int g, int b) {
  int cr = (r & 0xFF) >> 3, cg = (g & 0xFF) >> 2, cb = (b & 0xFF) >> 3;
  int row_bytes = width / 2;
  for (int row = 0; row < CELL_H; row++) {
    for (int col = 0; col < width; col++) {
      if (!on_screen(x + col, y + row)) continue;
      uint8_t byte = glyph[row * row_bytes + col / 2];
      int u = (col & 1) ? byte >> 4 : byte & 15;
      size_t o = (size_t)(y + row) * SCREEN_W + (size_t)(x + col);
      int d = g_window_layer.pixels[o];
      int R = (((d >> 11) & 31) * (15 - u) + cr * u) / 15;
      int G = (((d >> 5) & 63) * (15 - u) + cg * u) / 15;
      int B = ((d & 31) * (15 - u) + cb * u) / 15;
      g_window_layer.pixels[o] = (uint16_t)(R << 11 | G << 5 | B);
      int q = g_window_layer.alpha[o];
      g_window_layer.alpha[o] = (uint8_t)(q + ((255 - q) * u) / 15);
    }
  }
}

static void draw_from_file(int x, int y, const uint8_t *t, int r, int g, int b) {
  int ch = t[0];
  if (ch < 0x20) return;
  if (ch < 0x80) {
    draw_file_glyph(x, y, g_font.half_glyphs + (ch - 0x20) * DFN_HALF_BYTES, HALF_W, r, g, b);
    return;
  }
  // Katakana bytes (one byte long: the next byte is not part of them) and lead bytes without a
  // row in the table (0xF0 and above) draw nothing.
  if (Txt_CharBytes(ch) == 1) return;
  int index = Dfn_FullIndex((unsigned)ch, t[1]);
  if (index < 0) return;
  draw_file_glyph(x, y, g_font.full_glyphs + (size_t)index * DFN_FULL_BYTES, FULL_W, r, g, b);
}

// The system font: the character is drawn white on black into the cleared bitmap, and every set
// bit of its cell paints the layer in the colour with full alpha.
static void draw_from_system(int x, int y, const uint8_t *t, int r, int g, int b) {
  if (!g_sysfont || !g_sysfont_bits) return;
  int len = Txt_CharBytes(t[0]);
  if (len == 2 && t[1] == 0) return;
  memset(g_sysfont_bits, 0, SYSFONT_BITMAP_BYTES);
  if (!SysFont_DrawChar(g_sysfont, g_sysfont_bits, t, len)) return;
  uint16_t colour = Gfx_Rgb(r, g, b);
  int width = len == 2 ? FULL_W : HALF_W;
  for (int i = 0; i < CELL_H; i++) {
    const uint8_t *bits = g_sysfont_bits + (SYSFONT_BITMAP_H - 1 - i) * SYSFONT_BITMAP_STRIDE;
    for (int j = 0; j < width; j++) {
      if (!(bits[j >> 3] & (0x80 >> (j & 7))) || !on_screen(x + j, y + i)) continue;
      size_t o = (size_t)(y + i) * SCREEN_W + (size_t)(x + j);
      g_window_layer.pixels[o] = colour;
      g_window_layer.alpha[o] = 255;
    }
  }
}

void Glyph_Draw(int x, int y, const char *text, int r, int g, int b) {
  if (!text || !g_window_layer.buffer) return;
  const uint8_t *t = (const uint8_t *)text;
  if (t[0] == 0xF1) {
    draw_extra(x, y, t[1], r, g, b);
  } else if (g_font.font_loaded && (Save_DisplayFlags() & SAVE_DISP_EXTERNAL_FONT)) {
    draw_from_file(x, y, t, r, g, b);
  } else {
    draw_from_system(x, y, t, r, g, b);
  }
}

void Txt_DrawString(const char *text, int x, int y, int r, int g, int b, int shadow_grey) {
  if (!text) return;
  if (r < 0 || g < 0 || b < 0) {
    r = g_msg.text_colour[0];
    g = g_msg.text_colour[1];
    b = g_msg.text_colour[2];
  }
  int shadow = Save_DisplayFlags() & SAVE_DISP_TEXT_SHADOW;
  const uint8_t *t = (const uint8_t *)text;
  while (*t) {
    int len = Txt_CharBytes(*t);
    if (len == 2 && t[1] == 0) break;  // a lead byte cut off by the end of the string
    if (shadow) Glyph_Draw(x + 1, y + 1, (const char *)t, shadow_grey, shadow_grey, shadow_grey);
    Glyph_Draw(x, y, (const char *)t, r, g, b);
    x += len * 6;
    t += len;
  }
}

// Characters that may not begin a line, all with lead byte 0x81: 、。，．・：；？！’”）〕］｝〉》」』】
static const uint8_t KINSOKU_TRAILS[] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                                         0x48, 0x49, 0x66, 0x68, 0x6A, 0x6C, 0x6E,
                                         0x70, 0x72, 0x74, 0x76, 0x78, 0x7A};

int Txt_KinsokuClass(const char *text) {
  if (!text || (uint8_t)text[0] != 0x81) return 0;
  uint8_t trail = (uint8_t)text[1];
  for (uint8_t k : KINSOKU_TRAILS)
    if (k == trail) return 1;
  return 0;
}

int Txt_CharBytes(int ch) {
  ch &= 0xFF;
  return (ch < 0x80 || (ch >= 0xA0 && ch <= 0xDF)) ? 1 : 2;
}
