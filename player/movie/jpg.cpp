// Movie frame decoder. Ranges and invariants:
// - Samples are half scale: a stored sample is about (pixel - 128) / 2 in a signed byte; the
//   inverse transform's result is cut to its low 8 bits, never clamped.
// - Dequantized coefficients are held to -2048..2047 (8-bit pictures never go beyond about
//   +-1100); with that bound every sum of the two transform passes stays below 2^31 (row
//   outputs below 807 x 2048, column outputs below 807 x that), so no arithmetic overflows
//   whatever the entropy data says.
// - Colour indices are (half-scale sums) + 320; with samples in -128..127 they stay within
//   -40..680. The colour tables cover -256..1023, each entry being what the clamped formula
//   gives, so no index leaves a table and the lookup needs no clamp.
// - The entropy reader never reads past the frame: at a marker or at the end it keeps
//   returning 0xFF bytes, so damaged data decodes as far as it goes.
// - Coefficients are held in 16 bits. A coefficient row past the last row the block codes is
//   all zero, and the transform of zeros is exactly zero (every term is a product or a shifted
//   sum of them), so the transform skips such rows and the column pass drops their terms.
// - The full transform and the colour conversion of a macroblock are kernels
//   (jpg_kernels.h): plain C here, vector ones beside this file, all giving the same bytes.
#include "player/movie/jpg.h"

#include <cstdlib>
#include <cstring>

#include "common/formats.h"
#include "player/movie/jpg_kernels.h"
#include "player/system/save.h"

enum {
  HUFF_LOOKUP_BITS = 9,   // codes up to this long decode with one table lookup
  FAST_BITS = 11,         // a code and its value bits within this many decode at once
  COLOUR_LOW = 256,       // the colour tables start at index -256 ...
  COLOUR_SPAN = 1280,     // ... and end at 1023
  COEF_MIN = -2048,
  COEF_MAX = 2047,
};

struct JpgHuffman {
  uint16_t lookup[1 << HUFF_LOOKUP_BITS];  // (length << 8) | symbol; 0 = a longer code
  int32_t maxcode[17];                     // largest code of each length, -1 when none
  int32_t valoffset[17];                   // value index of a code of that length = code + this
  int32_t count;                           // number of values
  uint8_t values[256];
  // By the next FAST_BITS bits, where they hold a whole code and its value bits: for a DC
  // table, (difference << 16) | bits used; for an AC table, (value << 16) | (run << 8) |
  // FAST_COEF | bits used, and FAST_EOB | its length for the end-of-block code (a coefficient
  // symbol without value bits, a run of 16 zeros, is a coefficient of value 0). 0 otherwise
  // (longer codes or values, patterns that are no code).
  int32_t fast[1 << FAST_BITS];
};

enum { FAST_EOB = 0x20, FAST_COEF = 0x40, FAST_USED = 0x1F };

struct JpgComponent {
  int32_t id, h, v, tq;
};

struct JpgScanComponent {
  int32_t comp, td, ta;
};

// Entropy reader: the next byte and how many are left; bits held from the top of `bits`.
// Each block works on a copy of its own, so the compiler keeps it in registers.
struct JpgBits {
  const uint8_t *pos;
  size_t left;
  uint64_t bits;
  int32_t nbits;
  int32_t at_marker;  // a marker or the end was met: only 0xFF bytes from here on
};

// The whole decoder in one heap block (in memory only; never stored).
struct JpgDecoder {
  JpgBits br;
  // Frame header of the current frame.
  int32_t width, height, ncomp;
  JpgComponent comp[3];
  // Scan header.
  int32_t nscan;
  JpgScanComponent scan[3];
  int32_t dc_pred[3];
  // Table caches, kept from the first frame that defines each table.
  uint8_t qt[2][64];  // zigzag order
  uint8_t qt_loaded[2];
  uint8_t qz[2][80];  // the same, then 16 copies of value 63 (a run past the end lands there)
  JpgHuffman huff[4];  // DC 0, DC 1, AC 0, AC 1
  uint8_t huff_loaded[4];
  // The last decoded picture.
  int32_t decoded_w, decoded_h;
  int8_t samples[JPG_MB_COLS * JPG_MB_ROWS * JPG_MB_BYTES];
  // Colour tables: [set][phase][COLOUR_LOW + index]; set 1 is the even-valued alternative.
  uint8_t colour[2][4][COLOUR_SPAN];
  // Line doubling: blue, green and red index sums of the previous picture row per column.
  int32_t carry[JPG_MAX_W * 3];
};

static JpgDecoder *s_dec;  // process lifetime; replaced at every movie open and close
static int s_kernels_chosen;

