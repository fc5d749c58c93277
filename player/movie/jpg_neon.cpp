// NEON kernels of the movie frame decoder (ARM): the same bytes as the plain ones in jpg.cpp,
// by the same plan as the SSE2 set (jpg_sse2.cpp says why each step is exact).
//
// Transform: transposed coefficients, the row pass eight rows side by side with widening
// multiplies of 16-bit coefficients (products and their sums stay below 2^31), the row
// outputs transposed in 4 x 4 pieces, the column pass four columns a register with 32-bit
// multiplies, rows past the block's last coded row left out. Samples are the outputs >> 17
// narrowed twice, which keeps their low 8 bits as the plain kernel's cast does.
//
// Colour conversion: the dither tables' formula eight pixels a register (every index the
// samples make lies inside the tables, which hold exactly that formula), the chroma terms by
// widening multiplies shifted by 12; stored by rows, by columns after an 8 x 8 transpose, or
// mirrored; other layouts take the plain kernel.
#include "player/movie/jpg_kernels.h"

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#include <arm_neon.h>

#if defined(__linux__) && !defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

// The row pass of four rows; xk holds coefficient column k of those rows.
inline void RowPass(int16x4_t x0, int16x4_t x1, int16x4_t x2, int16x4_t x3, int16x4_t x4,
                    int16x4_t x5, int16x4_t x6, int16x4_t x7, int32x4_t *y) {
  int32x4_t u = vmlal_n_s16(vmull_n_s16(x1, 125), x7, 25);
  int32x4_t b = vmlsl_n_s16(vmull_n_s16(x1, 25), x7, 125);
  int32x4_t h = vmlal_n_s16(vmull_n_s16(x3, 106), x5, 71);
  int32x4_t g = vmlsl_n_s16(vmull_n_s16(x5, 106), x3, 71);
  int32x4_t e = vmulq_n_s32(vshrq_n_s32(vsubq_s32(vsubq_s32(vaddq_s32(u, b), h), g), 7), 90);
  int32x4_t d = vmulq_n_s32(vshrq_n_s32(vsubq_s32(vsubq_s32(vaddq_s32(u, g), h), b), 7), 90);
  u = vaddq_s32(u, h);
  b = vaddq_s32(b, g);
  int32x4_t m = vmlal_n_s16(vmull_n_s16(x2, 118), x6, 49);
  int32x4_t h2 = vmlsl_n_s16(vmull_n_s16(x2, 49), x6, 118);
  int32x4_t o = vmull_n_s16(vadd_s16(x0, x4), 90);  // |x0 + x4| <= 4096 fits 16 bits
  int32x4_t f = vmull_n_s16(vsub_s16(x0, x4), 90);
  y[0] = vaddq_s32(vaddq_s32(o, m), u);
  y[7] = vsubq_s32(vaddq_s32(o, m), u);
  y[1] = vaddq_s32(vaddq_s32(f, h2), e);
  y[6] = vsubq_s32(vaddq_s32(f, h2), e);
  y[2] = vsubq_s32(vaddq_s32(f, d), h2);
  y[5] = vsubq_s32(vsubq_s32(f, h2), d);
  y[3] = vaddq_s32(vsubq_s32(o, m), b);
  y[4] = vsubq_s32(vsubq_s32(o, m), b);
}

inline void Transpose4(int32x4_t &a, int32x4_t &b, int32x4_t &c, int32x4_t &d) {
  int32x4x2_t ab = vtrnq_s32(a, b), cd = vtrnq_s32(c, d);
  a = vcombine_s32(vget_low_s32(ab.val[0]), vget_low_s32(cd.val[0]));
  b = vcombine_s32(vget_low_s32(ab.val[1]), vget_low_s32(cd.val[1]));
  c = vcombine_s32(vget_high_s32(ab.val[0]), vget_high_s32(cd.val[0]));
  d = vcombine_s32(vget_high_s32(ab.val[1]), vget_high_s32(cd.val[1]));
}

