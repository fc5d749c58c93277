// Desktop fonts for the converter over fontconfig and FreeType. Each call that needs
// fontconfig loads a configuration of its own and releases it before returning, so nothing is
// shared with the player-side system font (which owns fontconfig's default configuration).
//
// Glyph bitmaps follow the desktop's grey outline form: FreeType's 256 coverage levels are
// scaled to 0..64 (rounded), rows are padded to 4 bytes, and the black box is given by the
// bitmap's size with its origin at (bitmap_left, bitmap_top) from the pen on the baseline.
#include "platform/fontenum.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/leaks.h"
#include "platform/plat.h"
#include "platform/text/ftcell.h"

enum { FONTENUM_NAME_MAX = 256 };

// ---- Families -------------------------------------------------------------------------------

// The names already reported (malloc'd array of fixed-size names).
struct FontNameSet {
  char (*names)[FONTENUM_NAME_MAX];
  int count, cap;
};

static int FontEnum_Seen(FontNameSet *set, const char *name) {
  for (int i = 0; i < set->count; i++)
    if (strcmp(set->names[i], name) == 0) return 1;
  if (set->count == set->cap) {
    int cap = set->cap ? set->cap * 2 : 64;
    void *grown = realloc(set->names, (size_t)cap * FONTENUM_NAME_MAX);
    if (!grown) return 1;  // no room to remember it: leave it out rather than repeat it
    set->names = (char(*)[FONTENUM_NAME_MAX])grown;
    set->cap = cap;
  }
  snprintf(set->names[set->count++], FONTENUM_NAME_MAX, "%s", name);
  return 0;
}

// The family name of a font: the Japanese one when the font has names in several languages.
static const char *FontEnum_Family(FcPattern *font) {
  FcChar8 *first = nullptr, *name = nullptr, *lang = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; i++) {
    if (!first) first = name;
    if (FcPatternGetString(font, FC_FAMILYLANG, i, &lang) == FcResultMatch &&
        strcmp((const char *)lang, "ja") == 0)
      return (const char *)name;
  }
  return (const char *)first;
}

// Loading a configuration is the costly part. Where a toolkit draws with fontconfig's own
// configuration (the converter's window), the list comes from that one, so the window loads it
// once before its first paint; elsewhere from a configuration of the call's own, freed after
// it, so nothing of fontconfig outlives the listing.
static int FontEnum_List(PlatFontFamilyFn fn, void *user) {
  FcConfig *config = nullptr;
  // Parsing the configuration keeps a few hundred bytes that destroying it does not give back
  // (fontconfig's own; see platform/leaks.h).
  Plat_ForeignBegin();
  if (FtCell_FontconfigShared()) {
    if (FcInit()) config = FcConfigReference(nullptr);
  } else {
    config = FcInitLoadConfigAndFonts();
  }
  Plat_ForeignEnd();
  if (!config) return 0;
  FcPattern *pat = FcPatternCreate();
  FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_OUTLINE, FC_FONTFORMAT, FC_LANG,
                                     (char *)nullptr);
  FcFontSet *fonts = (pat && os) ? FcFontList(config, pat, os) : nullptr;
  int reported = 0;
  FontNameSet seen = {nullptr, 0, 0};
  for (int i = 0; fonts && i < fonts->nfont; i++) {
    FcPattern *font = fonts->fonts[i];
    const char *family = FontEnum_Family(font);
    char sjis[FONTENUM_NAME_MAX];
    if (!family || Plat_Utf8ToSjis(family, sjis, sizeof sjis) <= 0) continue;
    if (FontEnum_Seen(&seen, sjis)) continue;
    FcBool outline = FcFalse;
    FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
    FcChar8 *format = nullptr;
    int truetype =
        outline && FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
        (strcmp((const char *)format, "TrueType") == 0 || strcmp((const char *)format, "CFF") == 0);
    FcLangSet *langs = nullptr;
    int charset = FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
                          FcLangSetHasLang(langs, (const FcChar8 *)"ja") == FcLangEqual
                      ? PLATFONT_CHARSET_SHIFTJIS
                      : 0;
    if (fn) fn(sjis, truetype, charset, user);
    reported++;
  }
  free(seen.names);
  if (fonts) FcFontSetDestroy(fonts);
  if (os) FcObjectSetDestroy(os);
  if (pat) FcPatternDestroy(pat);
  FcConfigDestroy(config);
  return reported;
}