// Natural position of each zigzag position, then 16 entries of 63 so that a run past the end
// of a block lands on position 63 instead of leaving the table.
static const uint8_t k_zigzag[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// Dither offsets of the four phases.
static const int k_dither[4] = {-1, 1, -3, 3};

static int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

static void BuildColourTables(JpgDecoder *d) {
  for (int k = 0; k < 4; k++)
    for (int n = 0; n < COLOUR_SPAN; n++) {
      int i = n - COLOUR_LOW;  // index i stands for the colour value 2i - 512
      d->colour[0][k][n] = (uint8_t)(Clamp255(2 * i - 512 + k_dither[k]) >> 3);
      d->colour[1][k][n] = (uint8_t)((Clamp255(2 * i - 512 + 2 * k_dither[k]) >> 3) & 0x1E);
    }
}

void Jpg_Free(void) {
  free(s_dec);
  s_dec = nullptr;
}

void Jpg_Reset(void) {
  if (!s_kernels_chosen) Jpg_SelectKernels(0);  // the first decoder state: pick for the processor
  Jpg_Free();
  s_dec = (JpgDecoder *)calloc(1, sizeof(JpgDecoder));
  if (s_dec) BuildColourTables(s_dec);
}

int Jpg_Width(void) { return s_dec ? s_dec->decoded_w : 0; }
int Jpg_Height(void) { return s_dec ? s_dec->decoded_h : 0; }
const int8_t *Jpg_Samples(void) { return s_dec ? s_dec->samples : nullptr; }

// ---- Marker segments --------------------------------------------------------------------------

static int ParseFrame(JpgDecoder *d, const uint8_t *s, size_t len) {
  if (len < 6 || s[0] != 8) return 0;
  int nf = s[5];
  if (nf >= 4 || len < 6 + 3 * (size_t)nf) return 0;
  for (int i = 0; i < nf; i++) {
    const uint8_t *c = s + 6 + 3 * i;
    int h = c[1] >> 4, v = c[1] & 15;
    if (h < 1 || h > 4 || v < 1 || v > 4 || c[2] >= 2) return 0;
    d->comp[i].id = c[0];
    d->comp[i].h = h;
    d->comp[i].v = v;
    d->comp[i].tq = c[2];
  }
  d->height = s[1] << 8 | s[2];
  d->width = s[3] << 8 | s[4];
  d->ncomp = nf;
  return 1;
}

// Canonical codes (ITU-T T.81 Annex C): within each length the codes count up from the last
// code of the shorter lengths shifted left by one. A table that claims more codes than its
// length allows only loses the codes that do not fit.
static void BuildHuffman(JpgHuffman *h, const uint8_t *counts, const uint8_t *values, int total) {
  memset(h, 0, sizeof *h);
  memcpy(h->values, values, (size_t)total);
  h->count = total;
  int32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; len++) {
    int n = counts[len - 1];
    h->maxcode[len] = n ? code + n - 1 : -1;
    h->valoffset[len] = k - code;
    for (int i = 0; i < n; i++, k++, code++) {
      if (len > HUFF_LOOKUP_BITS || code >= (1 << len)) continue;
      int shift = HUFF_LOOKUP_BITS - len;
      uint16_t entry = (uint16_t)(len << 8 | values[k]);
      for (int j = 0; j < (1 << shift); j++) h->lookup[(code << shift) | j] = entry;
    }
    code <<= 1;
  }
}

static inline int32_t ExtendAc(int32_t v, int n);
static inline int PeekSymbol(uint64_t bits, const JpgHuffman *h, int *len_out);

// Each entry gives what the symbol-by-symbol path (PeekSymbol, then the value bits) would:
// a code no longer than FAST_BITS is decided by its own bits alone, so peeking with the rest
// of the buffer zero finds it.
static void BuildFast(JpgHuffman *h, int ac) {
  for (int peek = 0; peek < (1 << FAST_BITS); peek++) {
    h->fast[peek] = 0;
    int len;
    int sym = PeekSymbol((uint64_t)peek << (64 - FAST_BITS), h, &len);
    int run = ac ? sym >> 4 : 0, sz = ac ? sym & 15 : sym;
    if (len + sz > FAST_BITS) continue;
    int32_t v = sz ? ExtendAc((peek >> (FAST_BITS - len - sz)) & ((1 << sz) - 1), sz) : 0;
    if (!ac) h->fast[peek] = (int32_t)((uint32_t)v << 16 | (uint32_t)(len + sz));
    else if (sym == 0) h->fast[peek] = FAST_EOB | len;
    else
      h->fast[peek] =
          (int32_t)((uint32_t)v << 16 | (uint32_t)run << 8 | FAST_COEF | (uint32_t)(len + sz));
  }
}

