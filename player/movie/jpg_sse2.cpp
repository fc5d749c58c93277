// SSE2 kernels of the movie frame decoder: the same bytes as the plain ones in jpg.cpp.
//
// Transform. The coefficients come transposed (index 8 x column + row), so one register holds
// coefficient column k of all eight rows and the row pass runs the eight rows side by side,
// one 32-bit lane pair per row: every product pair of the row pass is one multiply-add of two
// 16-bit coefficients (below 2^11) by two 7-bit constants. Its shifted sums e and d stay below
// 2^13 (|u + b - h - g| <= 462 x 2048), so their products by 90 are multiply-adds too. The row
// outputs (below 807 x 2048, so 22 bits) are transposed in 4 x 4 pieces, and the column pass
// runs four columns a register in 32 bits. SSE2 has no 32-bit multiply: x * c for a constant
// c below 2^16 is the low halves' product plus the high halves' product shifted up, each from
// 16-bit multiplies, exact modulo 2^32 (and no product here reaches 2^31). Rows past the
// block's last coded row are zero and their terms are left out of the column pass.
//
// Colour conversion. Eight pixels a register: with index i = Y + 320 + t, the table entry
// clamp(2i - 512 + d, 0, 255) >> 3 is clamp(2Y + 2t + 128 + d, 0, 255) >> 3, computed instead
// of looked up (every index the samples can make lies inside the tables, where the tables hold
// exactly that formula). The alternative tables double d and keep four bits. The chroma terms:
// (Cb x 7257) >> 12 is the high half of (Cb << 4) x 7257 (Cb << 4 fits 16 bits), likewise
// for Cr x 5743; the green term is a multiply-add shifted by 12. A macroblock is made in a
// 16 x 16 buffer and stored by rows (x_step 2), by columns after an 8 x 8 transpose (y_step
// 2, the rotated frame buffer), mirrored for steps of -2; other layouts take the plain kernel.
#include "player/movie/jpg_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>

namespace {

// Two 16-bit multipliers, a for the low half of each lane pair and b for the high half.
inline __m128i Pair(int a, int b) {
  return _mm_set1_epi32((int)((uint32_t)(uint16_t)b << 16 | (uint16_t)a));
}

// 32-bit lanes times c (0..65535), modulo 2^32.
inline __m128i Mul32(__m128i x, int c) {
  __m128i k = _mm_set1_epi16((short)c);
  __m128i lo = _mm_mullo_epi16(x, k), hi = _mm_mulhi_epu16(x, k);
  return _mm_add_epi32(lo, _mm_slli_epi32(hi, 16));
}

inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
inline __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }

// The row pass of four rows: p17 holds (x1, x7) lane pairs, p35 (x3, x5), p26 (x2, x6) and
// p04 (x0, x4); y[k] gets output k of each row.
inline void RowPass(__m128i p17, __m128i p35, __m128i p26, __m128i p04, __m128i *y) {
  __m128i u = _mm_madd_epi16(p17, Pair(125, 25)), b = _mm_madd_epi16(p17, Pair(25, -125));
  __m128i h = _mm_madd_epi16(p35, Pair(106, 71)), g = _mm_madd_epi16(p35, Pair(-71, 106));
  __m128i e = _mm_madd_epi16(_mm_srai_epi32(Sub(Sub(Add(u, b), h), g), 7), Pair(90, 0));
  __m128i d = _mm_madd_epi16(_mm_srai_epi32(Sub(Sub(Add(u, g), h), b), 7), Pair(90, 0));
  u = Add(u, h);
  b = Add(b, g);
  __m128i m = _mm_madd_epi16(p26, Pair(118, 49)), h2 = _mm_madd_epi16(p26, Pair(49, -118));
  __m128i o = _mm_madd_epi16(p04, Pair(90, 90)), f = _mm_madd_epi16(p04, Pair(90, -90));
  y[0] = Add(Add(o, m), u);
  y[7] = Sub(Add(o, m), u);
  y[1] = Add(Add(f, h2), e);
  y[6] = Sub(Add(f, h2), e);
  y[2] = Sub(Add(f, d), h2);
  y[5] = Sub(Sub(f, h2), d);
  y[3] = Add(Sub(o, m), b);
  y[4] = Sub(Sub(o, m), b);
}

inline void Transpose4(__m128i &a, __m128i &b, __m128i &c, __m128i &d) {
  __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
  __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t1);
  b = _mm_unpackhi_epi64(t0, t1);
  c = _mm_unpacklo_epi64(t2, t3);
  d = _mm_unpackhi_epi64(t2, t3);
}

