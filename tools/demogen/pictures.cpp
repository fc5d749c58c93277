// The demo's pictures, drawn at the desktop edition's 640 x 480 scale (the converter halves
// them): backgrounds, sprites with alpha, the title buttons, the rule image, the window images
// and the colour-tone tables.
#include "tools/demogen/demogen.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/demogen/canvas.h"

static const Rgb WHITE = {1, 1, 1};

// A silhouette whose top edge is base - amp * (a sum of waves); filled to the bottom, with an
// anti-aliased top edge.
static void Ridge(Canvas *c, float base, float amp, float f1, float f2, float phase, Rgb col) {
  for (int x = 0; x < c->w; x++) {
    float t = x / (float)c->w;
    float top = base - amp * (0.6f * sinf(6.2832f * f1 * t + phase) +
                              0.4f * sinf(6.2832f * f2 * t + 2.1f * phase));
    for (int y = (int)top; y < c->h; y++) {
      float cov = y + 1 - top;
      Cv_Blend(c, x, y, col, cov > 1 ? 1 : cov);
    }
  }
}

static void Stars(Canvas *c, int count, float ymax, float bright) {
  for (int i = 0; i < count; i++) {
    float x = Cv_RandF() * c->w, y = Cv_RandF() * ymax;
    float s = Cv_RandF();
    Rgb col = Cv_Mix(Rgb{0.8f, 0.85f, 1}, Rgb{1, 0.95f, 0.8f}, Cv_RandF());
    if (s > 0.93f) {
      Cv_Glow(c, x, y, 4, col, 0.5f * bright);
      Cv_FillCircle(c, x, y, 1.6f, WHITE, bright);
    } else {
      Cv_FillCircle(c, x, y, 0.6f + s, col, (0.35f + 0.5f * s) * bright);
    }
  }
}

// Text with a soft halo, for titles drawn into pictures.
static void HaloText(Canvas *c, const char *s, float x, float y, int px, Rgb col, Rgb halo) {
  for (int dy = -3; dy <= 3; dy++)
    for (int dx = -3; dx <= 3; dx++)
      if (dx * dx + dy * dy <= 9) Cv_Text(c, s, x + dx, y + dy, px, 1, halo, 0.10f);
  Cv_Text(c, s, x, y, px, 1, col, 1);
}

static int Save(Canvas *c, const char *dir, const char *name, int alpha) {
  char path[1024];
  snprintf(path, sizeof path, "%s/%s.png", dir, name);
  int ok = Cv_WritePng(c, path, alpha);
  if (!ok) fprintf(stderr, "tovan-demogen: cannot write %s\n", path);
  Cv_Free(c);
  return ok;
}

// A four-pointed sparkle.
static void Sparkle(Canvas *c, float cx, float cy, float r, Rgb col, float a) {
  float xy[16];
  for (int i = 0; i < 8; i++) {
    float ang = i * 0.7854f, rr = (i & 1) ? r * 0.22f : r;
    xy[2 * i] = cx + rr * sinf(ang);
    xy[2 * i + 1] = cy - rr * cosf(ang);
  }
  Cv_FillPolygon(c, xy, 8, col, a);
}

static int TitleBackground(const char *dir) {
  Canvas c;
  if (!Cv_Init(&c, 640, 480)) return 0;
  float pos[] = {0, 0.55f, 1};
  Rgb cols[] = {Cv_Rgb8(8, 12, 42), Cv_Rgb8(40, 36, 96), Cv_Rgb8(110, 70, 120)};
  Cv_VGradient(&c, pos, cols, 3);
  Cv_Seed(7);
  Stars(&c, 260, 380, 1);
  // The moon: a disc with a darker disc taken out of it.
  Cv_Glow(&c, 584, 52, 32, Cv_Rgb8(255, 240, 200), 0.35f);
  Cv_FillCircle(&c, 584, 52, 24, Cv_Rgb8(255, 246, 214), 1);
  Cv_FillCircle(&c, 595, 45, 22, Cv_Rgb8(12, 16, 46), 1);
  Ridge(&c, 400, 26, 1.3f, 3.1f, 0.4f, Cv_Rgb8(34, 28, 70));
  Ridge(&c, 440, 18, 0.8f, 2.3f, 1.9f, Cv_Rgb8(16, 14, 40));
  // The small light over the hill.
  Cv_Glow(&c, 150, 370, 22, Cv_Rgb8(255, 240, 160), 0.7f);
  Cv_FillCircle(&c, 150, 370, 4, WHITE, 1);
  HaloText(&c, "ちいさなひかりの", 320, 118, 54, Cv_Rgb8(255, 250, 235), Cv_Rgb8(255, 220, 140));
  HaloText(&c, "みちしるべ", 320, 196, 64, Cv_Rgb8(255, 250, 235), Cv_Rgb8(255, 220, 140));
  Cv_Text(&c, "— tovan demo —", 320, 236, 20, 1, Cv_Rgb8(200, 200, 230), 0.8f);
  // The button labels, dim; a highlight sprite lies over the chosen one.
  const char *labels[3] = {"はじめる", "つづきから", "おわる"};
  for (int i = 0; i < 3; i++) {
    Cv_FillRoundBox(&c, 230, 284 + 50 * i, 410, 316 + 50 * i, 16, Cv_Rgb8(20, 20, 50), 0.45f);
    Cv_Text(&c, labels[i], 320, 310 + 50 * i, 26, 1, Cv_Rgb8(190, 190, 215), 1);
  }
  return Save(&c, dir, "TITLEBG", 0);
}

