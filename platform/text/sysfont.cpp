// System font over FreeType and fontconfig. The cell is `cell_height` pixels from the top of the
// ascent to the bottom of the descent (as a font made with a positive height gives), and the
// glyph is drawn on the baseline at the ascent; rendering is monochrome, so every pixel is
// either ink or not, the same one bit of coverage the player reads back.
#include "platform/sysfont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/plat.h"
#include "platform/text/ftcell.h"

// One face serves every size: fontconfig is started, the family matched and the file opened
// once per process (while any font lives, or the preload holds it), each font having only a
// size of its own on that face.
struct SysFontShared {
  FT_Library lib;
  FT_Face face;
  char file[512];
  int refs;   // live fonts, plus one while a preload holds it
  int tried;  // opening was attempted (face null: no usable font)
};

struct SysFont {
  FT_Size size;
  int baseline;  // pixels from the top of the cell
  long em;       // 26.6 pixels
};

// Process lifetime; s_lock guards the record against the preload thread.
static SysFontShared s_shared;
static std::mutex s_lock;
static std::thread s_preload;
static int s_preload_ref;  // the preload's reference is held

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

static int find_font(char *out, size_t cap) {
  static const char *const families[] = {
      "MS Gothic",
      "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",  // ＭＳ ゴシック
      "IPAGothic"};
  for (const char *f : families)
    if (find_family(f, out, cap)) return 1;
  return 0;
}

// Opens the shared face if nobody tried yet (locked by the caller).
static void shared_open(void) {
  SysFontShared *s = &s_shared;
  if (s->tried) return;
  s->tried = 1;
  if (!FcInit()) return;
  if (!find_font(s->file, sizeof s->file) || FT_Init_FreeType(&s->lib) ||
      FT_New_Face(s->lib, s->file, 0, &s->face)) {
    if (s->lib) FT_Done_FreeType(s->lib);
    s->lib = nullptr;
    s->face = nullptr;
  }
}


// Drops one reference (locked by the caller); the last one closes the face and fontconfig
// (FcFini), so nothing of them outlives the fonts.
static void shared_release(void) {
  SysFontShared *s = &s_shared;
  if (s->refs <= 0 || --s->refs > 0) return;
  if (s->face) FT_Done_Face(s->face);
  if (s->lib) FT_Done_FreeType(s->lib);
  if (s->tried && !FtCell_FontconfigShared()) FcFini();
  memset(s, 0, sizeof *s);
}

static void join_preload(void) {
  if (s_preload.joinable()) s_preload.join();
}

void SysFont_Preload(void) {
  join_preload();
  std::lock_guard<std::mutex> lk(s_lock);
  if (s_preload_ref) return;
  s_preload_ref = 1;
  s_shared.refs++;
  s_preload = std::thread([] {
    std::lock_guard<std::mutex> in(s_lock);
    shared_open();
  });
}

void SysFont_WaitPreload(void) { join_preload(); }

void SysFont_EndPreload(void) {
  join_preload();
  std::lock_guard<std::mutex> lk(s_lock);
  if (!s_preload_ref) return;
  s_preload_ref = 0;
  shared_release();
}

// Sizes the font to the cell; the baseline lies at the ascent's share of the cell, rounded.
static int set_cell_height(SysFont *f, int cell_height) {
  FtCellMetrics m;
  if (FT_Activate_Size(f->size) || !FtCell_SetHeight(s_shared.face, cell_height, &m)) return 0;
  f->em = m.em;
  f->baseline = (int)((m.ascent * cell_height * 2 + m.extent) / (m.extent * 2));
  return 1;
}

SysFont *SysFont_Create(int cell_height) {
  join_preload();
  SysFont *f = (SysFont *)calloc(1, sizeof(SysFont));
  if (!f) return nullptr;
  std::lock_guard<std::mutex> lk(s_lock);
  s_shared.refs++;
  shared_open();
  if (!s_shared.face || FT_New_Size(s_shared.face, &f->size) || !set_cell_height(f, cell_height)) {
    if (f->size) FT_Done_Size(f->size);
    free(f);
    shared_release();
    return nullptr;
  }
  return f;
}

void SysFont_Destroy(SysFont *font) {
  if (!font) return;
  std::lock_guard<std::mutex> lk(s_lock);
  FT_Done_Size(font->size);
  free(font);
  shared_release();
}

long SysFont_EmSize(const SysFont *font) { return font ? font->em : 0; }

const char *SysFont_File(const SysFont *font) { return font ? s_shared.file : ""; }

int SysFont_DrawChar(SysFont *font, uint8_t *bits, const uint8_t *sjis, int len) {
  if (!font || !bits || !sjis || (len != 1 && len != 2)) return 0;
  uint32_t cp = Plat_SjisCharToUnicode(sjis, len);
  if (cp == 0) return 0;
  FT_Face face = s_shared.face;
  if (FT_Activate_Size(font->size) || FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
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