// The column pass of four columns whose inputs x[r] (coefficient row r) are zero from kRows
// on; w[r] gets output row r.
template <int kRows>
inline void ColumnPass(const __m128i *x, __m128i *w) {
  if (kRows == 1) {
    __m128i v = Mul32(x[0], 90);
    for (int r = 0; r < 8; r++) w[r] = v;
    return;
  }
  __m128i u, b;
  __m128i h = _mm_setzero_si128(), g = h, m = h, h2 = h, o, f;
  if (kRows > 4) {
    // Each rotation in three products (exact: nothing comes near 2^31):
    // 125 x1 + 25 x7 = t + 100 x1, 25 x1 - 125 x7 = t - 150 x7 with t = 25 (x1 + x7);
    // 106 x3 + 71 x5 = t - 35 x5, 106 x5 - 71 x3 = t - 177 x3 with t = 106 (x3 + x5);
    // 118 x2 + 49 x6 = t + 69 x2, 49 x2 - 118 x6 = t - 167 x6 with t = 49 (x2 + x6).
    __m128i t = Mul32(Add(x[1], x[7]), 25);
    u = Add(t, Mul32(x[1], 100));
    b = Sub(t, Mul32(x[7], 150));
    t = Mul32(Add(x[3], x[5]), 106);
    h = Sub(t, Mul32(x[5], 35));
    g = Sub(t, Mul32(x[3], 177));
    t = Mul32(Add(x[2], x[6]), 49);
    m = Add(t, Mul32(x[2], 69));
    h2 = Sub(t, Mul32(x[6], 167));
    o = Mul32(Add(x[0], x[4]), 90);
    f = Mul32(Sub(x[0], x[4]), 90);
  } else {
    u = Mul32(x[1], 125);
    b = Mul32(x[1], 25);
    if (kRows > 2) {
      h = Mul32(x[3], 106);
      g = Sub(g, Mul32(x[3], 71));
      m = Mul32(x[2], 118);
      h2 = Mul32(x[2], 49);
    }
    o = f = Mul32(x[0], 90);
  }
  __m128i e = Mul32(_mm_srai_epi32(Sub(Sub(Add(u, b), h), g), 7), 90);
  __m128i d = Mul32(_mm_srai_epi32(Sub(Sub(Add(u, g), h), b), 7), 90);
  u = Add(u, h);
  b = Add(b, g);
  w[0] = Add(Add(o, m), u);
  w[7] = Sub(Add(o, m), u);
  w[1] = Add(Add(f, h2), e);
  w[6] = Sub(Add(f, h2), e);
  w[2] = Sub(Add(f, d), h2);
  w[5] = Sub(Sub(f, h2), d);
  w[3] = Add(Sub(o, m), b);
  w[4] = Sub(Sub(o, m), b);
}

// Output >> 17, cut to its low 8 bits: the samples of one row from its two halves.
inline __m128i RowSamples(__m128i lo, __m128i hi) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  lo = _mm_and_si128(_mm_srai_epi32(lo, 17), byte);
  hi = _mm_and_si128(_mm_srai_epi32(hi, 17), byte);
  return _mm_packs_epi32(lo, hi);
}

template <int kRows>
void ColumnsAndStore(__m128i *zl, __m128i *zh, int8_t *out) {
  __m128i wl[8], wh[8];
  ColumnPass<kRows>(zl, wl);
  ColumnPass<kRows>(zh, wh);
  for (int r = 0; r < 8; r += 2) {
    __m128i two = _mm_packus_epi16(RowSamples(wl[r], wh[r]), RowSamples(wl[r + 1], wh[r + 1]));
    _mm_storeu_si128((__m128i *)(out + 8 * r), two);
  }
}

void Sse2_Transform(int16_t *coef, int rows, int8_t *out) {
  __m128i x[8];
  for (int k = 0; k < 8; k++) x[k] = _mm_loadu_si128((const __m128i *)(coef + 8 * k));
  // The rows that are non-zero, found from the coefficients themselves (lane r of any column
  // is row r): `rows` is only a bound, and a smaller count gives the same bytes faster.
  __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(x[0], x[1]), _mm_or_si128(x[2], x[3])),
                             _mm_or_si128(_mm_or_si128(x[4], x[5]), _mm_or_si128(x[6], x[7])));
  int nonzero = ~_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) & 0xFFFF;
  rows = nonzero & 0xFF00 ? 8 : nonzero & 0x00F0 ? 4 : nonzero & 0x000C ? 2 : 1;
  // Row pass: rows 0..3 in the low lanes, rows 4..7 in the high ones (zero when rows <= 4).
  __m128i yl[8], yh[8];
  RowPass(_mm_unpacklo_epi16(x[1], x[7]), _mm_unpacklo_epi16(x[3], x[5]),
          _mm_unpacklo_epi16(x[2], x[6]), _mm_unpacklo_epi16(x[0], x[4]), yl);
  // zl[r] / zh[r]: row r's outputs for columns 0..3 / 4..7.
  __m128i zl[8], zh[8];
  for (int k = 0; k < 4; k++) {
    zl[k] = yl[k];
    zh[k] = yl[k + 4];
  }
  Transpose4(zl[0], zl[1], zl[2], zl[3]);
  Transpose4(zh[0], zh[1], zh[2], zh[3]);
  if (rows > 4) {
    RowPass(_mm_unpackhi_epi16(x[1], x[7]), _mm_unpackhi_epi16(x[3], x[5]),
            _mm_unpackhi_epi16(x[2], x[6]), _mm_unpackhi_epi16(x[0], x[4]), yh);
    for (int k = 0; k < 4; k++) {
      zl[k + 4] = yh[k];
      zh[k + 4] = yh[k + 4];
    }
    Transpose4(zl[4], zl[5], zl[6], zl[7]);
    Transpose4(zh[4], zh[5], zh[6], zh[7]);
    ColumnsAndStore<8>(zl, zh, out);
  } else if (rows > 2) {
    ColumnsAndStore<4>(zl, zh, out);
  } else if (rows > 1) {
    ColumnsAndStore<2>(zl, zh, out);
  } else {
    ColumnsAndStore<1>(zl, zh, out);
  }
}