// Title buttons, highlighted: a glowing pill with the label in full white.
static int TitleButtons(const char *dir) {
  const char *labels[3] = {"はじめる", "つづきから", "おわる"};
  for (int i = 0; i < 3; i++) {
    Canvas c;
    if (!Cv_Init(&c, 200, 40)) return 0;
    Cv_FillRoundBox(&c, 2, 2, 197, 37, 17, Cv_Rgb8(255, 214, 120), 0.55f);
    Cv_FillRoundBox(&c, 8, 6, 191, 33, 14, Cv_Rgb8(60, 40, 90), 0.85f);
    Cv_Text(&c, labels[i], 100, 30, 26, 1, WHITE, 1);
    char name[16];
    snprintf(name, sizeof name, "BTN%d", i);
    if (!Save(&c, dir, name, 1)) return 0;
  }
  return 1;
}

static void Tree(Canvas *c, float x, float base, float h, Rgb col) {
  Cv_FillRoundBox(c, x - 8, base - h * 0.55f, x + 8, base + 4, 4, col, 1);
  Cv_FillCircle(c, x, base - h * 0.7f, h * 0.28f, col, 1);
  Cv_FillCircle(c, x - h * 0.2f, base - h * 0.55f, h * 0.22f, col, 1);
  Cv_FillCircle(c, x + h * 0.22f, base - h * 0.58f, h * 0.24f, col, 1);
}

// The hill at dusk, or the same hill at night (night = 1).
static int Hill(const char *dir, int night) {
  Canvas c;
  if (!Cv_Init(&c, 640, 480)) return 0;
  float pos[] = {0, 0.35f, 0.62f, 1};
  Rgb dusk[] = {Cv_Rgb8(70, 66, 150), Cv_Rgb8(210, 120, 130), Cv_Rgb8(255, 190, 110),
                Cv_Rgb8(255, 220, 150)};
  Rgb dark[] = {Cv_Rgb8(8, 10, 38), Cv_Rgb8(24, 28, 74), Cv_Rgb8(52, 50, 104),
                Cv_Rgb8(70, 64, 116)};
  Cv_VGradient(&c, pos, night ? dark : dusk, 4);
  Cv_Seed(21);
  if (night) {
    Stars(&c, 180, 300, 1);
    Cv_Glow(&c, 380, 120, 40, Cv_Rgb8(230, 235, 255), 0.3f);
    Cv_FillCircle(&c, 380, 120, 22, Cv_Rgb8(240, 244, 255), 1);
  } else {
    Cv_Glow(&c, 380, 300, 90, Cv_Rgb8(255, 230, 150), 0.6f);
    Cv_FillCircle(&c, 380, 300, 34, Cv_Rgb8(255, 244, 200), 1);
  }
  // Thin clouds.
  for (int i = 0; i < 7; i++) {
    float y = 90 + 40 * i + Cv_RandF() * 20, x = Cv_RandF() * 640;
    Cv_FillRoundBox(&c, x - 120, y, x + 120, y + 7, 3,
                    night ? Cv_Rgb8(80, 90, 140) : Cv_Rgb8(255, 200, 190), 0.3f);
  }
  Ridge(&c, 330, 20, 1.1f, 2.7f, 0.3f, night ? Cv_Rgb8(40, 40, 80) : Cv_Rgb8(150, 90, 130));
  Ridge(&c, 370, 24, 0.7f, 1.9f, 2.2f, night ? Cv_Rgb8(28, 30, 60) : Cv_Rgb8(90, 70, 110));
  Ridge(&c, 420, 30, 0.5f, 1.3f, 4.0f, night ? Cv_Rgb8(18, 28, 34) : Cv_Rgb8(60, 80, 70));
  Tree(&c, 540, 410, 190, night ? Cv_Rgb8(10, 12, 20) : Cv_Rgb8(40, 44, 50));
  // Grass blades in the foreground.
  Cv_Seed(22);
  for (int i = 0; i < 240; i++) {
    float x = Cv_RandF() * 640, h = 8 + Cv_RandF() * 18, y = 470 - Cv_RandF() * 40;
    float xy[6] = {x - 2, y, x + 2, y, x + 3 * (Cv_RandF() - 0.5f), y - h};
    Cv_FillPolygon(&c, xy, 3, night ? Cv_Rgb8(14, 22, 26) : Cv_Rgb8(40, 62, 50), 0.9f);
  }
  return Save(&c, dir, night ? "HILLYORU" : "HILL", 0);
}