static int ParseHuffman(JpgDecoder *d, const uint8_t *s, size_t len) {
  while (len > 0) {
    if (len < 17 || s[0] > 31) return 0;
    int tc = s[0] >> 4, th = s[0] & 15;
    int total = 0;
    for (int i = 0; i < 16; i++) total += s[1 + i];
    if (total > 256 || len < 17 + (size_t)total) return 0;
    int t = tc * 2 + th;
    if (th < 2 && !d->huff_loaded[t]) {
      BuildHuffman(&d->huff[t], s + 1, s + 17, total);
      BuildFast(&d->huff[t], tc == 1);
      d->huff_loaded[t] = 1;
    }
    s += 17 + total;
    len -= 17 + (size_t)total;
  }
  return 1;
}

static int ParseQuant(JpgDecoder *d, const uint8_t *s, size_t len) {
  while (len > 0) {
    if (len < 65 || s[0] > 1) return 0;
    int t = s[0];
    if (!d->qt_loaded[t]) {
      memcpy(d->qt[t], s + 1, 64);
      memcpy(d->qz[t], s + 1, 64);
      memset(d->qz[t] + 64, s[64], 16);
      d->qt_loaded[t] = 1;
    }
    s += 65;
    len -= 65;
  }
  return 1;
}

// Scan header, then the checks of the one layout decoded here: three components, the first
// sampled 2 x 2 and the others 1 x 1, the picture within 320 x 240.
static int ParseScan(JpgDecoder *d, const uint8_t *s, size_t len) {
  if (len < 1) return 0;
  int ns = s[0];
  if (ns > 4 || len < 1 + 2 * (size_t)ns) return 0;
  if (ns != 3 || d->ncomp != 3) return 0;
  for (int i = 0; i < ns; i++) {
    int id = s[1 + 2 * i], tables = s[2 + 2 * i];
    int c = -1;
    for (int j = 0; j < d->ncomp; j++)
      if (d->comp[j].id == id) c = j;
    int td = tables >> 4, ta = tables & 15;
    if (c < 0 || td > 1 || ta > 1) return 0;
    d->scan[i].comp = c;
    d->scan[i].td = td;
    d->scan[i].ta = ta;
  }
  const JpgComponent *y = &d->comp[d->scan[0].comp];
  const JpgComponent *cb = &d->comp[d->scan[1].comp];
  const JpgComponent *cr = &d->comp[d->scan[2].comp];
  if (y->h != 2 || y->v != 2 || cb->h != 1 || cb->v != 1 || cr->h != 1 || cr->v != 1) return 0;
  // A height of 0 would need a line-count marker later in the data, which is not decoded.
  if (d->width < 1 || d->width > JPG_MAX_W || d->height < 1 || d->height > JPG_MAX_H) return 0;
  d->nscan = ns;
  d->dc_pred[0] = d->dc_pred[1] = d->dc_pred[2] = 0;
  return 1;
}

// ---- Entropy-coded data -----------------------------------------------------------------------

// Tops the bit buffer up to more than 56 bits. 0xFF 0x00 is a data byte 0xFF; 0xFF followed by
// anything else (a marker) and the end of the frame are not consumed: 0xFF bytes stand in.
static inline __attribute__((always_inline)) void FillBits(JpgBits *b) {
  // Eight bytes at once while none of them is 0xFF: the whole bytes that fit go in, and the
  // top bits of the next one land below them; the refill that takes that byte in puts the
  // same bits in the same place, so they may stay.
  if (b->left >= 8 && !b->at_marker) {
    uint64_t w;
    memcpy(&w, b->pos, 8);
    uint64_t nw = ~w;
    if (!((nw - 0x0101010101010101ull) & ~nw & 0x8080808080808080ull)) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      uint64_t first_high = w;
#else
      uint64_t first_high = __builtin_bswap64(w);
#endif
      int n = (63 - b->nbits) >> 3;
      b->bits |= first_high >> b->nbits;
      b->nbits += 8 * n;
      b->pos += n;
      b->left -= (size_t)n;
      return;
    }
  }
  // Four bytes at once while none of them is 0xFF (so none is a stuffed byte or a marker).
  while (b->nbits <= 32 && !b->at_marker && b->left >= 4) {
    uint32_t w;
    memcpy(&w, b->pos, 4);
    uint32_t nw = ~w;  // a zero byte here is a 0xFF byte in the data
    if ((nw - 0x01010101u) & ~nw & 0x80808080u) break;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    uint32_t first_high = w;
#else
    uint32_t first_high = __builtin_bswap32(w);
#endif
    b->bits |= (uint64_t)first_high << (32 - b->nbits);
    b->nbits += 32;
    b->pos += 4;
    b->left -= 4;
  }
  while (b->nbits <= 56) {
    uint32_t byte = 0xFF;
    if (!b->at_marker) {
      if (b->left == 0) {
        b->at_marker = 1;
      } else if (b->pos[0] != 0xFF) {
        byte = b->pos[0];
        b->pos++;
        b->left--;
      } else if (b->left >= 2 && b->pos[1] == 0x00) {
        b->pos += 2;
        b->left -= 2;
      } else {
        b->at_marker = 1;
      }
    }
    b->bits |= (uint64_t)byte << (56 - b->nbits);
    b->nbits += 8;
  }
}

