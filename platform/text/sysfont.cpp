// System font over FreeType and fontconfig. The cell is `cell_height` pixels from the top of the
// ascent to the bottom of the descent (as a font made with a positive height gives), and the
// glyph is drawn on the baseline at the ascent; rendering is monochrome, so every pixel is
// either ink or not, the same one bit of coverage the player reads back.
#include "platform/sysfont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "platform/text/ftcell.h"

struct SysFont {
  FT_Library lib;
  FT_Face face;
  int baseline;  // pixels from the top of the cell
  long em;       // 26.6 pixels
  char file[512];
};

// Path of the best match for `family`, only when the match really is that family (fontconfig
// always answers with something). 1 on success.
static int find_family(const char *family, char *out, size_t cap) {
  FcPattern *pat = FcPatternCreate();
  if (!pat) return 0;
  FcPatternAddString(pat, FC_FAMILY, (const FcChar8 *)family);
  FcPatternAddString(pat, FC_LANG, (const FcChar8 *)"ja");
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern *match = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  if (!match) return 0;
  int ok = 0;
  FcChar8 *name = nullptr;
  for (int i = 0; !ok && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; i++)
    ok = strcasecmp((const char *)name, family) == 0;
  FcChar8 *path = nullptr;
  if (ok && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
      strlen((const char *)path) < cap) {
    strcpy(out, (const char *)path);
  } else {
    ok = 0;
  }
  FcPatternDestroy(match);
  return ok;
}

// Live fonts. fontconfig's configuration is loaded for the first and released with the last
// (FcFini), so nothing of it outlives the fonts.
static int g_live_fonts;

static int find_font(char *out, size_t cap) {
  static const char *const families[] = {"MS Gothic", "\xEF\xBC\xAD\xEF\xBC\xB3 "
                                         "\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",  // ＭＳ ゴシック
                                         "IPAGothic"};
  for (const char *f : families)
    if (find_family(f, out, cap)) return 1;
  return 0;
}

// Sizes the face to the cell; the baseline lies at the ascent's share of the cell, rounded.
static int set_cell_height(SysFont *f, int cell_height) {
  FtCellMetrics m;
  if (!FtCell_SetHeight(f->face, cell_height, &m)) return 0;
  f->em = m.em;
  f->baseline = (int)((m.ascent * cell_height * 2 + m.extent) / (m.extent * 2));
  return 1;
}

SysFont *SysFont_Create(int cell_height) {
  SysFont *f = (SysFont *)calloc(1, sizeof(SysFont));
  if (!f) return nullptr;
  if (g_live_fonts == 0 && !FcInit()) {
    free(f);
    return nullptr;
  }
  g_live_fonts++;
  if (!find_font(f->file, sizeof f->file) || FT_Init_FreeType(&f->lib) ||
      FT_New_Face(f->lib, f->file, 0, &f->face)) {
    SysFont_Destroy(f);
    return nullptr;
  }
  if (!set_cell_height(f, cell_height)) {
    SysFont_Destroy(f);
    return nullptr;
  }
  return f;
}

void SysFont_Destroy(SysFont *font) {
  if (!font) return;
  if (font->face) FT_Done_Face(font->face);
  if (font->lib) FT_Done_FreeType(font->lib);
  free(font);
  if (--g_live_fonts == 0) FcFini();
}

long SysFont_EmSize(const SysFont *font) { return font ? font->em : 0; }

const char *SysFont_File(const SysFont *font) { return font ? font->file : ""; }

int SysFont_DrawChar(SysFont *font, uint8_t *bits, const uint8_t *sjis, int len) {
  if (!font || !bits || !sjis || (len != 1 && len != 2)) return 0;
  uint32_t cp = Plat_SjisCharToUnicode(sjis, len);
  if (cp == 0) return 0;
  FT_Face face = font->face;
  if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
    return 0;
  const FT_Bitmap *bm = &face->glyph->bitmap;
  int left = face->glyph->bitmap_left;
  int top = font->baseline - face->glyph->bitmap_top;
  for (unsigned row = 0; row < bm->rows; row++) {
    int y = top + (int)row;
    if (y < 0 || y >= SYSFONT_BITMAP_H) continue;
    const uint8_t *src = bm->buffer + (long)row * bm->pitch;
    uint8_t *dst = bits + (SYSFONT_BITMAP_H - 1 - y) * SYSFONT_BITMAP_STRIDE;
    for (unsigned col = 0; col < bm->width; col++) {
      int x = left + (int)col;
      if (x < 0 || x >= SYSFONT_BITMAP_W) continue;
      int on = bm->pixel_mode == FT_PIXEL_MODE_MONO ? (src[col >> 3] >> (7 - (col & 7))) & 1
                                                   : src[col] >= 128;
      if (on) dst[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
    }
  }
  return 1;
}