static int Forest(const char *dir) {
  Canvas c;
  if (!Cv_Init(&c, 640, 480)) return 0;
  float pos[] = {0, 0.5f, 1};
  Rgb cols[] = {Cv_Rgb8(10, 24, 36), Cv_Rgb8(20, 50, 56), Cv_Rgb8(24, 40, 34)};
  Cv_VGradient(&c, pos, cols, 3);
  Cv_Seed(33);
  // Far trunks pale, near trunks dark; the path runs into the middle.
  for (int layer = 0; layer < 3; layer++) {
    Rgb col = Cv_Mix(Cv_Rgb8(60, 90, 90), Cv_Rgb8(8, 14, 16), layer / 2.0f);
    for (int i = 0; i < 9 - 2 * layer; i++) {
      float x = Cv_RandF() * 640, w = 10 + 12 * layer + Cv_RandF() * 10;
      if (x > 250 && x < 390) x += (x < 320 ? -150 : 150);
      Cv_FillRoundBox(&c, x - w / 2, -10, x + w / 2, 360 + 40 * layer, 5, col, 1);
      Cv_FillCircle(&c, x, 20 + Cv_RandF() * 40, 60 + 20 * layer, col, 0.9f);
    }
  }
  float path[8] = {300, 300, 340, 300, 520, 480, 120, 480};
  Cv_FillPolygon(&c, path, 4, Cv_Rgb8(70, 80, 60), 1);
  float near[8] = {310, 300, 330, 300, 420, 480, 220, 480};
  Cv_FillPolygon(&c, near, 4, Cv_Rgb8(90, 100, 74), 0.6f);
  for (int i = 0; i < 40; i++) {
    float x = Cv_RandF() * 640, y = 120 + Cv_RandF() * 300;
    Cv_Glow(&c, x, y, 5 + Cv_RandF() * 4, Cv_Rgb8(200, 255, 140), 0.45f);
    Cv_FillCircle(&c, x, y, 1.5f, Cv_Rgb8(240, 255, 200), 1);
  }
  return Save(&c, dir, "FOREST", 0);
}