// The next n bits (0..16), most significant first.
static inline __attribute__((always_inline)) int32_t GetBits(JpgBits *b, int n) {
  if (n == 0) return 0;
  if (b->nbits < n) FillBits(b);
  int32_t v = (int32_t)(b->bits >> (64 - n));
  b->bits <<= n;
  b->nbits -= n;
  return v;
}

// T.81's EXTEND: an n-bit value below 2^(n-1) stands for a negative one.
static inline int32_t Extend(int32_t v, int n) {
  return n > 0 && v < (1 << (n - 1)) ? v - (1 << n) + 1 : v;
}

// The same for n of 1..15, without a branch: the mask is all ones when the top bit is clear.
static inline int32_t ExtendAc(int32_t v, int n) {
  int32_t negative = ((v >> (n - 1)) & 1) - 1;
  return v + (negative & (1 - (1 << n)));
}

// One symbol from at least 16 buffered bits; sets *len to its code length. A bit pattern
// that is no code of the table is 16 bits long and gives 0.
static inline __attribute__((always_inline)) int PeekSymbol(uint64_t bits, const JpgHuffman *h,
                                                             int *len_out) {
  uint32_t peek = (uint32_t)(bits >> 48);
  uint16_t e = h->lookup[peek >> (16 - HUFF_LOOKUP_BITS)];
  int len = e >> 8;
  int sym = e & 0xFF;
  if (!e) {
    len = 16;
    sym = 0;
    for (int l = HUFF_LOOKUP_BITS + 1; l <= 16; l++) {
      int32_t code = (int32_t)(peek >> (16 - l));
      if (code <= h->maxcode[l]) {
        int32_t idx = code + h->valoffset[l];
        if (idx >= 0 && idx < h->count) {
          len = l;
          sym = h->values[idx];
        }
        break;
      }
    }
  }
  *len_out = len;
  return sym;
}

// One symbol. A bit pattern that is no code of the table consumes 16 bits and gives 0.
static inline __attribute__((always_inline)) int DecodeSymbol(JpgBits *b, const JpgHuffman *h) {
  if (b->nbits < 16) FillBits(b);
  int len;
  int sym = PeekSymbol(b->bits, h, &len);
  b->bits <<= len;
  b->nbits -= len;
  return sym;
}

// An AC value (below 2^15) times a quantization value (below 2^8) fits 32 bits.
// Values out of range are rare, so a branch costs less than clamping every one.
static inline int16_t ClampCoef(int32_t v) {
  if (__builtin_expect((uint32_t)(v - COEF_MIN) > (uint32_t)(COEF_MAX - COEF_MIN), 0))
    v = v < 0 ? COEF_MIN : COEF_MAX;
  return (int16_t)v;
}

// The DC predictor can run far past 16 bits on damaged data; a predictor beyond +-4096 gives
// the same clamped coefficient as +-4096 for every quantization value (0 gives 0, any other
// reaches the bound either way), so the product is taken in 32 bits from the bounded one.
static inline int16_t DcCoef(int32_t pred, int q) {
  if (pred > 4096) pred = 4096;
  if (pred < -4096) pred = -4096;
  return ClampCoef(pred * q);
}

// The 8-point inverse transform with 7-bit cosine constants (128 cos(k pi / 16)).
static inline void Idct8(int32_t x0, int32_t x1, int32_t x2, int32_t x3, int32_t x4, int32_t x5,
                         int32_t x6, int32_t x7, int32_t *y) {
  int32_t u = 125 * x1 + 25 * x7, h = 106 * x3 + 71 * x5;
  int32_t b = 25 * x1 - 125 * x7, g = 106 * x5 - 71 * x3;
  int32_t e = ((u + b - h - g) >> 7) * 90, dd = ((u + g - h - b) >> 7) * 90;
  u += h;
  b += g;
  int32_t m = 118 * x2 + 49 * x6, o = (x0 + x4) * 90;
  int32_t h2 = 49 * x2 - 118 * x6, f = (x0 - x4) * 90;
  y[0] = o + m + u;
  y[7] = o + m - u;
  y[1] = f + h2 + e;
  y[6] = f + h2 - e;
  y[2] = f + dd - h2;
  y[5] = f - h2 - dd;
  y[3] = o - m + b;
  y[4] = o - m - b;
}

static inline int8_t Sample(int32_t v) { return (int8_t)(uint8_t)(uint32_t)v; }