// ---- Colour conversion ----------------------------------------------------------------------

inline __m128i Widen(const int8_t *p) {  // eight signed bytes to 16 bits
  __m128i b = _mm_loadl_epi64((const __m128i *)p);
  return _mm_srai_epi16(_mm_unpacklo_epi8(b, b), 8);
}

// One field of eight pixels: the clamped value with only its kept bits.
inline __m128i Field(__m128i base, __m128i t, __m128i keep) {
  __m128i v = _mm_add_epi16(base, t);
  v = _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(255)), _mm_setzero_si128());
  return _mm_and_si128(v, keep);
}

inline __m128i Pixels(__m128i base, __m128i tb, __m128i tg, __m128i tr, __m128i keep) {
  __m128i b = _mm_srli_epi16(Field(base, tb, keep), 3);
  __m128i g = _mm_slli_epi16(Field(base, tg, keep), 3);
  __m128i r = _mm_slli_epi16(Field(base, tr, keep), 8);
  return _mm_or_si128(_mm_or_si128(r, g), b);
}

inline __m128i Reverse8(__m128i v) {
  v = _mm_shufflelo_epi16(v, 0x1B);
  v = _mm_shufflehi_epi16(v, 0x1B);
  return _mm_shuffle_epi32(v, 0x4E);
}

inline void Transpose8(__m128i *a) {
  __m128i b0 = _mm_unpacklo_epi16(a[0], a[1]), b1 = _mm_unpackhi_epi16(a[0], a[1]);
  __m128i b2 = _mm_unpacklo_epi16(a[2], a[3]), b3 = _mm_unpackhi_epi16(a[2], a[3]);
  __m128i b4 = _mm_unpacklo_epi16(a[4], a[5]), b5 = _mm_unpackhi_epi16(a[4], a[5]);
  __m128i b6 = _mm_unpacklo_epi16(a[6], a[7]), b7 = _mm_unpackhi_epi16(a[6], a[7]);
  __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
  __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
  __m128i c4 = _mm_unpacklo_epi32(b4, b6), c5 = _mm_unpackhi_epi32(b4, b6);
  __m128i c6 = _mm_unpacklo_epi32(b5, b7), c7 = _mm_unpackhi_epi32(b5, b7);
  a[0] = _mm_unpacklo_epi64(c0, c4);
  a[1] = _mm_unpackhi_epi64(c0, c4);
  a[2] = _mm_unpacklo_epi64(c1, c5);
  a[3] = _mm_unpackhi_epi64(c1, c5);
  a[4] = _mm_unpacklo_epi64(c2, c6);
  a[5] = _mm_unpackhi_epi64(c2, c6);
  a[6] = _mm_unpacklo_epi64(c3, c7);
  a[7] = _mm_unpackhi_epi64(c3, c7);
}

// Whether rows (or columns) this step apart keep a macroblock's 16-pixel lines from meeting.
inline bool Apart(intptr_t step) { return step >= 32 || step <= -32; }