static int River(const char *dir) {
  Canvas c;
  if (!Cv_Init(&c, 640, 480)) return 0;
  float pos[] = {0, 0.5f, 1};
  Rgb cols[] = {Cv_Rgb8(6, 10, 34), Cv_Rgb8(30, 44, 90), Cv_Rgb8(20, 30, 60)};
  Cv_VGradient(&c, pos, cols, 3);
  Cv_Seed(45);
  Stars(&c, 160, 220, 0.9f);
  Cv_Glow(&c, 160, 90, 50, Cv_Rgb8(220, 230, 255), 0.35f);
  Cv_FillCircle(&c, 160, 90, 28, Cv_Rgb8(240, 244, 255), 1);
  Ridge(&c, 250, 14, 1.2f, 3.3f, 0.8f, Cv_Rgb8(14, 20, 40));
  // The river, with the moon's path of light on it.
  for (int y = 260; y < 480; y++) {
    float t = (y - 260) / 220.0f;
    Rgb water = Cv_Mix(Cv_Rgb8(36, 56, 110), Cv_Rgb8(16, 26, 60), t);
    for (int x = 0; x < 640; x++) Cv_Set(&c, x, y, water, 1);
  }
  for (int i = 0; i < 90; i++) {
    float y = 262 + Cv_RandF() * 210, w = 10 + Cv_RandF() * 40 * (1 + (y - 260) / 100);
    float x = 160 + (Cv_RandF() - 0.5f) * (40 + (y - 260) * 0.8f);
    Cv_FillRoundBox(&c, x - w / 2, y, x + w / 2, y + 2, 1, Cv_Rgb8(230, 236, 255),
                    0.25f + 0.4f * Cv_RandF());
  }
  // Stepping stones and reeds on the near bank.
  for (int i = 0; i < 5; i++)
    Cv_FillEllipse(&c, 300 + 70 * i, 420 - 30 * i, 30 - 3 * i, 9 - i, Cv_Rgb8(70, 74, 90), 1);
  for (int i = 0; i < 60; i++) {
    float x = Cv_RandF() * 640;
    if (x > 250 && x < 620) continue;
    float h = 40 + Cv_RandF() * 70, xy[6] = {x - 3, 480, x + 3, 480, x + 10 * (Cv_RandF() - 0.3f), 480 - h};
    Cv_FillPolygon(&c, xy, 3, Cv_Rgb8(8, 14, 22), 1);
  }
  return Save(&c, dir, "RIVER", 0);
}

static void House(Canvas *c, float x, float base, float w, float h, Rgb wall, Rgb lamp) {
  Cv_FillRoundBox(c, x, base - h, x + w, base, 2, wall, 1);
  float roof[6] = {x - 12, base - h + 2, x + w + 12, base - h + 2, x + w / 2, base - h - h * 0.6f};
  Cv_FillPolygon(c, roof, 3, wall, 1);
  for (int i = 0; i < 2; i++) {
    float wx = x + w * (0.22f + 0.42f * i), wy = base - h * 0.7f;
    Cv_Glow(c, wx + 9, wy + 9, 18, lamp, 0.35f);
    Cv_FillRoundBox(c, wx, wy, wx + 18, wy + 18, 2, lamp, 1);
  }
}

static int Village(const char *dir) {
  Canvas c;
  if (!Cv_Init(&c, 640, 480)) return 0;
  float pos[] = {0, 0.6f, 1};
  Rgb cols[] = {Cv_Rgb8(12, 14, 44), Cv_Rgb8(50, 44, 96), Cv_Rgb8(30, 26, 50)};
  Cv_VGradient(&c, pos, cols, 3);
  Cv_Seed(58);
  Stars(&c, 200, 260, 1);
  Ridge(&c, 330, 18, 0.9f, 2.5f, 1.2f, Cv_Rgb8(26, 26, 60));
  Rgb wall = Cv_Rgb8(22, 20, 36), lamp = Cv_Rgb8(255, 200, 110);
  House(&c, 40, 420, 120, 90, wall, lamp);
  House(&c, 220, 400, 90, 70, wall, lamp);
  House(&c, 370, 430, 140, 100, wall, lamp);
  House(&c, 540, 410, 80, 64, wall, lamp);
  for (int y = 420; y < 480; y++)
    for (int x = 0; x < 640; x++) Cv_Blend(&c, x, y, Cv_Rgb8(18, 16, 28), 1);
  // A lantern by the road.
  Cv_FillRoundBox(&c, 326, 330, 332, 440, 2, Cv_Rgb8(30, 24, 30), 1);
  Cv_Glow(&c, 329, 322, 26, lamp, 0.6f);
  Cv_FillRoundBox(&c, 318, 308, 340, 334, 5, Cv_Rgb8(255, 226, 160), 1);
  return Save(&c, dir, "VILLAGE", 0);
}

static int EyecatchBackground(const char *dir) {
  Canvas c;
  if (!Cv_Init(&c, 640, 480)) return 0;
  float pos[] = {0, 1};
  Rgb cols[] = {Cv_Rgb8(250, 244, 226), Cv_Rgb8(236, 222, 200)};
  Cv_VGradient(&c, pos, cols, 2);
  Cv_Glow(&c, 320, 200, 90, Cv_Rgb8(255, 210, 120), 0.5f);
  Sparkle(&c, 320, 200, 70, Cv_Rgb8(255, 190, 80), 1);
  Sparkle(&c, 320, 200, 40, WHITE, 1);
  Cv_Text(&c, "ちいさなひかりのみちしるべ", 320, 360, 34, 1, Cv_Rgb8(110, 80, 60), 1);
  return Save(&c, dir, "EYEBG", 0);
}