const uint8_t k_jpg_natural[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
const uint8_t k_jpg_transposed[64] = {
    0, 8,  16, 24, 32, 40, 48, 56, 1, 9,  17, 25, 33, 41, 49, 57, 2, 10, 18, 26, 34, 42,
    50, 58, 3, 11, 19, 27, 35, 43, 51, 59, 4, 12, 20, 28, 36, 44, 52, 60, 5, 13, 21, 29,
    37, 45, 53, 61, 6, 14, 22, 30, 38, 46, 54, 62, 7, 15, 23, 31, 39, 47, 55, 63};

// Rows first (a row whose odd coefficients are all zero has no odd part, and one with only
// x0 gives eight times x0 x 90), then columns, each output >> 17 into a sample. Rows from
// `rows` on are zero: their row outputs are zero and the column pass leaves their terms out.
void Jpg_PlainTransform(int16_t *coef, int rows, int8_t *out) {
  int32_t c[64];
  for (int r = 0; r < rows; r++) {
    const int16_t *x = coef + 8 * r;
    int32_t *y = c + 8 * r;
    if (!(x[1] | x[3] | x[5] | x[7] | x[2] | x[4] | x[6])) {
      int32_t v = x[0] * 90;
      for (int i = 0; i < 8; i++) y[i] = v;
      continue;
    }
    Idct8(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], y);
  }
  int used = rows <= 2 ? rows : rows <= 4 ? 4 : 8;  // the rows the column pass below reads
  memset(c + 8 * rows, 0, sizeof(int32_t) * 8 * (size_t)(used - rows));
  int32_t y[8];
  for (int col = 0; col < 8; col++) {
    const int32_t *x = c + col;
    if (rows == 1) {
      int8_t v = Sample((x[0] * 90) >> 17);
      for (int r = 0; r < 8; r++) out[8 * r + col] = v;
      continue;
    }
    if (rows <= 2) Idct8(x[0], x[8], 0, 0, 0, 0, 0, 0, y);
    else if (rows <= 4) Idct8(x[0], x[8], x[16], x[24], 0, 0, 0, 0, y);
    else Idct8(x[0], x[8], x[16], x[24], x[32], x[40], x[48], x[56], y);
    for (int r = 0; r < 8; r++) out[8 * r + col] = Sample(y[r] >> 17);
  }
}

// DC and the first horizontal frequency only: every row is the same.
static void FastTransform(int32_t x0, int32_t x1, int8_t *out) {
  int32_t b = x0 * 90;
  int32_t v[8] = {b + 125 * x1,          b + ((150 * x1) >> 7) * 90, b + ((100 * x1) >> 7) * 90,
                  b + 25 * x1,           b - 25 * x1,                b - ((100 * x1) >> 7) * 90,
                  b - ((150 * x1) >> 7) * 90, b - 125 * x1};
  int8_t row[8];
  for (int i = 0; i < 8; i++) row[i] = Sample((v[i] * 45) >> 16);
  for (int r = 0; r < 8; r++) memcpy(out + 8 * r, row, 8);
}

// Zeroes the 64 coefficients of a block in eight 16-byte stores (the decoder clears the block
// after each use instead of before, so blocks that coded one or two coefficients clear those).
static inline void ClearCoef(int16_t *coef) {
  typedef int16_t Eight __attribute__((vector_size(16), aligned(16)));
  for (int i = 0; i < 8; i++) ((Eight *)coef)[i] = Eight{};
}

// ---- Kernel sets ---------------------------------------------------------------------------

static const JpgKernelSet k_plain_kernels = {JPG_KERNELS_PLAIN, k_jpg_natural, Jpg_PlainTransform,
                                             Jpg_PlainMacroblock};
static const JpgKernelSet *s_kernels = &k_plain_kernels;  // process lifetime

// By zigzag position (0..79, runs past the end landing on 63): the coefficient's index in
// the kernels' layout, and the number of coefficient rows that positions up to and including
// it reach.
static uint8_t s_block_index[80];
static const uint8_t k_rows_upto[80] = {
    1, 1, 2, 3, 3, 3, 3, 3, 3, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};

int Jpg_SelectKernels(int plain_only) {
  const JpgKernelSet *set = &k_plain_kernels;
  if (!plain_only) {
    if (Jpg_NeonKernels()) set = Jpg_NeonKernels();
    else if (Jpg_Sse2Kernels()) set = Jpg_Sse2Kernels();
  }
  for (int p = 0; p < 80; p++) s_block_index[p] = set->layout[k_zigzag[p]];
  s_kernels = set;
  s_kernels_chosen = 1;
  return set->id;
}

int Jpg_KernelsInUse(void) { return s_kernels->id; }

const char *Jpg_KernelName(int id) {
  switch (id) {
    case JPG_KERNELS_PLAIN: return "plain";
    case JPG_KERNELS_SSE2: return "sse2";
    case JPG_KERNELS_NEON: return "neon";
    default: return "?";
  }
}

