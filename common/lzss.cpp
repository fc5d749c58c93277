// The archive's compressed stream: LZSS over a 4096-byte ring (positions 0..4077 zero at the
// start, writing from 4078), matches of 3..18 bytes given as absolute ring positions, groups of
// one flag byte (bit 1 = literal, from bit 0 up) and up to 8 items, and every stream byte k
// stored rotated left by k mod 8.
//
// The decoder keeps no ring: ring position p holds the output byte d places back, where
// d = (write position - p) mod 4096 in 1..4096, or a zero of the initial ring when that byte
// lies before the start of the output. So a match is a copy from the output itself.
//
// The compressor is the classic binary-search-tree coder; it must give the same bytes for the
// same input, so its tree walk and its tie rules are kept exactly.
#include <stdlib.h>
#include <string.h>

#include "common/archive.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define LZ_HAVE_SHUFFLE 1
#else
#define LZ_HAVE_SHUFFLE 0
#endif

enum {
  LZ_RING = 4096,
  LZ_MAX_MATCH = 18,
  LZ_THRESHOLD = 2,       // matches of this length or shorter are sent as literals
  LZ_START = 4078,        // first write position = LZ_RING - LZ_MAX_MATCH
  LZ_NONE = LZ_RING,      // "no node" in the tree arrays
  LZ_GROUP_IN = 17,       // most stream bytes one group takes: flag + 8 matches of 2 bytes
};

static inline uint8_t Lz_RotRight(uint8_t b, uint32_t k) {
  unsigned s = k & 7;
  return (uint8_t)((b >> s) | (b << ((8 - s) & 7)));
}
static inline uint8_t Lz_RotLeft(uint8_t b, uint32_t k) {
  unsigned s = k & 7;
  return (uint8_t)((b << s) | (b >> ((8 - s) & 7)));
}

// Distance back in the output of ring position p when the next output index is o.
static inline uint32_t Lz_Distance(uint32_t o, uint32_t p) {
  uint32_t d = ((LZ_START + o) - p) & (LZ_RING - 1);
  return d ? d : (uint32_t)LZ_RING;
}

// A match near the start of the output, where some bytes come from the zeros of the ring.
static void Lz_CopyEarly(uint8_t *out, uint32_t o, uint32_t d, uint32_t len) {
  for (uint32_t j = 0; j < len; j++, o++) out[o] = o >= d ? out[o - d] : 0;
}

