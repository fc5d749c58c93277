// Image pass: the content of "tovan.dat". Scripts of the desktop archives 0 and 1 are unpacked
// and stored; pictures are decoded, halved, reduced to RGB565 with a fixed 4 x 4 ordered dither
// and stored as image records; the name data entry ends the archive.
#pragma once
#include <cstdint>

#include "converter/source/pack.h"
#include "platform/dialog.h"

enum {
  IMG_DITHER_OFFSETS = 4,  // offsets -3, -1, 1, 3
};

// Colour-reduction table: for dither offset number k (of -3, -1, 1, 3) and an 8-bit value v,
// the red, green and blue parts of the RGB565 word, so a pixel is three lookups OR-ed.
struct ImgDitherTable {
  uint16_t red[IMG_DITHER_OFFSETS][256];
  uint16_t green[IMG_DITHER_OFFSETS][256];
  uint16_t blue[IMG_DITHER_OFFSETS][256];
};
extern ImgDitherTable g_img_dither;  // built by Img_BuildDitherTable, kept until the next run
// Offset number of the dither offset at column x mod 4 and row y mod 4 of the halved picture.
extern const uint8_t IMG_DITHER_PATTERN[4][4];

void Img_BuildDitherTable(void);

// The three steps of one picture. A SourceImage goes through these states:
//   decoded   pixels: width x height x 3 bytes (blue, green, red), alpha: width x height;
//   halved    pixels: half_width x half_height x 3, alpha: half_width x half_height;
//   reduced   pixels: half_width x half_height RGB565 words (host order), alpha as halved.
// Each returns 1, or 0 when an allocation failed (the planes then stay in their last state).
// Creates the alpha plane from a colour key: keyed pixels become black with alpha 0, all
// others get alpha 255. Fails also when the picture already has an alpha plane.
int Img_ColorKey(SourceImage *image, uint8_t blue, uint8_t green, uint8_t red);
int Img_Halve(SourceImage *image);
int Img_ToRgb565(SourceImage *image);
// A reduced picture as an image record (malloc; the caller frees) of *out_len bytes, or null
// when there is no memory for it.
uint8_t *Img_BuildRecord(const SourceImage *image, uint32_t *out_len);
// Frees both planes and clears them.
void Img_FreePlanes(SourceImage *image);

// The pass: archives 0 and 1 of g_conv.install_folder into the output archive being written,
// then "NAMEDATA.DMK". 1 on success, 0 after a reported failure.
int Conv_ImagePass(DlgHandle window);