// One coefficient of a fast AC entry: stored dequantized at its position, its bits consumed.
static inline __attribute__((always_inline)) void FastCoef(int32_t fast, int *k, uint64_t *bits,
                                                           int *nbits, int16_t *coef,
                                                           const uint8_t *qz) {
  int used = fast & FAST_USED, p = *k + ((fast >> 8) & 15);
  coef[s_block_index[p]] = ClampCoef((fast >> 16) * qz[p]);
  *bits <<= used;
  *nbits -= used;
  *k = p + 1;
}

// What the blocks of one scan component decode with.
struct JpgBlockTables {
  const JpgHuffman *dc, *ac;
  const uint8_t *q, *qz;
  int32_t *pred;
};

// One block into 64 samples. coef is all zero on entry and is left so.
static inline __attribute__((always_inline)) void DecodeBlock(JpgBits *br,
                                                              const JpgBlockTables *t,
                                                              int16_t *coef, int8_t *out) {
  const uint8_t *layout = s_kernels->layout;  // natural position 0 is index 0 in every one
  uint64_t bits = br->bits;
  int nbits = br->nbits;
  if (nbits < 32 + FAST_BITS) {
    br->bits = bits;
    br->nbits = nbits;
    FillBits(br);
    bits = br->bits;
    nbits = br->nbits;
  }
  // The predictor moves by less than 2^16 per block and is reset every frame, so it stays far
  // from overflowing over the 1800 blocks of a frame.
  int32_t dc = t->dc->fast[bits >> (64 - FAST_BITS)];
  if (dc) {
    *t->pred += dc >> 16;
    bits <<= dc & FAST_USED;
    nbits -= dc & FAST_USED;
  } else {
    br->bits = bits;
    br->nbits = nbits;
    int n = DecodeSymbol(br, t->dc);
    if (n > 16) n = 16;  // no category above 16 exists; a damaged table must not over-read
    *t->pred += Extend(GetBits(br, n), n);
    bits = br->bits;
    nbits = br->nbits;
  }
  coef[0] = DcCoef(*t->pred, t->q[0]);

  // AC: with 32 bits buffered, a code (up to 16 bits) and its value (up to 15) are both there.
  const JpgHuffman *ac = t->ac;
  const uint8_t *qz = t->qz;
  int k = 1;  // one past the last position decoded
  // Each pass tops the buffer up to at least 32 bits, enough for one symbol of any kind or
  // two short ones; a second symbol that is not short goes round again.
  for (;;) {
    if (nbits < 32) {
      br->bits = bits;
      br->nbits = nbits;
      FillBits(br);
      bits = br->bits;
      nbits = br->nbits;
    }
    int32_t fast = ac->fast[bits >> (64 - FAST_BITS)];
    if (fast & FAST_COEF) {  // a short code with a short value: the same as below at once
      FastCoef(fast, &k, &bits, &nbits, coef, qz);
      if (k >= 64) break;
      fast = ac->fast[bits >> (64 - FAST_BITS)];
      if (fast & FAST_COEF) {
        FastCoef(fast, &k, &bits, &nbits, coef, qz);
        if (k >= 64) break;
      }
      continue;
    }
    if (fast) {  // the end of the block
      bits <<= fast & FAST_USED;
      nbits -= fast & FAST_USED;
      break;
    }
    int len;
    int sym = PeekSymbol(bits, ac, &len);
    bits <<= len;
    int r = sym >> 4, sz = sym & 15;
    if (sz) {
      int p = k + r;
      int32_t v = ExtendAc((int32_t)(bits >> (64 - sz)), sz);
      bits <<= sz;
      coef[s_block_index[p]] = ClampCoef(v * qz[p]);
    }
    nbits -= len + sz;
    if (sym == 0) break;
    k += r + 1;
    if (k >= 64) break;
  }
  br->bits = bits;
  br->nbits = nbits;

  if (k == 1) {
    int8_t v = Sample(coef[0] >> 4);
    memset(out, (uint8_t)v, 64);
    coef[0] = 0;
  } else if (k == 2) {
    FastTransform(coef[0], coef[layout[1]], out);
    coef[0] = 0;
    coef[layout[1]] = 0;
  } else {
    // Coefficient rows that may be non-zero: those of every position up to the last one
    // decoded (a bound, and exact for most blocks; zero rows add nothing to the transform).
    s_kernels->transform(coef, k_rows_upto[k - 1], out);
    ClearCoef(coef);
  }
}