// One family as the prefetch found it.
struct FontEnumEntry {
  char face[FONTENUM_NAME_MAX];
  int truetype, charset;
};

// The prefetch: its thread, and the list it made (valid once the thread is joined).
static std::mutex s_prefetch_lock;
static std::thread s_prefetch;
static std::vector<FontEnumEntry> s_prefetched;

static void FontEnum_Collect(const char *face, int truetype, int charset, void *user) {
  FontEnumEntry e;
  snprintf(e.face, sizeof e.face, "%s", face);
  e.truetype = truetype;
  e.charset = charset;
  ((std::vector<FontEnumEntry> *)user)->push_back(e);
}

void Plat_PrefetchFontFamilies(void) {
  std::lock_guard<std::mutex> lk(s_prefetch_lock);
  if (s_prefetch.joinable()) return;
  s_prefetched.clear();
  s_prefetch = std::thread([] { FontEnum_List(FontEnum_Collect, &s_prefetched); });
}

void Plat_EndFontFamilyPrefetch(void) {
  std::lock_guard<std::mutex> lk(s_prefetch_lock);
  if (s_prefetch.joinable()) s_prefetch.join();
  std::vector<FontEnumEntry>().swap(s_prefetched);
}

int Plat_EnumFontFamilies(PlatFontFamilyFn fn, void *user) {
  std::vector<FontEnumEntry> list;
  {
    std::lock_guard<std::mutex> lk(s_prefetch_lock);
    if (!s_prefetch.joinable()) return FontEnum_List(fn, user);
    s_prefetch.join();  // the prefetched list serves this one call
    list.swap(s_prefetched);
  }
  for (const FontEnumEntry &e : list)
    if (fn) fn(e.face, e.truetype, e.charset, user);
  return (int)list.size();
}

// ---- One font ---------------------------------------------------------------------------

struct PlatFont {
  FT_Library lib;
  FT_Face face;
  long em;       // 26.6 pixels per em
  int embolden;  // the face is lighter than asked for
  char file[512];
};

// File and face index of the best match for face (UTF-8) in Japanese at the given weight,
// and the weight (100..900) of what was found. 1 on success.
static int PlatFont_Match(const char *face, int weight, char *file, size_t cap, int *index,
                          int *found_weight) {
  FcConfig *config = FcInitLoadConfigAndFonts();
  if (!config) return 0;
  FcPattern *pat = FcPatternCreate();
  int ok = 0;
  if (pat) {
    if (face[0]) FcPatternAddString(pat, FC_FAMILY, (const FcChar8 *)face);
    FcPatternAddString(pat, FC_LANG, (const FcChar8 *)"ja");
    FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern *match = FcFontMatch(config, pat, &res);
    FcChar8 *path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
        strlen((const char *)path) < cap) {
      strcpy(file, (const char *)path);
      if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
      int w = FC_WEIGHT_REGULAR;
      FcPatternGetInteger(match, FC_WEIGHT, 0, &w);
      *found_weight = FcWeightToOpenType(w);
      ok = 1;
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pat);
  }
  FcConfigDestroy(config);
  return ok;
}

static int PlatFont_SetCell(PlatFont *f, int cell_height) {
  FtCellMetrics m;
  if (!FtCell_SetHeight(f->face, cell_height, &m)) return 0;
  f->em = m.em;
  return 1;
}

