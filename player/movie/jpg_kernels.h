// Kernels of the movie frame decoder: the full inverse transform of one block and the colour
// conversion of one macroblock, in plain C (jpg.cpp) and with the processor's vector unit
// (jpg_sse2.cpp, jpg_neon.cpp). Every set gives exactly the bytes of the plain one; the
// decoder takes the fastest set the processor has when it first makes its state, and a switch
// (Jpg_SelectKernels) forces the plain set for tests.
#pragma once
#include <cstdint>

#include "player/movie/jpg.h"

// What a macroblock's colour conversion needs: the four dither tables of the plain kernels
// (T0..T3, each pointing at index 0) and whether they are the even-valued alternative set,
// which the vector kernels compute instead of looking up.
struct JpgColour {
  const uint8_t *t[4];
  int alt;
};

struct JpgKernelSet {
  int id;  // JPG_KERNELS_*
  // Order of the coefficients in the block handed to transform: natural position p (row
  // p / 8, column p % 8) is stored at index layout[p].
  const uint8_t *layout;
  // The full transform of one block: 64 dequantized coefficients (-2048..2047) in `layout`
  // order, of which only coefficient rows below `rows` (1..8) may be non-zero, into 64
  // samples row by row. The coefficients may be overwritten.
  void (*transform)(int16_t *coef, int rows, int8_t *out);
  // Colour conversion of one 16 x 16 macroblock (384 samples) into the pixels at corner +
  // x * xs + y * ys.
  void (*macroblock)(const int8_t *mb, uint8_t *corner, intptr_t xs, intptr_t ys,
                     const JpgColour *colour);
};

// Natural order (the identity) and its transpose (index 8 * column + row).
extern const uint8_t k_jpg_natural[64];
extern const uint8_t k_jpg_transposed[64];

// The plain kernels, for the vector sets to fall back on.
void Jpg_PlainTransform(int16_t *coef, int rows, int8_t *out);
void Jpg_PlainMacroblock(const int8_t *mb, uint8_t *corner, intptr_t xs, intptr_t ys,
                         const JpgColour *colour);

// The vector sets, or null where this build has none.
const JpgKernelSet *Jpg_Sse2Kernels(void);
const JpgKernelSet *Jpg_NeonKernels(void);