static inline uint64_t Lz_Load8(const uint8_t *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
static inline void Lz_Store8(uint8_t *p, uint64_t v) { memcpy(p, &v, 8); }

// A match whose source lies wholly in the output (o >= d), byte by byte: the careful path.
static inline void Lz_CopyMatch(uint8_t *out, uint32_t o, uint32_t d, uint32_t len) {
  uint8_t *dst = out + o;
  const uint8_t *src = dst - d;
  if (d >= len) memcpy(dst, src, len);
  else
    for (uint32_t j = 0; j < len; j++) dst[j] = src[j];  // overlapping: a run
}

// Bytes a fast copy may write from its start, and so how many the fast group keeps free.
enum { LZ_COPY_OVER = 40 };

// The same for the fast group, which guarantees LZ_COPY_OVER writable bytes from dst and
// o >= 8. The bytes past len are scratch that later items overwrite or that lie past the
// decoded length, which the fast group never reaches. Every case but the rare d = 17 reads
// only bytes written before the match, never its own stores (reading a store still in
// flight stalls).
//   d >= len: the source lies wholly before dst: 24 bytes are read, then written (the ones
//   past len may be stale, as may their copies).
//   d = 17 < len: 16 bytes, then 8 more (the second of them is the first of the match).
//   8 < d <= 16, d < len: the d bytes before dst, read as two overlapping 8-byte words, are
//   written twice, d bytes apart (2d > 18).
//   d <= 8: the last d bytes before dst are spread over an 8-byte word by one multiplication
//   (the copies do not overlap, so nothing carries) and the word is stored four times,
//   (8 / d) * d bytes apart, so every store starts at the same phase.
static inline void Lz_CopyFast(uint8_t *dst, uint32_t d, uint32_t len) {
  const uint8_t *src = dst - d;
  if (d >= len) {
    uint64_t a = Lz_Load8(src), b = Lz_Load8(src + 8), c = Lz_Load8(src + 16);
    Lz_Store8(dst, a);
    Lz_Store8(dst + 8, b);
    Lz_Store8(dst + 16, c);
  } else if (d > 16) {  // 17, with a length of 18: the last byte repeats the first
    memcpy(dst, src, 16);
    Lz_Store8(dst + 16, Lz_Load8(src + 16));
  } else if (d > 8) {
    uint64_t lo = Lz_Load8(src), hi = Lz_Load8(dst - 8);
    Lz_Store8(dst, lo);
    Lz_Store8(dst + d - 8, hi);
    Lz_Store8(dst + d, lo);
    Lz_Store8(dst + 2 * d - 8, hi);
  } else {
    static const uint64_t k_spread[9] = {
        0, 0x0101010101010101ull, 0x0001000100010001ull, 0x0001000001000001ull,
        0x0000000100000001ull, 0x0000010000000001ull, 0x0001000000000001ull,
        0x0100000000000001ull, 1};
    static const uint8_t k_step[9] = {0, 8, 8, 6, 8, 5, 6, 7, 8};
    uint64_t v;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = (d == 1 ? src[0] : Lz_Load8(dst - 8) >> (64 - 8 * d)) * k_spread[d];
#else
    uint8_t b[8];
    for (int i = 0; i < 8; i++) b[i] = src[i % d];
    memcpy(&v, b, 8);
#endif
    uint32_t step = k_step[d];
    Lz_Store8(dst, v);
    Lz_Store8(dst + step, v);
    Lz_Store8(dst + 2 * step, v);
    Lz_Store8(dst + 3 * step, v);
  }
}

#if LZ_HAVE_SHUFFLE
// Byte selections for the shuffle copy, by class c = min(d, 18). The first 16 bytes of the
// match are chosen from A = the 16 bytes at dst - d, bytes 2..17 from A or C = the 16 bytes
// at dst - d + 2 (a selector with the top bit set gives zero, so the two choices are OR'd).
struct alignas(16) LzShuffle {
  uint8_t first[16];
  uint8_t second_a[16];
  uint8_t second_c[16];
  uint8_t pad[16];
};
static LzShuffle g_lz_shuffle[19];

// Rotations of a run's pattern, by distance d = 1..16 and count n = 0..18: byte i of the
// selection is (i + n) mod d, so a register whose bytes 0..d-1 hold the period gives the
// pattern n bytes further on. g_lz_tail[d] picks the d bytes before a match out of the 16
// bytes that end there and repeats them: the pattern at the match's start.
static uint8_t g_lz_rot[17][19][16] __attribute__((aligned(16)));
static uint8_t g_lz_tail[17][16] __attribute__((aligned(16)));

static void Lz_ShuffleInit() {
  for (uint32_t d = 1; d <= 16; d++) {
    for (uint32_t n = 0; n <= 18; n++)
      for (uint32_t i = 0; i < 16; i++) g_lz_rot[d][n][i] = (uint8_t)((i + n) % d);
    for (uint32_t i = 0; i < 16; i++) g_lz_tail[d][i] = (uint8_t)(16 - d + i % d);
  }
  for (uint32_t c = 1; c <= 18; c++) {
    LzShuffle *t = &g_lz_shuffle[c];
    for (uint32_t i = 0; i < 16; i++) {
      t->first[i] = (uint8_t)(c >= 16 ? i : i % c);
      uint32_t j = (i + 2) % c;  // source byte of match byte i + 2 (c = 18 stands for d >= 18)
      if (c >= 18) j = i + 2;
      t->second_a[i] = j < 16 && c <= 17 && !(c == 17 && i < 15) ? (uint8_t)j : 0x80;
      t->second_c[i] = (c == 17 && i < 15) || c >= 18 ? (uint8_t)i : 0x80;
    }
  }
}

// Any match of the fast group, one path for every distance: byte i of the match is byte
// i mod d of the d bytes before dst (i < 18), which for d < 16 makes the pattern of a run
// out of the bytes read, so nothing reads a byte the match itself writes. The 16-byte loads
// reach up to 18 bytes past dst - d and the stores 18 bytes past dst, inside the fast
// group's LZ_COPY_OVER; the bytes past len are scratch, as for Lz_CopyFast.
__attribute__((target("ssse3"))) static inline void Lz_CopyShuffle(
    uint8_t *dst, uint32_t d) {
  const LzShuffle *t = &g_lz_shuffle[d < 18 ? d : 18];
  const uint8_t *src = dst - d;
  __m128i a = _mm_loadu_si128((const __m128i *)src);
  __m128i c = _mm_loadu_si128((const __m128i *)(src + 2));
  __m128i lo = _mm_shuffle_epi8(a, _mm_load_si128((const __m128i *)t->first));
  __m128i hi = _mm_or_si128(_mm_shuffle_epi8(a, _mm_load_si128((const __m128i *)t->second_a)),
                            _mm_shuffle_epi8(c, _mm_load_si128((const __m128i *)t->second_c)));
  _mm_storeu_si128((__m128i *)dst, lo);
  _mm_storeu_si128((__m128i *)(dst + 2), hi);
}

// A run: matches one after another at one distance d <= 16 continue one periodic fill. The
// pattern at the write position is kept in a register, so a match of the run is written from
// it without reading the bytes the match before has just stored (a load that spans stores
// still in flight waits for them, tens of cycles on some processors).
struct LzRun {
  __m128i pat;  // bytes 0..15 the output would hold from the write position on
  uint32_t d;   // the run's distance; 0 when the last item was not a match of one
};

// The pattern of a match at distance d <= 16 at dst: the run's own when it goes on, else the
// d bytes before dst repeated. (Turning the old run's register back to the bytes before dst,
// where a run changes its distance, measured slower than reading them.)
__attribute__((target("ssse3"))) static inline __m128i Lz_RunStart(const uint8_t *dst,
                                                                   uint32_t d, const LzRun *run) {
  if (d == run->d) return run->pat;
  return _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(dst - 16)),
                          _mm_load_si128((const __m128i *)g_lz_tail[d]));
}