PlatFont *PlatFont_Create(const char *face, int cell_height, int weight) {
  char utf8[FONTENUM_NAME_MAX] = "";
  if (face && face[0] && Plat_SjisToUtf8(face, utf8, sizeof utf8) < 0) utf8[0] = 0;
  PlatFont *f = (PlatFont *)calloc(1, sizeof(PlatFont));
  if (!f) return nullptr;
  int index = 0, found_weight = 400;
  if (!PlatFont_Match(utf8, weight, f->file, sizeof f->file, &index, &found_weight) ||
      FT_Init_FreeType(&f->lib) || FT_New_Face(f->lib, f->file, index, &f->face) ||
      !PlatFont_SetCell(f, cell_height)) {
    PlatFont_Destroy(f);
    return nullptr;
  }
  f->embolden = weight - found_weight >= 200;
  return f;
}

void PlatFont_Destroy(PlatFont *font) {
  if (!font) return;
  if (font->face) FT_Done_Face(font->face);
  if (font->lib) FT_Done_FreeType(font->lib);
  free(font);
}

const char *PlatFont_File(const PlatFont *font) { return font ? font->file : ""; }
int PlatFont_FaceIndex(const PlatFont *font) {
  return font && font->face ? (int)(font->face->face_index & 0xFFFF) : 0;
}
int PlatFont_Emboldened(const PlatFont *font) { return font ? font->embolden : 0; }
long PlatFont_EmSize(const PlatFont *font) { return font ? font->em : 0; }

long PlatFont_GlyphBitmap(PlatFont *font, uint32_t code, const PlatFontMatrix *matrix, uint8_t *buf,
                          size_t cap, PlatGlyphMetrics *metrics) {
  if (!font || code == 0 || code > 0xFFFF) return PLATFONT_ERROR;
  uint8_t bytes[2];
  int len = 0;
  if (code > 0xFF) bytes[len++] = (uint8_t)(code >> 8);
  bytes[len++] = (uint8_t)code;
  uint32_t cp = Plat_SjisCharToUnicode(bytes, len);
  if (!cp) return PLATFONT_ERROR;
  FT_UInt gi = FT_Get_Char_Index(font->face, cp);
  if (!gi || FT_Load_Glyph(font->face, gi, FT_LOAD_NO_BITMAP)) return PLATFONT_ERROR;
  FT_GlyphSlot slot = font->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return PLATFONT_ERROR;
  // Emboldening widens strokes by one pixel, as a desktop's synthetic bold does.
  if (font->embolden) FT_Outline_EmboldenXY(&slot->outline, 64, 0);
  if (matrix && (matrix->xx != 0x10000 || matrix->xy || matrix->yx || matrix->yy != 0x10000)) {
    FT_Matrix m = {matrix->xx, matrix->xy, matrix->yx, matrix->yy};
    FT_Outline_Transform(&slot->outline, &m);
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) return PLATFONT_ERROR;
  const FT_Bitmap &bm = slot->bitmap;
  int w = (int)bm.width, h = (int)bm.rows;
  size_t pitch = ((size_t)w + 3) & ~(size_t)3;
  size_t size = pitch * (size_t)h;
  if (metrics) {
    metrics->black_box_w = w;
    metrics->black_box_h = h;
    metrics->origin_x = slot->bitmap_left;
    metrics->origin_y = slot->bitmap_top;
    metrics->advance = (int)((slot->advance.x + 32) >> 6);
  }
  if (!buf) return (long)size;
  if (cap < size) return PLATFONT_ERROR;
  memset(buf, 0, size);
  for (int y = 0; y < h; y++) {
    const uint8_t *src = bm.buffer + (ptrdiff_t)y * bm.pitch;
    uint8_t *dst = buf + (size_t)y * pitch;
    for (int x = 0; x < w; x++) dst[x] = (uint8_t)((src[x] * 64 + 127) / 255);
  }
  return (long)size;
}