// The rule image: a swirl of greys; the dark parts change first.
static int Rule(const char *dir) {
  Canvas c;
  if (!Cv_Init(&c, 640, 480)) return 0;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      float dx = x - 320.0f, dy = y - 240.0f;
      float r = hypotf(dx, dy) / 400.0f, ang = atan2f(dy, dx) / 6.2832f + 0.5f;
      float v = fmodf(r * 0.7f + ang * 0.3f + 1.0f, 1.0f);
      float q = floorf(v * 63) / 63;  // 64 greys, so the picture fits a palette
      Cv_Set(&c, x, y, Rgb{q, q, q}, 1);
    }
  char path[1024];
  snprintf(path, sizeof path, "%s/RULE1.png", dir);
  int ok = Cv_WritePalettePng(&c, path);
  Cv_Free(&c);
  return ok;
}

// ---- Sprites ---------------------------------------------------------------------------------
// The girl, Natsu: smile 0 looks around, smile 1 smiles with closed eyes.
static int Natsu(const char *dir, int smile) {
  Canvas c;
  if (!Cv_Init(&c, 220, 420)) return 0;
  Rgb line = Cv_Rgb8(50, 30, 36), hair = Cv_Rgb8(92, 56, 44), skin = Cv_Rgb8(252, 226, 208);
  Rgb dress = Cv_Rgb8(118, 170, 228), dress2 = Cv_Rgb8(86, 130, 196);
  // Hair behind the head.
  Cv_FillRoundBox(&c, 40, 80, 180, 230, 50, line, 1);
  Cv_FillRoundBox(&c, 43, 83, 177, 227, 48, hair, 1);
  // Dress and arms.
  float body[8] = {72, 196, 148, 196, 196, 418, 24, 418};
  Cv_FillPolygon(&c, body, 4, line, 1);
  float body2[8] = {75, 199, 145, 199, 192, 416, 28, 416};
  Cv_FillPolygon(&c, body2, 4, dress, 1);
  float fold[8] = {104, 240, 116, 240, 128, 416, 92, 416};
  Cv_FillPolygon(&c, fold, 4, dress2, 0.6f);
  Cv_FillRoundBox(&c, 36, 210, 58, 340, 10, line, 1);
  Cv_FillRoundBox(&c, 39, 213, 55, 337, 8, skin, 1);
  Cv_FillRoundBox(&c, 162, 210, 184, 340, 10, line, 1);
  Cv_FillRoundBox(&c, 165, 213, 181, 337, 8, skin, 1);
  float collar[6] = {86, 196, 134, 196, 110, 232};
  Cv_FillPolygon(&c, collar, 3, WHITE, 1);
  Cv_FillRoundBox(&c, 98, 160, 122, 200, 8, skin, 1);
  // Face, bangs, ribbon.
  Cv_FillEllipse(&c, 110, 118, 58, 62, line, 1);
  Cv_FillEllipse(&c, 110, 118, 55, 59, skin, 1);
  Cv_FillEllipse(&c, 110, 62, 64, 34, line, 1);
  Cv_FillEllipse(&c, 110, 62, 61, 31, hair, 1);
  float bangs[12] = {50, 110, 60, 60, 110, 44, 162, 60, 170, 110, 110, 82};
  Cv_FillPolygon(&c, bangs, 6, hair, 1);
  // Strands over the forehead and a shine on the hair.
  for (int k = 0; k < 4; k++) {
    float x = 70 + 24.0f * k, strand[6] = {x - 12, 70, x + 12, 70, x + 2, (k & 1) ? 96.0f : 100.0f};
    Cv_FillPolygon(&c, strand, 3, hair, 1);
  }
  Cv_FillRoundBox(&c, 72, 44, 120, 50, 3, Cv_Rgb8(150, 100, 84), 0.8f);
  Cv_FillCircle(&c, 158, 56, 13, Cv_Rgb8(230, 80, 90), 1);
  Cv_FillCircle(&c, 174, 70, 10, Cv_Rgb8(230, 80, 90), 1);
  Cv_FillCircle(&c, 164, 64, 5, Cv_Rgb8(255, 200, 200), 1);
  // Eyes.
  for (int e = 0; e < 2; e++) {
    float ex = e ? 134 : 86, ey = 124;
    if (smile) {
      Cv_FillEllipse(&c, ex, ey, 11, 7, line, 1);
      Cv_FillEllipse(&c, ex, ey + 4, 12, 7, skin, 1);
    } else {
      Cv_FillEllipse(&c, ex, ey, 9, 13, line, 1);
      Cv_FillEllipse(&c, ex, ey + 2, 6, 9, Cv_Rgb8(90, 60, 120), 1);
      Cv_FillCircle(&c, ex + 3, ey - 5, 3, WHITE, 1);
    }
    Cv_Glow(&c, ex + (e ? 8 : -8), 146, 9, Cv_Rgb8(255, 150, 160), 0.45f);
  }
  if (smile) {
    Cv_FillEllipse(&c, 110, 152, 12, 8, Cv_Rgb8(170, 60, 70), 1);
    Cv_FillEllipse(&c, 110, 148, 14, 6, skin, 1);
  } else {
    Cv_FillEllipse(&c, 110, 154, 5, 3, Cv_Rgb8(170, 60, 70), 1);
  }
  return Save(&c, dir, smile ? "NATSU2" : "NATSU1", 1);
}