void Sse2_Macroblock(const int8_t *mb, uint8_t *corner, intptr_t xs, intptr_t ys,
                     const JpgColour *colour) {
  // 128 plus the dither offset of each lane's phase: even rows T2 (-3) and T1 (+1) by x
  // parity, odd rows T3 (+3) and T0 (-1); doubled for the alternative tables.
  int s = colour->alt ? 2 : 1;
  const __m128i even = _mm_set_epi16((short)(128 + s), (short)(128 - 3 * s), (short)(128 + s),
                                     (short)(128 - 3 * s), (short)(128 + s), (short)(128 - 3 * s),
                                     (short)(128 + s), (short)(128 - 3 * s));
  const __m128i odd = _mm_set_epi16((short)(128 - s), (short)(128 + 3 * s), (short)(128 - s),
                                    (short)(128 + 3 * s), (short)(128 - s), (short)(128 + 3 * s),
                                    (short)(128 - s), (short)(128 + 3 * s));
  const __m128i keep = _mm_set1_epi16(colour->alt ? 0xF0 : 0xF8);
  __m128i px[16][2];  // row y: pixels 0..7, 8..15
  for (int cy = 0; cy < 8; cy++) {
    __m128i cb = Widen(mb + 256 + cy * 8), cr = Widen(mb + 320 + cy * 8);
    __m128i tb = _mm_mulhi_epi16(_mm_slli_epi16(cb, 4), _mm_set1_epi16(7257));
    __m128i tr = _mm_mulhi_epi16(_mm_slli_epi16(cr, 4), _mm_set1_epi16(5743));
    __m128i tgl = _mm_madd_epi16(_mm_unpacklo_epi16(cr, cb), Pair(2924, 1409));
    __m128i tgh = _mm_madd_epi16(_mm_unpackhi_epi16(cr, cb), Pair(2924, 1409));
    __m128i tg = _mm_packs_epi32(_mm_srai_epi32(tgl, 12), _mm_srai_epi32(tgh, 12));
    // Twice each term (the index is doubled in the formula), green negated, and each chroma
    // value spread over its two pixels.
    tb = _mm_add_epi16(tb, tb);
    tr = _mm_add_epi16(tr, tr);
    tg = _mm_sub_epi16(_mm_setzero_si128(), _mm_add_epi16(tg, tg));
    __m128i tbl = _mm_unpacklo_epi16(tb, tb), tbh = _mm_unpackhi_epi16(tb, tb);
    __m128i tgl2 = _mm_unpacklo_epi16(tg, tg), tgh2 = _mm_unpackhi_epi16(tg, tg);
    __m128i trl = _mm_unpacklo_epi16(tr, tr), trh = _mm_unpackhi_epi16(tr, tr);
    for (int dy = 0; dy < 2; dy++) {
      int y = 2 * cy + dy;
      const int8_t *lum = mb + (y >> 3) * 128 + (y & 7) * 8;  // left block; the right is +64
      __m128i base = dy ? odd : even;
      __m128i l = Widen(lum), r = Widen(lum + 64);
      px[y][0] = Pixels(_mm_add_epi16(_mm_add_epi16(l, l), base), tbl, tgl2, trl, keep);
      px[y][1] = Pixels(_mm_add_epi16(_mm_add_epi16(r, r), base), tbh, tgh2, trh, keep);
    }
  }
  if ((xs == 2 || xs == -2) && Apart(ys)) {
    for (int y = 0; y < 16; y++) {
      uint8_t *row = corner + (intptr_t)y * ys;
      if (xs == 2) {
        _mm_storeu_si128((__m128i *)row, px[y][0]);
        _mm_storeu_si128((__m128i *)(row + 16), px[y][1]);
      } else {  // pixel x at row - 2x: both halves reversed
        _mm_storeu_si128((__m128i *)(row - 14), Reverse8(px[y][0]));
        _mm_storeu_si128((__m128i *)(row - 30), Reverse8(px[y][1]));
      }
    }
    return;
  }
  if ((ys == 2 || ys == -2) && Apart(xs)) {
    for (int half = 0; half < 2; half++)  // pixels x = 8 half .. 8 half + 7
      for (int y0 = 0; y0 < 16; y0 += 8) {
        __m128i a[8];
        for (int i = 0; i < 8; i++) a[i] = px[y0 + i][half];
        Transpose8(a);  // a[j]: column 8 half + j, rows y0..y0 + 7
        for (int j = 0; j < 8; j++) {
          uint8_t *col = corner + (intptr_t)(8 * half + j) * xs;
          if (ys == 2) _mm_storeu_si128((__m128i *)(col + 2 * y0), a[j]);
          else _mm_storeu_si128((__m128i *)(col - 2 * (y0 + 7)), Reverse8(a[j]));
        }
      }
    return;
  }
  // Any other layout, where pixels may even share addresses: the plain kernel's order.
  Jpg_PlainMacroblock(mb, corner, xs, ys, colour);
}

const JpgKernelSet k_sse2_kernels = {JPG_KERNELS_SSE2, k_jpg_transposed, Sse2_Transform,
                                     Sse2_Macroblock};

}  // namespace

const JpgKernelSet *Jpg_Sse2Kernels(void) {
  return __builtin_cpu_supports("sse2") ? &k_sse2_kernels : nullptr;
}

#else  // no SSE2 in this build

const JpgKernelSet *Jpg_Sse2Kernels(void) { return nullptr; }

#endif