// The column pass of four columns whose inputs are zero from row kRows on.
template <int kRows>
inline void ColumnPass(const int32x4_t *x, int32x4_t *w) {
  if (kRows == 1) {
    int32x4_t v = vmulq_n_s32(x[0], 90);
    for (int r = 0; r < 8; r++) w[r] = v;
    return;
  }
  int32x4_t zero = vdupq_n_s32(0);
  int32x4_t u = vmulq_n_s32(x[1], 125), b = vmulq_n_s32(x[1], 25);
  int32x4_t h = zero, g = zero, m = zero, h2 = zero, o, f;
  if (kRows > 4) {  // multiply-accumulates: one instruction a term, as in the plain formula
    u = vmlaq_n_s32(u, x[7], 25);
    b = vmlsq_n_s32(b, x[7], 125);
    h = vmlaq_n_s32(vmulq_n_s32(x[3], 106), x[5], 71);
    g = vmlsq_n_s32(vmulq_n_s32(x[5], 106), x[3], 71);
    m = vmlaq_n_s32(vmulq_n_s32(x[2], 118), x[6], 49);
    h2 = vmlsq_n_s32(vmulq_n_s32(x[2], 49), x[6], 118);
    o = vmulq_n_s32(vaddq_s32(x[0], x[4]), 90);
    f = vmulq_n_s32(vsubq_s32(x[0], x[4]), 90);
  } else {
    if (kRows > 2) {
      h = vmulq_n_s32(x[3], 106);
      g = vmlsq_n_s32(zero, x[3], 71);
      m = vmulq_n_s32(x[2], 118);
      h2 = vmulq_n_s32(x[2], 49);
    }
    o = f = vmulq_n_s32(x[0], 90);
  }
  int32x4_t e = vmulq_n_s32(vshrq_n_s32(vsubq_s32(vsubq_s32(vaddq_s32(u, b), h), g), 7), 90);
  int32x4_t d = vmulq_n_s32(vshrq_n_s32(vsubq_s32(vsubq_s32(vaddq_s32(u, g), h), b), 7), 90);
  u = vaddq_s32(u, h);
  b = vaddq_s32(b, g);
  w[0] = vaddq_s32(vaddq_s32(o, m), u);
  w[7] = vsubq_s32(vaddq_s32(o, m), u);
  w[1] = vaddq_s32(vaddq_s32(f, h2), e);
  w[6] = vsubq_s32(vaddq_s32(f, h2), e);
  w[2] = vsubq_s32(vaddq_s32(f, d), h2);
  w[5] = vsubq_s32(vsubq_s32(f, h2), d);
  w[3] = vaddq_s32(vsubq_s32(o, m), b);
  w[4] = vsubq_s32(vsubq_s32(o, m), b);
}

template <int kRows>
void ColumnsAndStore(const int32x4_t *zl, const int32x4_t *zh, int8_t *out) {
  int32x4_t wl[8], wh[8];
  ColumnPass<kRows>(zl, wl);
  ColumnPass<kRows>(zh, wh);
  for (int r = 0; r < 8; r++) {
    int16x8_t v =
        vcombine_s16(vmovn_s32(vshrq_n_s32(wl[r], 17)), vmovn_s32(vshrq_n_s32(wh[r], 17)));
    vst1_s8(out + 8 * r, vmovn_s16(v));
  }
}

