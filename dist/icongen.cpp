// Draws the programs' icons for the desktop's hicolor theme: every icon is one table of shapes
// on a 64 x 64 grid, painted into PNGs at the theme's fixed sizes (anti-aliased by the demo
// generator's canvas) and written once more as the scalable SVG, so both always agree.
//   tovan-icongen OUTDIR   writes OUTDIR/<n>x<n>/apps/<icon>.png and OUTDIR/scalable/apps/<icon>.svg
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/demogen/canvas.h"

enum IconKind { ICON_BOX, ICON_CIRCLE, ICON_POLYGON, ICON_GLOW, ICON_END };

// One shape on the 64 grid. p: box x0, y0, x1, y1, corner radius; circle and glow cx, cy, r;
// polygon n points as x, y pairs.
struct IconShape {
  int kind;
  int n;
  float p[16];
  uint32_t rgb;  // 0xRRGGBB
  float alpha;
};

struct Icon {
  const char *name;
  const IconShape *shapes;
};

enum { ICON_GRID = 64 };

// The player: a handheld held level, its screen at dusk with a hill and the small light that
// guides the way home.
static const IconShape kPlayer[] = {
    {ICON_BOX, 0, {2, 12, 62, 54, 9}, 0x2B3A67, 1},
    {ICON_BOX, 0, {3.5f, 13.5f, 60.5f, 52.5f, 7.5f}, 0x34477A, 1},
    {ICON_BOX, 0, {13, 18, 51, 48, 1.5f}, 0xF2A65A, 1},
    {ICON_BOX, 0, {13, 31, 51, 48, 1.5f}, 0xC8708A, 1},
    {ICON_POLYGON, 7, {13, 48, 13, 40, 22, 36, 32, 37, 42, 40, 51, 38, 51, 48}, 0x3D5A3A, 1},
    {ICON_GLOW, 0, {37, 28, 6}, 0xFFF3A0, 0.9f},
    {ICON_CIRCLE, 0, {37, 28, 3.2f}, 0xFFFCE8, 1},
    {ICON_BOX, 0, {3, 31, 12, 35, 1}, 0xD9DCE8, 1},
    {ICON_BOX, 0, {5.5f, 28.5f, 9.5f, 37.5f, 1}, 0xD9DCE8, 1},
    {ICON_CIRCLE, 0, {57, 28, 2.4f}, 0xE85D75, 1},
    {ICON_CIRCLE, 0, {57, 37, 2.4f}, 0xE8C25D, 1},
    {ICON_END, 0, {}, 0, 0},
};

// The converter: a disc of the desktop edition, an arrow, and the handheld it feeds.
static const IconShape kConverter[] = {
    {ICON_CIRCLE, 0, {21, 23, 19}, 0x9AA3B5, 1},
    {ICON_CIRCLE, 0, {21, 23, 17.5f}, 0xDCE1EA, 1},
    {ICON_CIRCLE, 0, {21, 23, 11}, 0xC4CEDD, 1},
    {ICON_CIRCLE, 0, {21, 23, 5}, 0x9AA3B5, 1},
    {ICON_CIRCLE, 0, {21, 23, 2.5f}, 0x5A6378, 1},
    {ICON_POLYGON, 7, {38, 13, 48, 13, 48, 7, 60, 18, 48, 29, 48, 23, 38, 23}, 0x3F9E6E, 1},
    {ICON_BOX, 0, {24, 34, 62, 60, 6}, 0x2B3A67, 1},
    {ICON_BOX, 0, {32, 38, 54, 56, 1}, 0xF2A65A, 1},
    {ICON_POLYGON, 5, {32, 56, 32, 50, 42, 47, 54, 50, 54, 56}, 0x3D5A3A, 1},
    {ICON_GLOW, 0, {45, 44, 3.5f}, 0xFFF3A0, 0.9f},
    {ICON_CIRCLE, 0, {45, 44, 1.8f}, 0xFFFCE8, 1},
    {ICON_END, 0, {}, 0, 0},
};

static const Icon kIcons[] = {{"tovan-player", kPlayer}, {"tovan-converter", kConverter}};
static const int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

static Rgb IconColour(uint32_t rgb) {
  return Cv_Rgb8((int)(rgb >> 16), (int)(rgb >> 8 & 0xFF), (int)(rgb & 0xFF));
}

static void IconPaint(Canvas *c, const IconShape *s, float k) {
  Rgb col = IconColour(s->rgb);
  switch (s->kind) {
    case ICON_BOX:
      Cv_FillRoundBox(c, s->p[0] * k, s->p[1] * k, s->p[2] * k, s->p[3] * k, s->p[4] * k, col,
                      s->alpha);
      break;
    case ICON_CIRCLE:
      Cv_FillCircle(c, s->p[0] * k, s->p[1] * k, s->p[2] * k, col, s->alpha);
      break;
    case ICON_GLOW:
      Cv_Glow(c, s->p[0] * k, s->p[1] * k, s->p[2] * k, col, s->alpha);
      break;
    case ICON_POLYGON: {
      float xy[16];
      for (int i = 0; i < s->n * 2; i++) xy[i] = s->p[i] * k;
      Cv_FillPolygon(c, xy, s->n, col, s->alpha);
      break;
    }
  }
}

