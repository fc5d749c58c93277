// Movie frame decoder: one frame, a baseline sequential JPEG picture (Huffman coding, 8-bit
// samples, three components sampled 4:2:0, at most 320 x 240, no restart intervals), decoded
// into a buffer of half-scale signed samples, then turned into dithered RGB565 pixels written
// straight into the frame buffer through a FrameTarget.
//
// Quantization and Huffman tables are kept the first time a frame defines them and never
// replaced until the next Jpg_Reset, so every frame of one movie decodes with the tables of the
// first frame that carried them (later frames may leave them out).
#pragma once
#include <cstddef>
#include <cstdint>

// Where a movie picture goes: movie pixel (x, y) is the RGB565 value at
// origin + x * x_step + y * y_step. An in-memory record (it holds a host pointer).
struct FrameTarget {
  intptr_t x_step;  // bytes from one pixel to the next along the movie's x
  intptr_t y_step;  // bytes from one row to the next along the movie's y
  uint8_t *origin;  // movie pixel (0, 0)
};

enum {
  JPG_MAX_W = 320,
  JPG_MAX_H = 240,
  JPG_MB_COLS = JPG_MAX_W / 16,                 // 20 macroblocks per row at most
  JPG_MB_ROWS = JPG_MAX_H / 16,                 // 15 rows
  JPG_MB_BYTES = 384,                           // six 8 x 8 blocks of signed samples
  JPG_MASK_BYTES = 40,                          // 320 bits, one per 16 x 16 block
  JPG_DOUBLED_MAX_H = JPG_MAX_H / 2,            // a line-doubled picture fills 240 rows
};

// Frees the decoder state and makes a fresh one: empty table caches, colour tables built.
// When the allocation fails, later decodes fail.
void Jpg_Reset(void);
// Frees the decoder state (at exit; Jpg_Reset makes a new one).
void Jpg_Free(void);
// Parses one frame of size bytes and decodes all its macroblocks. 1 on success, 0 when the
// frame is refused.
int Jpg_Decode(const uint8_t *data, size_t size);
// The size of the last decoded picture (0 before the first success).
int Jpg_Width(void);
int Jpg_Height(void);
// Converts and writes every 16 x 16 macroblock whose bit is set in the 40-byte mask (bit k of
// block k = 20 x block row + block column is bit k % 8 of byte k / 8); other blocks of the
// target are left as they are.
void Jpg_OutputMasked(const FrameTarget *target, const uint8_t *mask);
// Converts the whole picture with line doubling: picture row j becomes target rows 2j (the
// mean with row j - 1) and 2j + 1. 0 (and nothing written) when the picture is taller than
// 120 rows, since it would not fit 240 rows.
int Jpg_OutputDoubled(const FrameTarget *target);

// Kernel sets: the plain C transform and colour conversion, and the vector ones of the
// processor (SSE2 on x86-64, NEON on ARM). All give the same bytes.
enum { JPG_KERNELS_PLAIN = 0, JPG_KERNELS_SSE2 = 1, JPG_KERNELS_NEON = 2 };
// Chooses the kernels: the fastest set this processor runs (the choice the first Jpg_Reset
// makes by itself), or the plain set when plain_only is set. Returns the set now in use.
int Jpg_SelectKernels(int plain_only);
int Jpg_KernelsInUse(void);
const char *Jpg_KernelName(int id);  // "plain", "sse2", "neon"

// The sample buffer of the last decode: per macroblock in raster order, 384 signed samples
// (luminance top-left, top-right, bottom-left, bottom-right, then Cb, then Cr, each 8 x 8 row
// by row). Null without a decoder state. For tests and tools.
const int8_t *Jpg_Samples(void);