void Neon_Transform(int16_t *coef, int rows, int8_t *out) {
  int16x8_t x[8];
  for (int k = 0; k < 8; k++) x[k] = vld1q_s16(coef + 8 * k);
  int32x4_t yl[8], yh[8], zl[8], zh[8];
  RowPass(vget_low_s16(x[0]), vget_low_s16(x[1]), vget_low_s16(x[2]), vget_low_s16(x[3]),
          vget_low_s16(x[4]), vget_low_s16(x[5]), vget_low_s16(x[6]), vget_low_s16(x[7]), yl);
  for (int k = 0; k < 4; k++) {
    zl[k] = yl[k];
    zh[k] = yl[k + 4];
  }
  Transpose4(zl[0], zl[1], zl[2], zl[3]);
  Transpose4(zh[0], zh[1], zh[2], zh[3]);
  if (rows > 4) {
    RowPass(vget_high_s16(x[0]), vget_high_s16(x[1]), vget_high_s16(x[2]), vget_high_s16(x[3]),
            vget_high_s16(x[4]), vget_high_s16(x[5]), vget_high_s16(x[6]), vget_high_s16(x[7]),
            yh);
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

inline int16x8_t Field(int16x8_t base, int16x8_t t, int16x8_t keep) {
  int16x8_t v = vaddq_s16(base, t);
  v = vmaxq_s16(vminq_s16(v, vdupq_n_s16(255)), vdupq_n_s16(0));
  return vandq_s16(v, keep);
}

inline uint16x8_t Pixels(int16x8_t base, int16x8_t tb, int16x8_t tg, int16x8_t tr,
                         int16x8_t keep) {
  uint16x8_t b = vshrq_n_u16(vreinterpretq_u16_s16(Field(base, tb, keep)), 3);
  uint16x8_t g = vshlq_n_u16(vreinterpretq_u16_s16(Field(base, tg, keep)), 3);
  uint16x8_t r = vshlq_n_u16(vreinterpretq_u16_s16(Field(base, tr, keep)), 8);
  return vorrq_u16(vorrq_u16(r, g), b);
}

inline uint16x8_t Reverse8(uint16x8_t v) {
  v = vrev64q_u16(v);
  return vcombine_u16(vget_high_u16(v), vget_low_u16(v));
}

inline void Transpose8(uint16x8_t *a) {
  uint16x8x2_t t0 = vtrnq_u16(a[0], a[1]), t1 = vtrnq_u16(a[2], a[3]);
  uint16x8x2_t t2 = vtrnq_u16(a[4], a[5]), t3 = vtrnq_u16(a[6], a[7]);
  uint32x4x2_t u0 = vtrnq_u32(vreinterpretq_u32_u16(t0.val[0]), vreinterpretq_u32_u16(t1.val[0]));
  uint32x4x2_t u1 = vtrnq_u32(vreinterpretq_u32_u16(t0.val[1]), vreinterpretq_u32_u16(t1.val[1]));
  uint32x4x2_t u2 = vtrnq_u32(vreinterpretq_u32_u16(t2.val[0]), vreinterpretq_u32_u16(t3.val[0]));
  uint32x4x2_t u3 = vtrnq_u32(vreinterpretq_u32_u16(t2.val[1]), vreinterpretq_u32_u16(t3.val[1]));
#define TOVAN_JOIN(lohi, p, q) \
  vreinterpretq_u16_u32(vcombine_u32(vget_##lohi##_u32(p), vget_##lohi##_u32(q)))
  a[0] = TOVAN_JOIN(low, u0.val[0], u2.val[0]);
  a[4] = TOVAN_JOIN(high, u0.val[0], u2.val[0]);
  a[2] = TOVAN_JOIN(low, u0.val[1], u2.val[1]);
  a[6] = TOVAN_JOIN(high, u0.val[1], u2.val[1]);
  a[1] = TOVAN_JOIN(low, u1.val[0], u3.val[0]);
  a[5] = TOVAN_JOIN(high, u1.val[0], u3.val[0]);
  a[3] = TOVAN_JOIN(low, u1.val[1], u3.val[1]);
  a[7] = TOVAN_JOIN(high, u1.val[1], u3.val[1]);
#undef TOVAN_JOIN
}

inline bool Apart(intptr_t step) { return step >= 32 || step <= -32; }

// (v x c) >> 12 of eight samples (products below 2^20), narrowed back to 16 bits.
inline int16x8_t MulShift12(int16x8_t v, int16_t c) {
  int32x4_t lo = vshrq_n_s32(vmull_n_s16(vget_low_s16(v), c), 12);
  int32x4_t hi = vshrq_n_s32(vmull_n_s16(vget_high_s16(v), c), 12);
  return vcombine_s16(vmovn_s32(lo), vmovn_s32(hi));
}

void Neon_Macroblock(const int8_t *mb, uint8_t *corner, intptr_t xs, intptr_t ys,
                     const JpgColour *colour) {
  int s = colour->alt ? 2 : 1;
  const int16_t even_k[8] = {(int16_t)(128 - 3 * s), (int16_t)(128 + s), (int16_t)(128 - 3 * s),
                             (int16_t)(128 + s),     (int16_t)(128 - 3 * s), (int16_t)(128 + s),
                             (int16_t)(128 - 3 * s), (int16_t)(128 + s)};
  const int16_t odd_k[8] = {(int16_t)(128 + 3 * s), (int16_t)(128 - s), (int16_t)(128 + 3 * s),
                            (int16_t)(128 - s),     (int16_t)(128 + 3 * s), (int16_t)(128 - s),
                            (int16_t)(128 + 3 * s), (int16_t)(128 - s)};
  const int16x8_t even = vld1q_s16(even_k), odd = vld1q_s16(odd_k);
  const int16x8_t keep = vdupq_n_s16(colour->alt ? 0xF0 : 0xF8);
  uint16x8_t px[16][2];
  for (int cy = 0; cy < 8; cy++) {
    int16x8_t cb = vmovl_s8(vld1_s8(mb + 256 + cy * 8)), cr = vmovl_s8(vld1_s8(mb + 320 + cy * 8));
    int16x8_t tb = MulShift12(cb, 7257), tr = MulShift12(cr, 5743);
    int32x4_t gl = vmlal_n_s16(vmull_n_s16(vget_low_s16(cr), 2924), vget_low_s16(cb), 1409);
    int32x4_t gh = vmlal_n_s16(vmull_n_s16(vget_high_s16(cr), 2924), vget_high_s16(cb), 1409);
    int16x8_t tg = vcombine_s16(vmovn_s32(vshrq_n_s32(gl, 12)), vmovn_s32(vshrq_n_s32(gh, 12)));
    tb = vaddq_s16(tb, tb);
    tr = vaddq_s16(tr, tr);
    tg = vnegq_s16(vaddq_s16(tg, tg));
    int16x8x2_t tb2 = vzipq_s16(tb, tb), tg2 = vzipq_s16(tg, tg), tr2 = vzipq_s16(tr, tr);
    for (int dy = 0; dy < 2; dy++) {
      int y = 2 * cy + dy;
      const int8_t *lum = mb + (y >> 3) * 128 + (y & 7) * 8;
      int16x8_t base = dy ? odd : even;
      int16x8_t l = vmovl_s8(vld1_s8(lum)), r = vmovl_s8(vld1_s8(lum + 64));
      px[y][0] = Pixels(vaddq_s16(vaddq_s16(l, l), base), tb2.val[0], tg2.val[0], tr2.val[0], keep);
      px[y][1] = Pixels(vaddq_s16(vaddq_s16(r, r), base), tb2.val[1], tg2.val[1], tr2.val[1], keep);
    }
  }
  if ((xs == 2 || xs == -2) && Apart(ys)) {
    for (int y = 0; y < 16; y++) {
      uint8_t *row = corner + (intptr_t)y * ys;
      if (xs == 2) {
        vst1q_u16((uint16_t *)row, px[y][0]);
        vst1q_u16((uint16_t *)(row + 16), px[y][1]);
      } else {
        vst1q_u16((uint16_t *)(row - 14), Reverse8(px[y][0]));
        vst1q_u16((uint16_t *)(row - 30), Reverse8(px[y][1]));
      }
    }
    return;
  }
  if ((ys == 2 || ys == -2) && Apart(xs)) {
    for (int half = 0; half < 2; half++)
      for (int y0 = 0; y0 < 16; y0 += 8) {
        uint16x8_t a[8];
        for (int i = 0; i < 8; i++) a[i] = px[y0 + i][half];
        Transpose8(a);
        for (int j = 0; j < 8; j++) {
          uint8_t *col = corner + (intptr_t)(8 * half + j) * xs;
          if (ys == 2) vst1q_u16((uint16_t *)(col + 2 * y0), a[j]);
          else vst1q_u16((uint16_t *)(col - 2 * (y0 + 7)), Reverse8(a[j]));
        }
      }
    return;
  }
  Jpg_PlainMacroblock(mb, corner, xs, ys, colour);
}

const JpgKernelSet k_neon_kernels = {JPG_KERNELS_NEON, k_jpg_transposed, Neon_Transform,
                                     Neon_Macroblock};

}  // namespace

const JpgKernelSet *Jpg_NeonKernels(void) {
#if defined(__aarch64__)
  return &k_neon_kernels;  // every 64-bit ARM processor has it
#elif defined(__linux__)
  return (getauxval(AT_HWCAP) & HWCAP_NEON) ? &k_neon_kernels : nullptr;
#else
  return &k_neon_kernels;  // built for NEON: the build's target has it
#endif
}

#else  // no NEON in this build

const JpgKernelSet *Jpg_NeonKernels(void) { return nullptr; }

#endif