static int IconWritePng(const Icon *icon, int size, const char *path) {
  Canvas c;
  if (!Cv_Init(&c, size, size)) return 0;
  for (const IconShape *s = icon->shapes; s->kind != ICON_END; s++)
    IconPaint(&c, s, (float)size / ICON_GRID);
  int ok = Cv_WritePng(&c, path, 1);
  Cv_Free(&c);
  return ok;
}

// The glow is exp(-(d / r)^2), drawn out to 3 r like the canvas does, as gradient stops.
static void IconSvgGlow(FILE *f, const IconShape *s, int id) {
  fprintf(f, "  <radialGradient id=\"glow%d\" cx=\"%g\" cy=\"%g\" r=\"%g\" "
             "gradientUnits=\"userSpaceOnUse\">\n", id, s->p[0], s->p[1], s->p[2] * 3);
  for (int i = 0; i <= 6; i++) {
    float t = i / 6.0f, d = t * 3;
    fprintf(f, "    <stop offset=\"%g\" stop-color=\"#%06X\" stop-opacity=\"%.3f\"/>\n", t,
            (unsigned)s->rgb, s->alpha * expf(-d * d));
  }
  fprintf(f, "  </radialGradient>\n  <circle cx=\"%g\" cy=\"%g\" r=\"%g\" fill=\"url(#glow%d)\"/>\n",
          s->p[0], s->p[1], s->p[2] * 3, id);
}

static void IconSvgShape(FILE *f, const IconShape *s, int id) {
  char fill[64];
  snprintf(fill, sizeof fill, "fill=\"#%06X\"", (unsigned)s->rgb);
  if (s->alpha < 1) snprintf(fill + strlen(fill), sizeof fill - strlen(fill),
                             " fill-opacity=\"%g\"", s->alpha);
  switch (s->kind) {
    case ICON_BOX:
      fprintf(f, "  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" rx=\"%g\" %s/>\n", s->p[0],
              s->p[1], s->p[2] - s->p[0], s->p[3] - s->p[1], s->p[4], fill);
      break;
    case ICON_CIRCLE:
      fprintf(f, "  <circle cx=\"%g\" cy=\"%g\" r=\"%g\" %s/>\n", s->p[0], s->p[1], s->p[2], fill);
      break;
    case ICON_GLOW:
      IconSvgGlow(f, s, id);
      break;
    case ICON_POLYGON:
      fprintf(f, "  <polygon points=\"");
      for (int i = 0; i < s->n; i++) fprintf(f, "%s%g,%g", i ? " " : "", s->p[2 * i], s->p[2 * i + 1]);
      fprintf(f, "\" %s/>\n", fill);
      break;
  }
}

static int IconWriteSvg(const Icon *icon, const char *path) {
  FILE *f = fopen(path, "w");
  if (!f) return 0;
  fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
             "viewBox=\"0 0 %d %d\">\n", ICON_GRID, ICON_GRID, ICON_GRID, ICON_GRID);
  int id = 0;
  for (const IconShape *s = icon->shapes; s->kind != ICON_END; s++) IconSvgShape(f, s, id++);
  fprintf(f, "</svg>\n");
  int ok = !ferror(f);
  return fclose(f) == 0 && ok;
}

// Makes OUTDIR, OUTDIR/<sub> and OUTDIR/<sub>/apps and names the last in dir.
static int IconFolder(const char *out, const char *sub, char *dir, size_t cap) {
  const char *levels[] = {"%s", "%s/%s", "%s/%s/apps"};
  for (const char *level : levels) {
    int n = snprintf(dir, cap, level, out, sub);
    if (n < 0 || (size_t)n >= cap) return 0;
    if (mkdir(dir, 0777) != 0 && errno != EEXIST) return 0;
  }
  return 1;
}

// Writes every icon at every size; on failure names the file or folder in path.
static int IconWriteAll(const char *out, char *path, size_t cap) {
  char dir[4096], sub[32];
  for (const Icon &icon : kIcons) {
    for (int size : kSizes) {
      snprintf(sub, sizeof sub, "%dx%d", size, size);
      snprintf(path, cap, "%s/%s/apps", out, sub);
      if (!IconFolder(out, sub, dir, sizeof dir)) return 0;
      snprintf(path, cap, "%s/%s.png", dir, icon.name);
      if (!IconWritePng(&icon, size, path)) return 0;
    }
    snprintf(path, cap, "%s/scalable/apps", out);
    if (!IconFolder(out, "scalable", dir, sizeof dir)) return 0;
    snprintf(path, cap, "%s/%s.svg", dir, icon.name);
    if (!IconWriteSvg(&icon, path)) return 0;
  }
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 2 || !argv[1][0] || strcmp(argv[1], "--help") == 0) {
    fprintf(stderr, "usage: tovan-icongen OUTDIR\n");
    return 2;
  }
  char path[8192];
  if (IconWriteAll(argv[1], path, sizeof path)) return 0;
  fprintf(stderr, "tovan-icongen: cannot write %s\n", path);
  return 1;
}