// The run after len bytes at distance d written from pattern lo; turn is len itself or any
// number up to 18 equal to it mod d (a table index, so no division for one match).
__attribute__((target("ssse3"))) static inline void Lz_RunOn(LzRun *run, __m128i lo, uint32_t d,
                                                             uint32_t len, uint32_t turn) {
  (void)len;
  run->pat = _mm_shuffle_epi8(lo, _mm_load_si128((const __m128i *)g_lz_rot[d][turn]));
  run->d = d;
}

// A match of the fast group (o >= 16) through the run: its own distance's pattern, from the
// register when it continues the run, else from the 16 bytes before dst; longer distances
// take the shuffle copy and end the run.
__attribute__((target("ssse3"))) static inline void Lz_CopyRun(uint8_t *dst, uint32_t d,
                                                               uint32_t len, LzRun *run) {
  if (d > 16) {
    Lz_CopyFast(dst, d, len);
    run->d = 0;
    return;
  }
  __m128i lo = Lz_RunStart(dst, d, run);
  __m128i hi = _mm_shuffle_epi8(lo, _mm_load_si128((const __m128i *)g_lz_rot[d][2]));
  _mm_storeu_si128((__m128i *)dst, lo);
  _mm_storeu_si128((__m128i *)(dst + 2), hi);
  Lz_RunOn(run, lo, d, len, len);
}

// A group of eight matches (its 16 unrotated stream bytes g) that all go on at one distance
// d <= 16 from where the one before ended: one periodic fill of their whole length, written
// 16 bytes at a time from the pattern register turned on by 16 mod d between stores. Returns
// 0, having written nothing, when the group is not such a run. The stores reach up to 15
// bytes past the group's end, inside the fast group's room.
__attribute__((target("ssse3"))) static inline int Lz_RunGroup(uint8_t *out, uint32_t *o,
                                                               const uint8_t *g, LzRun *run) {
  uint32_t p = g[0] | ((g[1] & 0xF0) << 4), total = (g[1] & 0x0F) + 3;
  uint32_t d = Lz_Distance(*o, p);
  if (d > 16) return 0;
  for (int i = 2; i < 16; i += 2) {
    uint32_t q = g[i] | ((g[i + 1] & 0xF0) << 4);
    if (q != ((p + total) & (LZ_RING - 1))) return 0;  // not where the run has got to
    total += (g[i + 1] & 0x0F) + 3;
  }
  uint8_t *dst = out + *o;
  __m128i pat = Lz_RunStart(dst, d, run);
  const __m128i step = _mm_load_si128((const __m128i *)g_lz_rot[d][16 % d]);
  __m128i at = pat;
  for (uint32_t off = 0; off < total; off += 16) {
    _mm_storeu_si128((__m128i *)(dst + off), at);
    at = _mm_shuffle_epi8(at, step);
  }
  Lz_RunOn(run, pat, d, total, total % d);
  *o += total;
  return 1;
}
#else
// Without SSSE3 only Lz_Decode<0> is instantiated; the names still have to exist for the
// template's discarded branches.
struct LzRun {
  uint32_t d;
};
static inline void Lz_CopyRun(uint8_t *, uint32_t, uint32_t, LzRun *) {}
static inline int Lz_RunGroup(uint8_t *, uint32_t *, const uint8_t *, LzRun *) { return 0; }
#endif

