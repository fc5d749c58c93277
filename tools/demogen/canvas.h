// Painting for the demo generator: a floating-point RGBA canvas, soft-edged shapes measured by
// their signed distance (so every edge is anti-aliased), glows, Japanese text through FreeType,
// and PNG output (true colour with or without alpha, or a palette of at most 256 colours).
// Colours are 0..1 per component; alpha is straight (not premultiplied).
#pragma once
#include <cstdint>

struct Rgb {
  float r, g, b;
};

struct Canvas {
  int w, h;
  float *px;  // w * h * 4: r, g, b, a
};

int Cv_Init(Canvas *c, int w, int h);  // transparent black; 1 or 0
void Cv_Free(Canvas *c);
// Blends colour with opacity a (0..1) over pixel (x, y); outside the canvas nothing happens.
void Cv_Blend(Canvas *c, int x, int y, Rgb col, float a);
// Replaces pixel (x, y).
void Cv_Set(Canvas *c, int x, int y, Rgb col, float a);

// A vertical gradient over the whole canvas through n stops (pos 0..1 from the top).
void Cv_VGradient(Canvas *c, const float *pos, const Rgb *cols, int n);

// A shape: signed distance in pixels from (x, y) to its edge, negative inside.
typedef float (*CvShapeFn)(float x, float y, const float *p);
// Fills the shape within the box (x0, y0)..(x1, y1); soft widens the edge (1 = one pixel).
void Cv_Fill(Canvas *c, CvShapeFn fn, const float *p, int x0, int y0, int x1, int y1, Rgb col,
             float a, float soft);
float Cv_Circle(float x, float y, const float *p);   // p: cx, cy, r
float Cv_Ellipse(float x, float y, const float *p);  // p: cx, cy, rx, ry
float Cv_RoundBox(float x, float y, const float *p); // p: x0, y0, x1, y1, radius
void Cv_FillCircle(Canvas *c, float cx, float cy, float r, Rgb col, float a);
void Cv_FillEllipse(Canvas *c, float cx, float cy, float rx, float ry, Rgb col, float a);
void Cv_FillRoundBox(Canvas *c, float x0, float y0, float x1, float y1, float radius, Rgb col,
                     float a);
// A polygon of n points (xy pairs), filled with 4 x 4 samples per pixel.
void Cv_FillPolygon(Canvas *c, const float *xy, int n, Rgb col, float a);
// A soft light: opacity a * exp(-(d / r)^2) around (cx, cy).
void Cv_Glow(Canvas *c, float cx, float cy, float r, Rgb col, float a);

// Text (UTF-8) of px pixels height with its baseline at y; anchor 0 = x is the left edge,
// 1 = x is the centre. Returns the advance width, or -1 when no Japanese font was found.
int Cv_Text(Canvas *c, const char *utf8, float x, float y, int px, int anchor, Rgb col, float a);
void Cv_TextDone(void);

// Writes the canvas as PNG: with_alpha 1 = RGBA, 0 = RGB. Returns 1 or 0.
int Cv_WritePng(const Canvas *c, const char *path, int with_alpha);
// Writes a palette PNG; fails (0) when the canvas holds more than 256 colours.
int Cv_WritePalettePng(const Canvas *c, const char *path);

// A deterministic pseudo-random sequence, so every build draws the same pictures.
uint32_t Cv_Rand(void);
float Cv_RandF(void);  // 0..1
void Cv_Seed(uint32_t s);

inline Rgb Cv_Rgb8(int r, int g, int b) { return Rgb{r / 255.0f, g / 255.0f, b / 255.0f}; }
Rgb Cv_Mix(Rgb a, Rgb b, float t);