// The light that guides her: a warm glow with a sparkle inside.
static int Hikari(const char *dir) {
  Canvas c;
  if (!Cv_Init(&c, 120, 120)) return 0;
  Cv_Glow(&c, 60, 60, 26, Cv_Rgb8(255, 236, 150), 0.9f);
  Cv_Glow(&c, 60, 60, 12, Cv_Rgb8(255, 252, 220), 1);
  Sparkle(&c, 60, 60, 30, WHITE, 0.9f);
  return Save(&c, dir, "HIKARI", 1);
}

// Fireflies: two sizes side by side, 32 x 32 each, shown through a source rectangle.
static int Fireflies(const char *dir) {
  Canvas c;
  if (!Cv_Init(&c, 64, 32)) return 0;
  Cv_Glow(&c, 16, 16, 7, Cv_Rgb8(210, 255, 140), 0.9f);
  Cv_FillCircle(&c, 16, 16, 2.5f, Cv_Rgb8(250, 255, 220), 1);
  Cv_Glow(&c, 48, 16, 4, Cv_Rgb8(210, 255, 140), 0.9f);
  Cv_FillCircle(&c, 48, 16, 1.5f, Cv_Rgb8(250, 255, 220), 1);
  return Save(&c, dir, "FIREFLY", 1);
}

// The star the title shows once an ending has been reached.
static int StarMark(const char *dir) {
  Canvas c;
  if (!Cv_Init(&c, 64, 64)) return 0;
  Cv_Glow(&c, 32, 32, 12, Cv_Rgb8(255, 220, 120), 0.8f);
  float xy[20];
  for (int i = 0; i < 10; i++) {
    float ang = i * 0.6283f, r = (i & 1) ? 11 : 26;
    xy[2 * i] = 32 + r * sinf(ang);
    xy[2 * i + 1] = 33 - r * cosf(ang);
  }
  Cv_FillPolygon(&c, xy, 10, Cv_Rgb8(255, 232, 120), 1);
  return Save(&c, dir, "STARMARK", 1);
}

// ---- Window images (sizes at 640 x 480 scale, twice what the player shows) -------------------
// The message window's frame, with its top-left corner at (0, 0) of the canvas.
static void DrawFrame(Canvas *c) {
  Cv_FillRoundBox(c, 0, 0, 623, 143, 14, Cv_Rgb8(210, 220, 255), 0.9f);
  Cv_FillRoundBox(c, 4, 4, 619, 139, 11, Cv_Rgb8(18, 22, 58), 0.86f);
  for (int y = 6; y < 60; y++)
    for (int x = 8; x < 616; x++) Cv_Blend(c, x, y, Cv_Rgb8(60, 70, 140), 0.10f * (60 - y) / 54);
}

static int Frame1(const char *dir) {
  Canvas c;
  if (!Cv_Init(&c, 624, 144)) return 0;
  DrawFrame(&c);
  return Save(&c, dir, "FRAME1", 1);
}