// Eight literals at stream position k: byte i is rotated right by (k + i) mod 8. With SSE2
// every byte widens to 16 bits and is multiplied by 2^(8 - shift): its low byte then holds
// b << (8 - shift) and its high byte b >> shift, and the two OR'd give the rotation.
static inline void Lz_Literals8(uint8_t *dst, const uint8_t *src, uint32_t k) {
#if defined(__SSE2__)
  static const int16_t k_mul[8][8] = {
#define LZ_ROW(p) {(int16_t)(256 >> (p & 7)), (int16_t)(256 >> ((p + 1) & 7)),                \
                   (int16_t)(256 >> ((p + 2) & 7)), (int16_t)(256 >> ((p + 3) & 7)),          \
                   (int16_t)(256 >> ((p + 4) & 7)), (int16_t)(256 >> ((p + 5) & 7)),          \
                   (int16_t)(256 >> ((p + 6) & 7)), (int16_t)(256 >> ((p + 7) & 7))}
      LZ_ROW(0), LZ_ROW(1), LZ_ROW(2), LZ_ROW(3), LZ_ROW(4), LZ_ROW(5), LZ_ROW(6), LZ_ROW(7)
#undef LZ_ROW
  };
  __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)src), _mm_setzero_si128());
  __m128i x = _mm_mullo_epi16(b, _mm_loadu_si128((const __m128i *)k_mul[k & 7]));
  x = _mm_or_si128(x, _mm_srli_epi16(x, 8));
  x = _mm_and_si128(x, _mm_set1_epi16(0xFF));
  _mm_storel_epi64((__m128i *)dst, _mm_packus_epi16(x, x));
#else
  for (uint32_t i = 0; i < 8; i++) dst[i] = Lz_RotRight(src[i], k + i);
#endif
}

// Decodes with Lz_CopyShuffle (kShuffle) or Lz_CopyFast in the fast group; the rest is the same.
template <int kShuffle>
static inline __attribute__((always_inline)) int Lz_Decode(const uint8_t *in, uint32_t in_len,
                                                           uint8_t *out, uint32_t out_len) {
  uint32_t k = 0, o = 0;
  if (out_len && (!in || !out)) return 0;
  LzRun run;
  memset(&run, 0, sizeof run);
  while (o < out_len) {
    if (k >= in_len) return 0;
    unsigned flags = Lz_RotRight(in[k], k);
    // Eight literals (incompressible stretches) that fit: no test per item.
    if (flags == 0xFF && in_len - k >= 9 && out_len - o >= 8) {
      Lz_Literals8(out + o, in + k + 1, k + 1);
      o += 8;
      k += 9;
      run.d = 0;
      continue;
    }
    k++;
    // Fast group: every input byte it can need is there (16 after the flag byte), and every
    // output byte it can write (the last match starts at most 7 x 18 bytes in, and writes at
    // most LZ_COPY_OVER bytes) fits before out_len. A match reaching before the output start
    // (the ring's zero area) takes the early copy.
    if (o >= (kShuffle ? 16u : 8u) && in_len - k >= LZ_GROUP_IN - 1 &&
        out_len - o >= 7 * LZ_MAX_MATCH + LZ_COPY_OVER) {
      if constexpr (kShuffle != 0) {
        // Eight matches once the output is a ring's length in (no match reaches before its
        // start): the 16 stream bytes are unrotated at once, and no flag bit is tested.
        if (flags == 0 && o >= LZ_RING) {
          uint8_t g[16];
          Lz_Literals8(g, in + k, k);
          Lz_Literals8(g + 8, in + k + 8, k + 8);
          k += 16;
          if (Lz_RunGroup(out, &o, g, &run)) continue;
          for (int i = 0; i < 16; i += 2) {
            uint32_t len = (g[i + 1] & 0x0F) + 3;
            Lz_CopyRun(out + o, Lz_Distance(o, g[i] | ((g[i + 1] & 0xF0) << 4)), len, &run);
            o += len;
          }
          continue;
        }
      }
      for (int bit = 0; bit < 8; bit++, flags >>= 1) {
        if (flags & 1) {
          out[o++] = Lz_RotRight(in[k], k);
          k++;
          run.d = 0;
        } else {
          uint32_t b0 = Lz_RotRight(in[k], k), b1 = Lz_RotRight(in[k + 1], k + 1);
          k += 2;
          uint32_t len = (b1 & 0x0F) + 3;
          uint32_t d = Lz_Distance(o, b0 | ((b1 & 0xF0) << 4));
          if (d > o) {
            Lz_CopyEarly(out, o, d, len);
            run.d = 0;
          } else if constexpr (kShuffle != 0) {
            Lz_CopyRun(out + o, d, len, &run);
          } else {
            Lz_CopyFast(out + o, d, len);
          }
          o += len;
        }
      }
      continue;
    }
    // Careful group: checks every byte it takes and every byte it gives.
    run.d = 0;
    for (int bit = 0; bit < 8 && o < out_len; bit++, flags >>= 1) {
      if (flags & 1) {
        if (k >= in_len) return 0;
        out[o++] = Lz_RotRight(in[k], k);
        k++;
        continue;
      }
      if (in_len - k < 2) return 0;
      uint32_t b0 = Lz_RotRight(in[k], k), b1 = Lz_RotRight(in[k + 1], k + 1);
      k += 2;
      uint32_t len = (b1 & 0x0F) + 3;
      if (len > out_len - o) return 0;  // the match runs past the decoded length
      uint32_t d = Lz_Distance(o, b0 | ((b1 & 0xF0) << 4));
      if (o < d) Lz_CopyEarly(out, o, d, len);
      else Lz_CopyMatch(out, o, d, len);
      o += len;
    }
  }
  return 1;
}


