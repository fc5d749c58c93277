/*
 * Draws shapes, gradients, glows and text into a float RGBA buffer and saves it as an 8-bit PNG.
 * Colour is stored unmultiplied by alpha. Circles, ellipses and rounded boxes are distance
 * functions that Cv_Fill turns into edge coverage; polygons, glows and glyphs work out their own,
 * and all of these end in Cv_Blend, which also clips. Cv_Init must succeed before any drawing, and
 * Cv_Free releases the pixels. The font and the random state are file-wide, not per canvas: the
 * first text call opens the font, and Cv_TextDone closes it.
 */
#include "tools/demogen/canvas.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static inline float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// calloc leaves every pixel transparent black. Returns 0 when the memory cannot be had.
int Cv_Init(Canvas *c, int w, int h) {
  c->w = w;
  c->h = h;
  c->px = (float *)calloc((size_t)w * h * 4, sizeof(float));
  return c->px != nullptr;
}

void Cv_Free(Canvas *c) {
  free(c->px);
  c->px = nullptr;
}

// Source-over for unmultiplied colour. White at 0.5 over opaque black gives alpha 1 and grey 0.5;
// over an empty pixel the colour stays pure white and alpha becomes 0.5. Pixels off the canvas are
// dropped, which the glow, polygon and text loops rely on.
void Cv_Blend(Canvas *c, int x, int y, Rgb col, float a) {
  if (x < 0 || y < 0 || x >= c->w || y >= c->h || a <= 0) return;
  a = Clamp01(a);
  float *p = c->px + ((size_t)y * c->w + x) * 4;
  float da = p[3], oa = a + da * (1 - a);
  if (oa <= 0) return;
  p[0] = (col.r * a + p[0] * da * (1 - a)) / oa;
  p[1] = (col.g * a + p[1] * da * (1 - a)) / oa;
  p[2] = (col.b * a + p[2] * da * (1 - a)) / oa;
  p[3] = oa;
}

// Replaces the pixel, alpha included, with no blending or clamping.
void Cv_Set(Canvas *c, int x, int y, Rgb col, float a) {
  if (x < 0 || y < 0 || x >= c->w || y >= c->h) return;
  float *p = c->px + ((size_t)y * c->w + x) * 4;
  p[0] = col.r;
  p[1] = col.g;
  p[2] = col.b;
  p[3] = a;
}

Rgb Cv_Mix(Rgb a, Rgb b, float t) {
  return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Needs at least two stops, in ascending order, because the segment search always reads stop i +
// 1.
void Cv_VGradient(Canvas *c, const float *pos, const Rgb *cols, int n) {
  for (int y = 0; y < c->h; y++) {
    float t = (float)y / (float)(c->h - 1);
    // Stops at n - 2 at the latest. With stops 0, 0.5 and 1, a row at t = 0.75 ends on i = 1 and u
    // = 0.5.
    int i = 0;
    while (i + 1 < n - 1 && t > pos[i + 1]) i++;
    float span = pos[i + 1] - pos[i];
    float u = span > 0 ? Clamp01((t - pos[i]) / span) : 0;
    Rgb col = Cv_Mix(cols[i], cols[i + 1], u);
    for (int x = 0; x < c->w; x++) Cv_Set(c, x, y, col, 1);
  }
}

// The box is inclusive and clipped here. fn must return a negative distance inside the shape; p is
// handed to it untouched, so its layout is a matter between fn and the caller.
void Cv_Fill(Canvas *c, CvShapeFn fn, const float *p, int x0, int y0, int x1, int y1, Rgb col,
             float a, float soft) {
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > c->w - 1) x1 = c->w - 1;
  if (y1 > c->h - 1) y1 = c->h - 1;
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      float d = fn(x + 0.5f, y + 0.5f, p);
      // The edge ramp is soft pixels wide and centred on the outline. With soft = 1, a distance of
      // -0.5 gives full coverage, 0 gives half and 0.5 gives none.
      float cov = Clamp01(0.5f - d / soft);
      if (cov > 0) Cv_Blend(c, x, y, col, a * cov);
    }
}

float Cv_Circle(float x, float y, const float *p) {
  return hypotf(x - p[0], y - p[1]) - p[2];
}

float Cv_Ellipse(float x, float y, const float *p) {
  // Distance in the unit circle scaled back by the smaller radius: close enough for edges.
  float dx = (x - p[0]) / p[2], dy = (y - p[1]) / p[3];
  float k = hypotf(dx, dy);
  float r = fminf(p[2], p[3]);
  // With radii 10 and 5, a point 12 right of the centre has k = 1.2 and yields 1, though the true
  // distance is 2. Edges across the longer axis therefore come out a little softer.
  return (k - 1) * r;
}

float Cv_RoundBox(float x, float y, const float *p) {
  float cx = (p[0] + p[2]) / 2, cy = (p[1] + p[3]) / 2;
  // The box is shrunk by the corner radius, distance is measured to that inner box, and the radius
  // is taken off again, which rounds the corners. For a box 0,0 to 20,10 with radius 3, the point
  // (20,5) has qx = 3 and qy = -2, so the result is 0: on the edge.
  float hx = (p[2] - p[0]) / 2 - p[4], hy = (p[3] - p[1]) / 2 - p[4];
  float qx = fabsf(x - cx) - hx, qy = fabsf(y - cy) - hy;
  float ox = fmaxf(qx, 0), oy = fmaxf(qy, 0);
  return hypotf(ox, oy) + fminf(fmaxf(qx, qy), 0) - p[4];
}

