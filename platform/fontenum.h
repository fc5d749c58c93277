// Fonts of the desktop for the converter: the families a font list offers (fontconfig), and
// glyph outlines of one font rendered as grey bitmaps of 65 levels (FreeType), in the form the
// font pass reads: rows from the top, each padded to a multiple of 4 bytes, values 0..64, with
// the black box and its origin relative to the pen position on the baseline.
#pragma once
#include <cstddef>
#include <cstdint>

// Called once per font family with its face name (Shift-JIS), 1 when it is an outline font,
// and its character set: 128 (Shift-JIS) when it covers Japanese, else 0 (Western).
typedef void (*PlatFontFamilyFn)(const char *face, int truetype, int charset, void *user);
// Reports every family of the installed fonts once; returns how many were reported. A family
// with names in several languages is reported by its Japanese name when it has one.
int Plat_EnumFontFamilies(PlatFontFamilyFn fn, void *user);
// Lists the families on a thread of its own, so that the next Plat_EnumFontFamilies (which
// waits for it) reports that list at once instead of asking fontconfig again. A program calls
// it early (the converter's window, before the toolkit starts) and
// Plat_EndFontFamilyPrefetch before it ends, which waits for the thread and drops a list
// nobody asked for.
void Plat_PrefetchFontFamilies(void);
void Plat_EndFontFamilyPrefetch(void);

enum {
  PLATFONT_CHARSET_SHIFTJIS = 128,
  PLATFONT_GREY_LEVELS = 65,  // bitmap values 0..64
  PLATFONT_ERROR = -1,        // no glyph: the code is no character or the font lacks it
};

struct PlatFont;  // in memory only

// A font whose character cell (ascent + descent) is cell_height pixels, of the family face
// (Shift-JIS) or the closest match for Japanese text when it is not installed. weight is on
// the 100..900 scale; a face lighter than asked for by 200 or more is emboldened. Null when no
// font can be loaded at all.
PlatFont *PlatFont_Create(const char *face, int cell_height, int weight);
void PlatFont_Destroy(PlatFont *font);
// The file the font was loaded from, the face's index in it (a collection holds several), and
// whether its outlines are emboldened.
const char *PlatFont_File(const PlatFont *font);
int PlatFont_FaceIndex(const PlatFont *font);
int PlatFont_Emboldened(const PlatFont *font);
// The size the font was set to: 26.6 pixels per em.
long PlatFont_EmSize(const PlatFont *font);

// A 2 x 2 transform applied to the outline, in 16.16 fixed point (identity: 1.0, 0, 0, 1.0).
struct PlatFontMatrix {
  int32_t xx, xy, yx, yy;
};

struct PlatGlyphMetrics {
  int black_box_w, black_box_h;  // pixels of the bitmap
  int origin_x;                  // left edge of the black box from the pen position
  int origin_y;                  // top of the black box above the baseline
  int advance;                   // pen advance in pixels
};

// The glyph of a character code (a single-byte code, or lead byte << 8 | trail byte of a
// two-byte Shift-JIS code). With buf null: returns the bitmap's size in bytes. With buf:
// writes the bitmap when it fits into cap bytes and returns its size, else PLATFONT_ERROR
// (nothing is written). PLATFONT_ERROR also when the code has no glyph. metrics may be null.
long PlatFont_GlyphBitmap(PlatFont *font, uint32_t code, const PlatFontMatrix *matrix, uint8_t *buf,
                          size_t cap, PlatGlyphMetrics *metrics);