#if LZ_HAVE_SHUFFLE
__attribute__((target("ssse3"), flatten)) static int Lz_DecodeShuffle(const uint8_t *in, uint32_t in_len,
                                                              uint8_t *out, uint32_t out_len) {
  return Lz_Decode<1>(in, in_len, out, out_len);
}
#endif

#if LZ_HAVE_SHUFFLE
// 1 when the shuffle path is in use: the processor has SSSE3 and the tables are built.
static int Lz_UseShuffle() {
  static const int use = __builtin_cpu_supports("ssse3") ? (Lz_ShuffleInit(), 1) : 0;
  return use;
}
#endif

int Arc_Decode(const uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t out_len) {
#if LZ_HAVE_SHUFFLE
  if (Lz_UseShuffle()) return Lz_DecodeShuffle(in, in_len, out, out_len);
#endif
  return Lz_Decode<0>(in, in_len, out, out_len);
}

int Arc_DecodePlain(const uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t out_len) {
  return Lz_Decode<0>(in, in_len, out, out_len);
}

// ---- Compressor ----------------------------------------------------------------------------
// Tree over ring positions: one binary search tree per first byte (roots at LZ_RING + 1 + byte
// in rson), strings of LZ_MAX_MATCH bytes compared as unsigned bytes.
struct LzEncoder {
  uint8_t text[LZ_RING + LZ_MAX_MATCH - 1];  // ring plus a copy of its first 17 bytes
  int lson[LZ_RING + 1];
  int rson[LZ_RING + 257];
  int dad[LZ_RING + 1];
  int match_pos;
  int match_len;
};

// Inserts the string at r; leaves the longest match found on the way in match_pos/match_len
// (the first met wins among equals). A full-length match replaces the old node by r.
static void Lz_Insert(LzEncoder *e, int r) {
  const uint8_t *key = &e->text[r];
  int cmp = 1;
  int p = LZ_RING + 1 + key[0];
  e->rson[r] = e->lson[r] = LZ_NONE;
  e->match_len = 0;
  for (;;) {
    int *child = cmp >= 0 ? &e->rson[p] : &e->lson[p];
    if (*child == LZ_NONE) {
      *child = r;
      e->dad[r] = p;
      return;
    }
    p = *child;
    int i = 1;
    for (; i < LZ_MAX_MATCH; i++)
      if ((cmp = (int)key[i] - (int)e->text[p + i]) != 0) break;
    if (i > e->match_len) {
      e->match_pos = p;
      e->match_len = i;
      if (i >= LZ_MAX_MATCH) break;
    }
  }
  // r takes the place of p, which leaves the tree.
  e->dad[r] = e->dad[p];
  e->lson[r] = e->lson[p];
  e->rson[r] = e->rson[p];
  e->dad[e->lson[p]] = r;
  e->dad[e->rson[p]] = r;
  if (e->rson[e->dad[p]] == p) e->rson[e->dad[p]] = r;
  else e->lson[e->dad[p]] = r;
  e->dad[p] = LZ_NONE;
}