// Name plates: plate k (k = name length in full-width characters) is a tab just wide enough.
// A plate replaces the window's pixels under it, so each strip carries the frame's own top-left
// corner behind its tab, as the window's art would: no notch of the scene shows beside the tab.
static int Frame9(const char *dir) {
  Canvas frame, c;
  if (!Cv_Init(&frame, 624, 144)) return 0;
  if (!Cv_Init(&c, 328, 320)) {
    Cv_Free(&frame);
    return 0;
  }
  DrawFrame(&frame);
  for (int k = 0; k < 8; k++) {
    for (int y = 0; y < 40; y++)
      memcpy(c.px + ((size_t)(40 * k + y) * c.w) * 4, frame.px + (size_t)y * frame.w * 4,
             sizeof(float) * 4 * c.w);
    if (k == 0) continue;  // no name, no tab
    float y0 = 40.0f * k, w = 24 + 24 * k + 24;
    Cv_FillRoundBox(&c, 0, y0, w, y0 + 39, 12, Cv_Rgb8(255, 236, 200), 0.95f);
    Cv_FillRoundBox(&c, 3, y0 + 3, w - 3, y0 + 36, 10, Cv_Rgb8(176, 96, 110), 0.95f);
  }
  Cv_Free(&frame);
  return Save(&c, dir, "FRAME9", 1);
}

// The wait-for-tap icon: a small downward triangle that bobs over eight frames.
static int FParts0(const char *dir) {
  Canvas c;
  if (!Cv_Init(&c, 192, 24)) return 0;
  for (int f = 0; f < 8; f++) {
    float x = 24.0f * f + 12, dy = 3.5f * sinf(f * 0.785f);
    float tri[6] = {x - 8, 6 + dy, x + 8, 6 + dy, x, 18 + dy};
    Cv_FillPolygon(&c, tri, 3, Cv_Rgb8(255, 230, 150), 1);
  }
  return Save(&c, dir, "FPARTS0", 1);
}

// Extra glyphs: white shapes on the key green; only the coverage counts. Hard edges, since
// the converter keys out exact green only (halving softens them).
static int FontEx(const char *dir) {
  Canvas c;
  if (!Cv_Init(&c, 192, 24)) return 0;
  Rgb key = {0, 1, 0};
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 192; x++) Cv_Set(&c, x, y, key, 1);
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 192; x++) {
      int cell = x / 24;
      float u = (x % 24) + 0.5f - 12, v = y + 0.5f - 12;
      int ink = 0;
      switch (cell) {
        case 0: {  // heart
          float hx = u / 9, hy = -(v + 1) / 9;
          float t = hx * hx + hy * hy - 1;
          ink = t * t * t - hx * hx * hy * hy * hy < 0;
          break;
        }
        case 1: {  // star
          float ang = atan2f(u, -v), r = hypotf(u, v);
          float k = fmodf(ang + 6.2832f + 0.314f, 1.2566f) - 0.628f;
          ink = r < 10 * (0.45f + 0.55f * (1 - fabsf(k) / 0.628f));
          break;
        }
        case 2:  // note
          ink = (hypotf(u + 3, v - 6) < 4) || (u > 0 && u < 2.5f && v > -9 && v < 6) ||
                (u > 0 && u < 7 && v > -9 && v < -6);
          break;
        case 3:  // drop
          ink = hypotf(u, v - 3) < 6 || (fabsf(u) < (v + 9) * 0.5f && v < 3 && v > -9);
          break;
        default:  // sparkle
          ink = (fabsf(u) * fabsf(v) < 6 && fabsf(u) + fabsf(v) < 11);
          break;
      }
      if (ink) Cv_Set(&c, x, y, WHITE, 1);
    }
  char path[1024];
  snprintf(path, sizeof path, "%s/FONTEX.png", dir);
  int ok = Cv_WritePalettePng(&c, path);
  Cv_Free(&c);
  return ok;
}

// The choice frame: a cream panel for four rows of dark text.
static int Frame8(const char *dir) {
  Canvas c;
  if (!Cv_Init(&c, 512, 208)) return 0;
  Cv_FillRoundBox(&c, 0, 0, 511, 207, 18, Cv_Rgb8(120, 90, 80), 0.9f);
  Cv_FillRoundBox(&c, 4, 4, 507, 203, 15, Cv_Rgb8(250, 244, 228), 0.94f);
  Cv_FillRoundBox(&c, 20, 14, 492, 22, 4, Cv_Rgb8(230, 190, 120), 0.8f);
  return Save(&c, dir, "FRAME8", 1);
}