void Cv_FillCircle(Canvas *c, float cx, float cy, float r, Rgb col, float a) {
  float p[3] = {cx, cy, r};
  // The margin of 2 leaves room for the soft edge and for the casts dropping fractions.
  Cv_Fill(c, Cv_Circle, p, (int)(cx - r - 2), (int)(cy - r - 2), (int)(cx + r + 2),
          (int)(cy + r + 2), col, a, 1);
}

void Cv_FillEllipse(Canvas *c, float cx, float cy, float rx, float ry, Rgb col, float a) {
  float p[4] = {cx, cy, rx, ry};
  Cv_Fill(c, Cv_Ellipse, p, (int)(cx - rx - 2), (int)(cy - ry - 2), (int)(cx + rx + 2),
          (int)(cy + ry + 2), col, a, 1);
}

void Cv_FillRoundBox(Canvas *c, float x0, float y0, float x1, float y1, float radius, Rgb col,
                     float a) {
  float p[5] = {x0, y0, x1, y1, radius};
  Cv_Fill(c, Cv_RoundBox, p, (int)x0 - 2, (int)y0 - 2, (int)x1 + 2, (int)y1 + 2, col, a, 1);
}

// Even-odd test: counts the edges crossed by a ray going right. Comparing with > at both ends
// counts a shared vertex once and skips horizontal edges, which would divide by zero.
static int Inside(const float *xy, int n, float x, float y) {
  int in = 0;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

void Cv_FillPolygon(Canvas *c, const float *xy, int n, Rgb col, float a) {
  float minx = xy[0], maxx = xy[0], miny = xy[1], maxy = xy[1];
  for (int i = 1; i < n; i++) {
    minx = fminf(minx, xy[2 * i]);
    maxx = fmaxf(maxx, xy[2 * i]);
    miny = fminf(miny, xy[2 * i + 1]);
    maxy = fmaxf(maxy, xy[2 * i + 1]);
  }
  for (int y = (int)miny; y <= (int)maxy; y++)
    for (int x = (int)minx; x <= (int)maxx; x++) {
      // Coverage comes from a 4 by 4 grid of samples, so 8 hits blend at half of a. Where the
      // outline overlaps itself, even-odd leaves a hole.
      int hits = 0;
      for (int sy = 0; sy < 4; sy++)
        for (int sx = 0; sx < 4; sx++)
          hits += Inside(xy, n, x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
      if (hits) Cv_Blend(c, x, y, col, a * hits / 16.0f);
    }
}

void Cv_Glow(Canvas *c, float cx, float cy, float r, Rgb col, float a) {
  // At three radii the falloff is exp(-9), about 0.0001, so the cut-off does not show.
  int reach = (int)(r * 3) + 1;
  for (int y = (int)cy - reach; y <= (int)cy + reach; y++)
    for (int x = (int)cx - reach; x <= (int)cx + reach; x++) {
      float d = hypotf(x + 0.5f - cx, y + 0.5f - cy) / r;
      Cv_Blend(c, x, y, col, a * expf(-d * d));
    }
}

// ---- Text ------------------------------------------------------------------------------------
static FT_Library g_ft;
static FT_Face g_face;
static int g_font_state;  // 0 untried, 1 ready, -1 none

static int Cv_OpenFont(void) {
  if (g_font_state) return g_font_state > 0;
  // Set before trying, so a failure on any path is remembered and later text calls do not repeat
  // the font search.
  g_font_state = -1;
  FcConfig *cfg = FcInitLoadConfigAndFonts();
  if (!cfg) return 0;
  FcPattern *pat = FcNameParse((const FcChar8 *)"IPAGothic:lang=ja");
  FcConfigSubstitute(cfg, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  // Fontconfig returns the nearest font it has, not necessarily the one named, hence the kana
  // check below.
  FcPattern *match = FcFontMatch(cfg, pat, &res);
  FcChar8 *file = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FT_Init_FreeType(&g_ft) == 0) {
    if (FT_New_Face(g_ft, (const char *)file, 0, &g_face) == 0 &&
        FT_Get_Char_Index(g_face, 0x3042) != 0)  // the font must have kana
      g_font_state = 1;
  }
  // file points into match, so this must come after the face is opened.
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pat);
  FcConfigDestroy(cfg);
  return g_font_state > 0;
}

void Cv_TextDone(void) {
  if (g_font_state > 0) {
    FT_Done_Face(g_face);
    FT_Done_FreeType(g_ft);
  }
  // Back to untried, so a later Cv_Text opens the font again.
  g_font_state = 0;
}

// Next code point of UTF-8 text (0 at the end).
static uint32_t NextCode(const char **s) {
  const unsigned char *p = (const unsigned char *)*s;
  uint32_t c = *p;
  // n is the number of continuation bytes the lead byte announces. E3 81 82 gives n = 2, leaves 3
  // from the lead byte, and builds up to 0x3042.
  int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  if (n) c &= 0x3F >> n;
  if (!*p) return 0;
  p++;
  // A cut-off sequence ends at the first byte that is not a continuation, the terminator included,
  // so reading never passes the end.
  for (int i = 0; i < n && (*p & 0xC0) == 0x80; i++) c = c << 6 | (*p++ & 0x3F);
  *s = (const char *)p;
  return c;
}

static int Cv_Measure(const char *utf8) {
  int adv = 0;
  for (uint32_t cp; (cp = NextCode(&utf8)) != 0;)
    if (FT_Load_Char(g_face, cp, FT_LOAD_DEFAULT) == 0) adv += (int)(g_face->glyph->advance.x >> 6);
  return adv;
}

// y is the baseline, and a nonzero anchor centres the text on x. Returns the advance width in
// pixels, or -1 without a usable font.
int Cv_Text(Canvas *c, const char *utf8, float x, float y, int px, int anchor, Rgb col, float a) {
  if (!Cv_OpenFont()) return -1;
  FT_Set_Pixel_Sizes(g_face, 0, (FT_UInt)px);
  int width = Cv_Measure(utf8);
  int pen = (int)lrintf(anchor ? x - width / 2.0f : x);
  for (uint32_t cp; (cp = NextCode(&utf8)) != 0;) {
    // Cv_Measure skips such characters too, so the width and the pen stay in step.
    if (FT_Load_Char(g_face, cp, FT_LOAD_RENDER) != 0) continue;
    FT_GlyphSlot g = g_face->glyph;
    for (unsigned r = 0; r < g->bitmap.rows; r++)
      for (unsigned k = 0; k < g->bitmap.width; k++) {
        float cov = g->bitmap.buffer[r * g->bitmap.pitch + k] / 255.0f;
        if (cov > 0)
          Cv_Blend(c, pen + g->bitmap_left + (int)k, (int)y - g->bitmap_top + (int)r, col, a * cov);
      }
    pen += (int)(g->advance.x >> 6);
  }
  return width;
}

// ---- Output ----------------------------------------------------------------------------------
static inline uint8_t To8(float v) { return (uint8_t)lrintf(Clamp01(v) * 255); }

static int WriteRows(const char *path, int w, int h, int type, uint8_t *rows, int channels,
                     png_color *plte, int nplte) {
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back here, so this block cleans up after failed writes as
  // well as failed setup. The rows remain the caller's to free.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    fclose(f);
    return 0;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (plte) png_set_PLTE(png, info, plte, nplte);
  png_write_info(png, info);
  for (int y = 0; y < h; y++) png_write_row(png, rows + (size_t)y * w * channels);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only now, so a failed close counts as a failed write.
  return fclose(f) == 0;
}

int Cv_WritePng(const Canvas *c, const char *path, int with_alpha) {
  int ch = with_alpha ? 4 : 3;
  uint8_t *rows = (uint8_t *)malloc((size_t)c->w * c->h * ch);
  if (!rows) return 0;
  // Without alpha the fourth component is dropped, not blended against a background.
  for (size_t i = 0; i < (size_t)c->w * c->h; i++)
    for (int k = 0; k < ch; k++) rows[i * ch + k] = To8(c->px[i * 4 + k]);
  int ok = WriteRows(path, c->w, c->h, with_alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, rows,
                     ch, nullptr, 0);
  free(rows);
  return ok;
}

int Cv_WritePalettePng(const Canvas *c, const char *path) {
  png_color plte[256];
  int n = 0;
  size_t count = (size_t)c->w * c->h;
  uint8_t *rows = (uint8_t *)malloc(count);
  if (!rows) return 0;
  for (size_t i = 0; i < count; i++) {
    // Colours are compared after rounding to 8 bits, and alpha is ignored.
    png_color col = {To8(c->px[i * 4]), To8(c->px[i * 4 + 1]), To8(c->px[i * 4 + 2])};
    int k = 0;
    while (k < n && (plte[k].red != col.red || plte[k].green != col.green || plte[k].blue != col.blue))
      k++;
    if (k == n) {
      // A 257th colour gives up before the file is opened, so nothing at the path changes.
      if (n == 256) {
        free(rows);
        return 0;
      }
      plte[n++] = col;
    }
    rows[i] = (uint8_t)k;
  }
  int ok = WriteRows(path, c->w, c->h, PNG_COLOR_TYPE_PALETTE, rows, 1, plte, n);
  free(rows);
  return ok;
}

static uint32_t g_rand = 12345;
// Zero would make the generator return zero for ever, so it becomes 1.
void Cv_Seed(uint32_t s) { g_rand = s ? s : 1; }
uint32_t Cv_Rand(void) {
  g_rand ^= g_rand << 13;
  g_rand ^= g_rand >> 17;
  g_rand ^= g_rand << 5;
  return g_rand;
}
// The top 24 bits fit a float exactly, so the result stays below 1.
float Cv_RandF(void) { return (Cv_Rand() >> 8) / 16777216.0f; }