static void Lz_Delete(LzEncoder *e, int p) {
  if (e->dad[p] == LZ_NONE) return;  // not in the tree
  int q;
  if (e->rson[p] == LZ_NONE) {
    q = e->lson[p];
  } else if (e->lson[p] == LZ_NONE) {
    q = e->rson[p];
  } else {
    // Two children: the rightmost node of the left subtree takes p's place.
    q = e->lson[p];
    if (e->rson[q] != LZ_NONE) {
      do q = e->rson[q];
      while (e->rson[q] != LZ_NONE);
      e->rson[e->dad[q]] = e->lson[q];
      e->dad[e->lson[q]] = e->dad[q];
      e->lson[q] = e->lson[p];
      e->dad[e->lson[p]] = q;
    }
    e->rson[q] = e->rson[p];
    e->dad[e->rson[p]] = q;
  }
  e->dad[q] = e->dad[p];
  if (e->rson[e->dad[p]] == p) e->rson[e->dad[p]] = q;
  else e->lson[e->dad[p]] = q;
  e->dad[p] = LZ_NONE;
}

int32_t Lzss_Compress(const uint8_t *in, int32_t len, uint8_t **out) {
  if (out) *out = nullptr;
  if (!in || !out || len <= 0) return 0;
  // Worst case: all literals, one flag byte per 8 of them.
  uint64_t cap = (uint64_t)len + (uint64_t)len / 8 + 2;
  if (cap > 0x7FFFFFFF) return 0;
  uint8_t *dst = (uint8_t *)malloc((size_t)cap);
  LzEncoder *e = (LzEncoder *)calloc(1, sizeof(LzEncoder));  // text starts all zero
  if (!dst || !e) {
    free(dst);
    free(e);
    return 0;
  }
  for (int i = LZ_RING + 1; i <= LZ_RING + 256; i++) e->rson[i] = LZ_NONE;
  for (int i = 0; i < LZ_RING; i++) e->dad[i] = LZ_NONE;

  int s = 0, r = LZ_START;
  int avail = 0;  // bytes of look-ahead at r
  int32_t pos = 0;
  while (avail < LZ_MAX_MATCH && pos < len) e->text[r + avail++] = in[pos++];
  for (int i = 1; i <= LZ_MAX_MATCH; i++) Lz_Insert(e, r - i);
  Lz_Insert(e, r);

  uint8_t group[LZ_GROUP_IN];
  int group_len = 1;
  unsigned mask = 1;
  uint32_t k = 0;  // stream position of the next emitted byte
  group[0] = 0;
  do {
    if (e->match_len > avail) e->match_len = avail;
    if (e->match_len <= LZ_THRESHOLD) {
      e->match_len = 1;
      group[0] |= (uint8_t)mask;
      group[group_len++] = e->text[r];
    } else {
      group[group_len++] = (uint8_t)(e->match_pos & 0xFF);
      group[group_len++] =
          (uint8_t)(((e->match_pos >> 4) & 0xF0) | (e->match_len - (LZ_THRESHOLD + 1)));
    }
    if ((mask <<= 1) == 0x100) {
      for (int i = 0; i < group_len; i++, k++) dst[k] = Lz_RotLeft(group[i], k);
      group[0] = 0;
      group_len = 1;
      mask = 1;
    }
    int last = e->match_len;
    int i = 0;
    for (; i < last && pos < len; i++) {
      uint8_t c = in[pos++];
      Lz_Delete(e, s);
      e->text[s] = c;
      if (s < LZ_MAX_MATCH - 1) e->text[s + LZ_RING] = c;
      s = (s + 1) & (LZ_RING - 1);
      r = (r + 1) & (LZ_RING - 1);
      Lz_Insert(e, r);
    }
    for (; i < last; i++) {  // input used up: let the look-ahead run dry
      Lz_Delete(e, s);
      s = (s + 1) & (LZ_RING - 1);
      r = (r + 1) & (LZ_RING - 1);
      if (--avail) Lz_Insert(e, r);
    }
  } while (avail > 0);
  if (group_len > 1)
    for (int i = 0; i < group_len; i++, k++) dst[k] = Lz_RotLeft(group[i], k);
  free(e);
  *out = dst;
  return (int32_t)k;
}