// Colour-tone tables: 256 colours by brightness (the player's luminance index).
static int ToneTable(const char *dir, const char *name, Rgb dark, Rgb light) {
  uint8_t t[768];
  for (int i = 0; i < 256; i++) {
    Rgb col = Cv_Mix(dark, light, i / 255.0f);
    t[3 * i] = (uint8_t)lrintf(col.r * 255);
    t[3 * i + 1] = (uint8_t)lrintf(col.g * 255);
    t[3 * i + 2] = (uint8_t)lrintf(col.b * 255);
  }
  char path[1024];
  snprintf(path, sizeof path, "%s/%s.WBI", dir, name);
  FILE *f = fopen(path, "wb");
  int ok = f && fwrite(t, 1, sizeof t, f) == sizeof t;
  if (f && fclose(f) != 0) ok = 0;
  if (!ok) fprintf(stderr, "tovan-demogen: cannot write %s\n", path);
  return ok;
}

int Demo_Pictures(const char *main_dir, const char *sprite_dir) {
  int ok = TitleBackground(main_dir) && Hill(main_dir, 0) && Hill(main_dir, 1) && Forest(main_dir) && River(main_dir) &&
           Village(main_dir) && EyecatchBackground(main_dir) && Rule(main_dir) &&
           Frame1(main_dir) && Frame9(main_dir) && FParts0(main_dir) && FontEx(main_dir) &&
           Frame8(main_dir) && ToneTable(main_dir, "SEPIA", Cv_Rgb8(40, 24, 10), Cv_Rgb8(255, 240, 210)) &&
           ToneTable(main_dir, "YORUIRO", Cv_Rgb8(4, 6, 26), Cv_Rgb8(120, 140, 220)) &&
           TitleButtons(sprite_dir) && Natsu(sprite_dir, 0) && Natsu(sprite_dir, 1) &&
           Hikari(sprite_dir) && Fireflies(sprite_dir) && StarMark(sprite_dir);
  Cv_TextDone();
  return ok;
}

// ---- The opening movie ---------------------------------------------------------------------
// Frames of 320 x 240: the light flies over the night hill leaving a trail, then the title
// fades in. A fixed sky (same seed every frame) so only the light and the title move.
int Demo_MovieFrames(const char *dir, int frames) {
  for (int f = 0; f < frames; f++) {
    Canvas c;
    if (!Cv_Init(&c, 320, 240)) return 0;
    float pos[] = {0, 0.6f, 1};
    Rgb cols[] = {Cv_Rgb8(6, 8, 34), Cv_Rgb8(36, 32, 86), Cv_Rgb8(96, 62, 110)};
    Cv_VGradient(&c, pos, cols, 3);
    Cv_Seed(91);
    Stars(&c, 120, 190, 1);
    Ridge(&c, 200, 14, 1.3f, 3.1f, 0.4f, Cv_Rgb8(30, 26, 64));
    Ridge(&c, 222, 9, 0.8f, 2.3f, 1.9f, Cv_Rgb8(14, 12, 36));
    // The light's path: a rising curve; the trail is its last positions, fading.
    for (int k = 12; k >= 0; k--) {
      float t = (f - k * 0.7f) / (frames * 0.62f);
      if (t < 0) continue;
      if (t > 1) t = 1;
      float x = -20 + 300 * t, y = 200 - 150 * t + 40 * sinf(3.14159f * t);
      float a = k == 0 ? 1 : 0.5f * (1 - k / 13.0f);
      Cv_Glow(&c, x, y, k == 0 ? 12 : 5, Cv_Rgb8(255, 236, 160), a);
      if (k == 0) Sparkle(&c, x, y, 10, WHITE, 1);
    }
    float title = (f - frames * 0.5f) / (frames * 0.4f);
    if (title > 0) {
      if (title > 1) title = 1;
      Cv_Text(&c, "ちいさなひかりの", 160, 112, 27, 1, Cv_Rgb8(255, 250, 235), title);
      Cv_Text(&c, "みちしるべ", 160, 150, 32, 1, Cv_Rgb8(255, 250, 235), title);
    }
    char path[1024];
    snprintf(path, sizeof path, "%s/F%03d.png", dir, f);
    int ok = Cv_WritePng(&c, path, 0);
    Cv_Free(&c);
    if (!ok) return 0;
  }
  Cv_TextDone();
  return 1;
}