static void DecodeScan(JpgDecoder *d) {
  int mbw = (d->width + 15) / 16, mbh = (d->height + 15) / 16;
  JpgBits br = d->br;  // a copy the compiler can keep in registers
  br.bits = 0;
  br.nbits = 0;
  br.at_marker = 0;
  JpgBlockTables tables[3];
  for (int sc = 0; sc < 3; sc++) {
    const JpgScanComponent *s = &d->scan[sc];
    int tq = d->comp[s->comp].tq;
    tables[sc] = {&d->huff[s->td], &d->huff[2 + s->ta], d->qt[tq], d->qz[tq], &d->dc_pred[sc]};
  }
  static const uint8_t k_block_component[6] = {0, 0, 0, 0, 1, 2};
  alignas(16) int16_t coef[64];
  memset(coef, 0, sizeof coef);
  int8_t *mb = d->samples;
  for (int i = 0; i < mbw * mbh; i++, mb += JPG_MB_BYTES)
    for (int b = 0; b < 6; b++) DecodeBlock(&br, &tables[k_block_component[b]], coef, mb + 64 * b);
  d->br = br;
}

int Jpg_Decode(const uint8_t *data, size_t size) {
  JpgDecoder *d = s_dec;
  if (!d || !data) return 0;
  d->decoded_w = d->decoded_h = 0;
  d->ncomp = 0;  // every frame brings its own frame header
  size_t i = 0;
  while (i + 1 < size && !(data[i] == 0xFF && data[i + 1] == 0xD8)) i++;
  if (i + 1 >= size) return 0;
  i += 2;
  for (;;) {
    if (size - i < 4 || data[i] != 0xFF) return 0;
    int marker = data[i + 1];
    size_t len = (size_t)(data[i + 2] << 8 | data[i + 3]);
    if (len < 2 || len > size - i - 2) return 0;
    const uint8_t *seg = data + i + 4;
    size_t seg_len = len - 2;
    i += 2 + len;
    int ok;
    switch (marker) {
      case 0xC0: ok = ParseFrame(d, seg, seg_len); break;
      case 0xC4: ok = ParseHuffman(d, seg, seg_len); break;
      case 0xDB: ok = ParseQuant(d, seg, seg_len); break;
      case 0xE0:
      case 0xFE: ok = 1; break;
      case 0xDA:
        if (!ParseScan(d, seg, seg_len)) return 0;
        d->br.pos = data + i;
        d->br.left = size - i;
        DecodeScan(d);
        d->decoded_w = d->width;
        d->decoded_h = d->height;
        return 1;
      default: ok = 0; break;  // restart intervals, other frame kinds, other application data
    }
    if (!ok) return 0;
  }
}

// ---- Colour conversion ------------------------------------------------------------------------

// Phase tables by dither phase: T0 odd x odd y, T1 odd x even y, T2 even x even y, T3 even x
// odd y. Each points at index 0 of its table.
static void PhaseTables(const JpgDecoder *d, const uint8_t *t[4]) {
  int set = (Save_DisplayFlags() & SAVE_DISP_MOVIE_ALT_TABLES) ? 1 : 0;
  for (int k = 0; k < 4; k++) t[k] = d->colour[set][k] + COLOUR_LOW;
}

static inline void Store(uint8_t *p, uint16_t v) { memcpy(p, &v, 2); }

// Two pixels side by side in memory, first the one at the lower address, in one store.
static inline void StorePair(uint8_t *p, uint16_t first, uint16_t second) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  uint32_t v = (uint32_t)first << 16 | second;
#else
  uint32_t v = (uint32_t)second << 16 | first;
#endif
  memcpy(p, &v, 4);
}

static inline void Put(const FrameTarget *t, int x, int y, uint16_t v) {
  Store(t->origin + (intptr_t)x * t->x_step + (intptr_t)y * t->y_step, v);
}

// Green keeps 5 bits in the top of its 6-bit field.
static inline uint16_t Pixel(const uint8_t *t, int yi, int tb, int tg, int tr) {
  return (uint16_t)(t[yi + tr] << 11 | t[yi - tg] << 6 | t[yi + tb]);
}

// One macroblock, a 2 x 2 group (one chroma pair) at a time. Where two pixels of a group sit
// side by side in memory (x_step or y_step of +-2: the landscape buffer, the rotated frame
// buffer and their mirrors) and the other step keeps the macroblock's lines apart, they go
// out in one store; otherwise pixel by pixel in group order (which decides what a layout
// whose pixels share addresses shows).
void Jpg_PlainMacroblock(const int8_t *mb, uint8_t *corner, intptr_t xs, intptr_t ys,
                         const JpgColour *colour) {
  const uint8_t *const *t = colour->t;
  const int ys_apart = ys >= 32 || ys <= -32, xs_apart = xs >= 32 || xs <= -32;
  const int layout = xs == 2 && ys_apart ? 1 : ys == 2 && xs_apart ? 2 : xs == -2 && ys_apart ? 3
                     : ys == -2 && xs_apart ? 4 : 0;
  for (int y = 0; y < 16; y += 2) {
    uint8_t *row = corner + (intptr_t)y * ys;
    const int8_t *cbr = mb + 256 + (y >> 1) * 8, *crr = mb + 320 + (y >> 1) * 8;
    for (int x = 0; x < 16; x += 2) {
      int cb = cbr[x >> 1], cr = crr[x >> 1];
      int tb = (cb * 7257) >> 12, tg = (cr * 2924 + cb * 1409) >> 12, tr = (cr * 5743) >> 12;
      // The 2 x 2 group lies inside one luminance block.
      const int8_t *lum = mb + ((y >> 3) * 2 + (x >> 3)) * 64 + (y & 7) * 8 + (x & 7);
      uint16_t p00 = Pixel(t[2], lum[0] + 320, tb, tg, tr);
      uint16_t p10 = Pixel(t[1], lum[1] + 320, tb, tg, tr);
      uint16_t p01 = Pixel(t[3], lum[8] + 320, tb, tg, tr);
      uint16_t p11 = Pixel(t[0], lum[9] + 320, tb, tg, tr);
      uint8_t *p = row + (intptr_t)x * xs;
      switch (layout) {
        case 1:
          StorePair(p, p00, p10);
          StorePair(p + ys, p01, p11);
          break;
        case 2:
          StorePair(p, p00, p01);
          StorePair(p + xs, p10, p11);
          break;
        case 3:
          StorePair(p - 2, p10, p00);
          StorePair(p + ys - 2, p11, p01);
          break;
        case 4:
          StorePair(p - 2, p01, p00);
          StorePair(p + xs - 2, p11, p10);
          break;
        default:
          Store(p, p00);
          Store(p + xs, p10);
          Store(p + ys, p01);
          Store(p + xs + ys, p11);
      }
    }
  }
}

void Jpg_OutputMasked(const FrameTarget *target, const uint8_t *mask) {
  const JpgDecoder *d = s_dec;
  if (!d || !target || !mask || !d->decoded_w) return;
  JpgColour colour;
  PhaseTables(d, colour.t);
  colour.alt = (Save_DisplayFlags() & SAVE_DISP_MOVIE_ALT_TABLES) ? 1 : 0;
  int mbw = (d->decoded_w + 15) / 16, mbh = (d->decoded_h + 15) / 16;
  const intptr_t xs = target->x_step, ys = target->y_step;
  for (int by = 0; by < mbh; by++)
    for (int bx = 0; bx < mbw; bx++) {
      int k = by * JPG_MB_COLS + bx;
      if (!((mask[k >> 3] >> (k & 7)) & 1)) continue;
      const int8_t *mb = d->samples + (by * mbw + bx) * JPG_MB_BYTES;
      uint8_t *corner = target->origin + (intptr_t)(bx * 16) * xs + (intptr_t)(by * 16) * ys;
      s_kernels->macroblock(mb, corner, xs, ys, &colour);
    }
}

int Jpg_OutputDoubled(const FrameTarget *target) {
  JpgDecoder *d = s_dec;
  if (!d || !target || !d->decoded_w || d->decoded_h > JPG_DOUBLED_MAX_H) return 0;
  const uint8_t *t[4];
  PhaseTables(d, t);
  memset(d->carry, 0, sizeof d->carry);  // so the first output row comes out dark
  int mbw = (d->decoded_w + 15) / 16;
  for (int j = 0; j < d->decoded_h; j++) {
    const int8_t *row = d->samples + (j >> 4) * mbw * JPG_MB_BYTES;
    int ly = j & 15;
    for (int x = 0; x < d->decoded_w; x++) {
      const int8_t *mb = row + (x >> 4) * JPG_MB_BYTES;
      int lx = x & 15;
      int lum = mb[((ly >> 3) * 2 + (lx >> 3)) * 64 + (ly & 7) * 8 + (lx & 7)];
      int cb = mb[256 + (ly >> 1) * 8 + (lx >> 1)], cr = mb[320 + (ly >> 1) * 8 + (lx >> 1)];
      int32_t base = (lum + 320) << 12;
      int32_t vb = base + 7257 * cb, vg = base - 1409 * cb - 2924 * cr, vr = base + 5743 * cr;
      int32_t *c = d->carry + 3 * x;
      const uint8_t *te = t[(x & 1) ? 1 : 2], *to = t[(x & 1) ? 0 : 3];
      Put(target, x, 2 * j,
          (uint16_t)(te[(c[2] + vr) >> 13] << 11 | te[(c[1] + vg) >> 13] << 6 | te[(c[0] + vb) >> 13]));
      Put(target, x, 2 * j + 1, (uint16_t)(to[vr >> 12] << 11 | to[vg >> 12] << 6 | to[vb >> 12]));
      c[0] = vb;
      c[1] = vg;
      c[2] = vr;
    }
  }
  return 1;
}
