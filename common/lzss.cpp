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


// Eight literals at stream position k: byte i is rotated right by (k + i) mod 8. With SSE2
// every byte widens to 16 bits and is multiplied by 2^(8 - shift): its low byte then holds
// b << (8 - shift) and its high byte b >> shift, and the two OR'd give the rotation.
#if defined(__SSE2__)
static const int16_t k_lz_mul[8][8] = {
#define LZ_ROW(p) {(int16_t)(256 >> (p & 7)), (int16_t)(256 >> ((p + 1) & 7)),                \
                   (int16_t)(256 >> ((p + 2) & 7)), (int16_t)(256 >> ((p + 3) & 7)),          \
                   (int16_t)(256 >> ((p + 4) & 7)), (int16_t)(256 >> ((p + 5) & 7)),          \
                   (int16_t)(256 >> ((p + 6) & 7)), (int16_t)(256 >> ((p + 7) & 7))}
    LZ_ROW(0), LZ_ROW(1), LZ_ROW(2), LZ_ROW(3), LZ_ROW(4), LZ_ROW(5), LZ_ROW(6), LZ_ROW(7)
#undef LZ_ROW
};

// Eight stream bytes widened to 16 bits, unrotated by the multipliers m (a row of k_lz_mul).
static inline __m128i Lz_UnrotateWords(__m128i words, __m128i m) {
  __m128i x = _mm_mullo_epi16(words, m);
  return _mm_and_si128(_mm_or_si128(x, _mm_srli_epi16(x, 8)), _mm_set1_epi16(0xFF));
}

static inline __m128i Lz_Unrotate8(const uint8_t *src, uint32_t k) {
  __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)src), _mm_setzero_si128());
  __m128i x = Lz_UnrotateWords(b, _mm_loadu_si128((const __m128i *)k_lz_mul[k & 7]));
  return _mm_packus_epi16(x, x);
}
#endif

static inline void Lz_Literals8(uint8_t *dst, const uint8_t *src, uint32_t k) {
#if defined(__SSE2__)
  _mm_storel_epi64((__m128i *)dst, Lz_Unrotate8(src, k));
#else
  for (uint32_t i = 0; i < 8; i++) dst[i] = Lz_RotRight(src[i], k + i);
#endif
}

// A group near the end of the input or the output: checks every byte it takes and every byte
// it gives. 0 when the stream is short or a match runs past the decoded length.
static int Lz_CarefulGroup(const uint8_t *in, uint32_t in_len, uint32_t *pk, uint8_t *out,
                           uint32_t out_len, uint32_t *po, unsigned flags) {
  uint32_t k = *pk, o = *po;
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
  *pk = k;
  *po = o;
  return 1;
}

// The plain decoder, for processors without SSSE3 and as the cross-check of the fast one.
static int Lz_DecodePlain(const uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t out_len) {
  uint32_t k = 0, o = 0;
  if (out_len && (!in || !out)) return 0;
  while (o < out_len) {
    if (k >= in_len) return 0;
    unsigned flags = Lz_RotRight(in[k], k);
    // Eight literals (incompressible stretches) that fit: no test per item.
    if (flags == 0xFF && in_len - k >= 9 && out_len - o >= 8) {
      Lz_Literals8(out + o, in + k + 1, k + 1);
      o += 8;
      k += 9;
      continue;
    }
    k++;
    // Fast group: every input byte it can need is there (16 after the flag byte), and every
    // output byte it can write (the last match starts at most 7 x 18 bytes in, and writes at
    // most LZ_COPY_OVER bytes) fits before out_len. A match reaching before the output start
    // (the ring's zero area) takes the early copy.
    if (o >= 8 && in_len - k >= LZ_GROUP_IN - 1 &&
        out_len - o >= 7 * LZ_MAX_MATCH + LZ_COPY_OVER) {
      for (int bit = 0; bit < 8; bit++, flags >>= 1) {
        if (flags & 1) {
          out[o++] = Lz_RotRight(in[k], k);
          k++;
        } else {
          uint32_t b0 = Lz_RotRight(in[k], k), b1 = Lz_RotRight(in[k + 1], k + 1);
          k += 2;
          uint32_t len = (b1 & 0x0F) + 3;
          uint32_t d = Lz_Distance(o, b0 | ((b1 & 0xF0) << 4));
          if (d > o) Lz_CopyEarly(out, o, d, len);
          else Lz_CopyFast(out + o, d, len);
          o += len;
        }
      }
      continue;
    }
    if (!Lz_CarefulGroup(in, in_len, &k, out, out_len, &o, flags)) return 0;
  }
  return 1;
}

#if LZ_HAVE_SHUFFLE
// ---- The SSSE3 decoder ------------------------------------------------------------------------
// Matches in a row at one distance d <= 16 (a row of one colour, a repeated pixel pair) are one
// periodic fill, left pending while the run goes on and written 16 bytes at a time from its
// pattern in a register when something else comes. The pattern is one shuffle of the 16 bytes
// before the run (the tail), taken from a register where the item before was a fill or a long
// copy, or handed over from the item-by-item copy of groups with literals, so a run rarely
// reads back bytes just stored (a load that spans stores still in flight waits for them, tens
// of cycles on some processors). Once a ring's length of output is there, a group of eight
// matches is worked out at once. Longer distances copy from the output.
//
// The fills and copies write whole 16-byte words; the bytes past an item's end are scratch
// that the items after it overwrite, inside the room the fast group guarantees.

enum {
  LZ_FAST_ROOM = 176,   // output room of a fast group: 144 bytes, scratch past a fill or copy
  LZ_MOD_MAX = 160,     // g_lz_mod covers counts below this
  LZ_NO_TAIL = 0xFFFFFFFF,  // tail_at when the register holds nothing known
};

// g_lz_rot[d][n]: byte i selects (i + n) mod d, so a register whose bytes 0..d-1 hold a
// period gives the pattern n bytes further on (d = 1..16, n = 0..18).
// g_lz_tail[d]: byte i selects 16 - d + i mod d: the pattern at the write position out of the
// tail, and g_lz_back[d] the tail out of the pattern at the write position. g_lz_keep[n]
// moves the tail on by n bytes (bytes i + n, the rest zero) and g_lz_add[n] puts a register's
// first n bytes at the end (n = 0..16). g_lz_mod[d][n] = n mod d.
static uint8_t g_lz_rot[17][19][16] __attribute__((aligned(16)));
static uint8_t g_lz_tail[17][16] __attribute__((aligned(16)));
static uint8_t g_lz_back[17][16] __attribute__((aligned(16)));
static uint8_t g_lz_keep[17][16] __attribute__((aligned(16)));
static uint8_t g_lz_add[17][16] __attribute__((aligned(16)));
static uint8_t g_lz_mod[17][LZ_MOD_MAX];

static void Lz_TablesInit() {
  for (uint32_t d = 1; d <= 16; d++) {
    for (uint32_t n = 0; n <= 18; n++)
      for (uint32_t i = 0; i < 16; i++) g_lz_rot[d][n][i] = (uint8_t)((i + n) % d);
    for (uint32_t i = 0; i < 16; i++) g_lz_tail[d][i] = (uint8_t)(16 - d + i % d);
    for (uint32_t i = 0; i < 16; i++) g_lz_back[d][i] = (uint8_t)((i + 16 * d - 16) % d);
    for (uint32_t n = 0; n < LZ_MOD_MAX; n++) g_lz_mod[d][n] = (uint8_t)(n % d);
  }
  for (uint32_t n = 0; n <= 16; n++)
    for (uint32_t i = 0; i < 16; i++) {
      g_lz_keep[n][i] = i + n < 16 ? (uint8_t)(i + n) : 0x80;
      g_lz_add[n][i] = i >= 16 - n ? (uint8_t)(i - (16 - n)) : 0x80;
    }
}

__attribute__((target("ssse3"))) static inline __m128i Lz_Table(const uint8_t *row) {
  return _mm_load_si128((const __m128i *)row);
}

// The tail after n < 16 new bytes, the first n bytes of fresh.
__attribute__((target("ssse3"))) static inline __m128i Lz_TailOn(__m128i tail, __m128i fresh,
                                                                 uint32_t n) {
  return _mm_or_si128(_mm_shuffle_epi8(tail, Lz_Table(g_lz_keep[n])),
                      _mm_shuffle_epi8(fresh, Lz_Table(g_lz_add[n])));
}

// The tail read from the output: the 16 bytes before o, zeros before the start.
__attribute__((target("ssse3"))) static inline __m128i Lz_TailAt(const uint8_t *out, uint32_t o) {
  if (o >= 16) return _mm_loadu_si128((const __m128i *)(out + o - 16));
  alignas(16) uint8_t t[16] = {0};
  memcpy(t + 16 - o, out, o);
  return _mm_load_si128((const __m128i *)t);
}

// 16 stream bytes from stream position k, unrotated (byte i by (k + i) mod 8; see
// Lz_Literals8).
__attribute__((target("ssse3"))) static inline __m128i Lz_Unrotate16(const uint8_t *src, uint32_t k) {
  __m128i b = _mm_loadu_si128((const __m128i *)src), zero = _mm_setzero_si128();
  __m128i m = _mm_loadu_si128((const __m128i *)k_lz_mul[k & 7]);  // the same for both halves
  return _mm_packus_epi16(Lz_UnrotateWords(_mm_unpacklo_epi8(b, zero), m),
                          Lz_UnrotateWords(_mm_unpackhi_epi8(b, zero), m));
}

// n >= 1 bytes at distance d <= 16 from dst, from pat (the bytes from dst on), in whole
// 16-byte words.
__attribute__((target("ssse3"))) static inline void Lz_Fill(uint8_t *dst, uint32_t d, uint32_t n,
                                                            __m128i pat) {
  _mm_storeu_si128((__m128i *)dst, pat);
  if (n > 16) {
    const uint32_t turn = g_lz_mod[d][16];
    uint32_t off = 16;
    if (turn == 0) {  // d divides 16: every word is the same
      for (; off + 16 < n; off += 32) {
        _mm_storeu_si128((__m128i *)(dst + off), pat);
        _mm_storeu_si128((__m128i *)(dst + off + 16), pat);
      }
      if (off < n) _mm_storeu_si128((__m128i *)(dst + off), pat);
    } else {  // two words at a time, each turned on by 32 mod d
      const __m128i step2 = Lz_Table(g_lz_rot[d][g_lz_mod[d][32]]);
      __m128i a = _mm_shuffle_epi8(pat, Lz_Table(g_lz_rot[d][turn]));
      __m128i b = _mm_shuffle_epi8(pat, step2);
      for (; off + 16 < n; off += 32) {
        _mm_storeu_si128((__m128i *)(dst + off), a);
        _mm_storeu_si128((__m128i *)(dst + off + 16), b);
        a = _mm_shuffle_epi8(a, step2);
        b = _mm_shuffle_epi8(b, step2);
      }
      if (off < n) _mm_storeu_si128((__m128i *)(dst + off), a);
    }
  }
}

// The decoder's state. Matches at one distance d <= 16 in a row are one periodic fill, left
// pending until an item of another kind comes, so a run that spans many groups is written in
// one go.
struct LzFast {
  __m128i tail;  // the 16 bytes before tail_at, known from the last fill or long copy
  __m128i pat;   // the pending run's pattern at `from`, when pat_ok
  __m128i next;  // after a run is written: its pattern at next_at, for distance next_d
  uint32_t tail_at, next_at, next_d;
  uint32_t o;     // output index of the next item
  uint32_t from;  // where the pending run starts
  uint32_t d;     // its distance, 0 when none is pending
  uint32_t pat_ok;
};

// n bytes (3..18) at distance d > 16 at s->o, the source wholly in the output. The second
// word is read after the first is stored: at d = 17 its last byte is the match's first.
__attribute__((target("ssse3"))) static inline void Lz_Far(uint8_t *out, LzFast *s, uint32_t d,
                                                           uint32_t n) {
  uint8_t *dst = out + s->o;
  const uint8_t *src = dst - d;
  __m128i a = _mm_loadu_si128((const __m128i *)src);
  _mm_storeu_si128((__m128i *)dst, a);
  s->o += n;
  if (n >= 16) {
    s->tail = _mm_loadu_si128((const __m128i *)(src + n - 16));
    _mm_storeu_si128((__m128i *)(dst + n - 16), s->tail);
    s->tail_at = s->o;
  }
}

// The pending run's pattern at its start: known, or made from the 16 bytes before it (from
// the register where the item before was a fill or a long copy, else read from the output).
__attribute__((target("ssse3"))) static inline __m128i Lz_PatOf(const uint8_t *out,
                                                                const LzFast *s) {
  if (s->pat_ok) return s->pat;
  __m128i t = s->tail_at == s->from ? s->tail : Lz_TailAt(out, s->from);
  return _mm_shuffle_epi8(t, Lz_Table(g_lz_tail[s->d]));
}

// Writes the pending run; it may write up to 15 bytes past o. Leaves the run's pattern at o
// (next) and, where known, the 16 bytes before o (tail).
__attribute__((target("ssse3"))) static inline void Lz_Flush(uint8_t *out, LzFast *s) {
  if (!s->d) return;
  const uint32_t d = s->d, n = s->o - s->from;
  __m128i pat = Lz_PatOf(out, s);
  s->d = 0;
  s->pat_ok = 0;
  s->next_at = s->o;
  s->next_d = d;
  if (n == 0) {
    s->next = pat;
    return;
  }
  Lz_Fill(out + s->from, d, n, pat);
  uint32_t r = n < LZ_MOD_MAX ? g_lz_mod[d][n] : n % d;
  s->next = _mm_shuffle_epi8(pat, Lz_Table(g_lz_rot[d][r]));
  if (n >= 16) {
    s->tail = _mm_shuffle_epi8(s->next, Lz_Table(g_lz_back[d]));
    s->tail_at = s->o;
  } else if (s->tail_at == s->from) {
    s->tail = Lz_TailOn(s->tail, pat, n);
    s->tail_at = s->o;
  } else {
    s->tail_at = LZ_NO_TAIL;
  }
}

// Writes the pending run without a byte past o (near the end of the output).
__attribute__((target("ssse3"))) static void Lz_FlushExact(uint8_t *out, LzFast *s) {
  if (!s->d) return;
  uint32_t n = s->o - s->from, d = s->d, whole = n > 16 ? (n - 16) & ~15u : 0;
  alignas(16) uint8_t pat[16];
  __m128i p = Lz_PatOf(out, s);
  if (whole) {
    Lz_Fill(out + s->from, d, whole, p);
    p = _mm_shuffle_epi8(p, Lz_Table(g_lz_rot[d][whole % d]));
  }
  _mm_store_si128((__m128i *)pat, p);
  for (uint32_t i = 0; i < n - whole; i++) out[s->from + whole + i] = pat[i % d];
  s->d = 0;
  s->pat_ok = 0;
  s->tail_at = s->next_at = LZ_NO_TAIL;
}

// n bytes at distance d <= 16 at s->o: they go on with the pending run, or start one.
__attribute__((target("ssse3"))) static inline void Lz_Run(uint8_t *out, LzFast *s, uint32_t d,
                                                           uint32_t n) {
  if (s->d != d) {
    Lz_Flush(out, s);
    s->from = s->o;
    s->d = d;
  }
  s->o += n;
}

// Groups with literals take their items one by one. A run there is kept as the pattern at the
// write position in a register, so a match of the run is written from it without reading the
// bytes the match before has just stored.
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
                          Lz_Table(g_lz_tail[d]));
}

// The run after len bytes at distance d written from pattern lo; turn is len itself or any
// number up to 18 equal to it mod d (a table index, so no division for one match).
__attribute__((target("ssse3"))) static inline void Lz_RunOn(LzRun *run, __m128i lo, uint32_t d,
                                                             uint32_t len, uint32_t turn) {
  (void)len;
  run->pat = _mm_shuffle_epi8(lo, Lz_Table(g_lz_rot[d][turn]));
  run->d = d;
}

// A match of the fast group (o >= 16) through the run: its own distance's pattern, from the
// register when it continues the run, else from the 16 bytes before dst; longer distances
// take the plain path's copy and end the run.
__attribute__((target("ssse3"))) static inline void Lz_CopyRun(uint8_t *dst, uint32_t d,
                                                               uint32_t len, LzRun *run) {
  if (d > 16) {
    Lz_CopyFast(dst, d, len);
    run->d = 0;
    return;
  }
  __m128i lo = Lz_RunStart(dst, d, run);
  __m128i hi = _mm_shuffle_epi8(lo, Lz_Table(g_lz_rot[d][2]));
  _mm_storeu_si128((__m128i *)dst, lo);
  _mm_storeu_si128((__m128i *)(dst + 2), hi);
  Lz_RunOn(run, lo, d, len, len);
}

// Item by item from here: the pending run is written, and a match going on with it starts
// from its pattern in a register.
__attribute__((target("ssse3"))) static inline void Lz_ToItems(uint8_t *out, LzFast *s,
                                                               LzRun *run) {
  Lz_Flush(out, s);
  run->d = s->next_at == s->o ? s->next_d : 0;
  run->pat = s->next;
}

// Back from item by item: a run the last items were writing goes on as the pending one.
__attribute__((target("ssse3"))) static inline void Lz_FromItems(LzFast *s, const LzRun *run) {
  s->tail_at = LZ_NO_TAIL;
  if (!run->d) return;
  s->d = run->d;
  s->from = s->o;
  s->pat = run->pat;
  s->pat_ok = 1;
}

// A group of eight matches (v: the 16 stream bytes after its flag byte, unrotated) once the
// output is a ring's length in, so no match reaches before the start. The positions, lengths
// and distances of all eight are worked out at once; the group is then taken in stretches of
// matches at one distance, a stretch at d <= 16 being a run.
__attribute__((target("ssse3"))) static inline void Lz_MatchGroup(uint8_t *out, LzFast *s,
                                                                  LzRun *run, __m128i v) {
  const uint32_t o = s->o;
  // The common case first: eight matches of 18 bytes going on with the pending run, whose
  // stream bytes are known in advance (ring positions 18 apart).
  if (s->d) {
    __m128i q = _mm_add_epi16(_mm_set1_epi16((int16_t)((LZ_START + o - s->d) & (LZ_RING - 1))),
                              _mm_setr_epi16(0, 18, 36, 54, 72, 90, 108, 126));
    q = _mm_and_si128(q, _mm_set1_epi16(LZ_RING - 1));
    __m128i want = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(q, _mm_set1_epi16(0xFF)),
                     _mm_and_si128(_mm_slli_epi16(q, 4), _mm_set1_epi16((int16_t)0xF000))),
        _mm_set1_epi16(0x0F00));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)) == 0xFFFF) {
      s->o = o + 8 * LZ_MAX_MATCH;
      return;
    }
  }
  // 16-bit lane j: b0 | b1 << 8, the two stream bytes of match j.
  __m128i len = _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x0F)),
                              _mm_set1_epi16(3));
  __m128i pos = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0xFF)),
                             _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi16(0x0F00)));
  __m128i end = _mm_add_epi16(len, _mm_slli_si128(len, 2));  // bytes up to the end of match j
  end = _mm_add_epi16(end, _mm_slli_si128(end, 4));
  end = _mm_add_epi16(end, _mm_slli_si128(end, 8));
  __m128i at = _mm_add_epi16(_mm_sub_epi16(end, len),
                             _mm_set1_epi16((int16_t)((LZ_START + o) & (LZ_RING - 1))));
  __m128i d = _mm_and_si128(_mm_sub_epi16(at, pos), _mm_set1_epi16(LZ_RING - 1));
  d = _mm_or_si128(d, _mm_and_si128(_mm_cmpeq_epi16(d, _mm_setzero_si128()),
                                    _mm_set1_epi16(LZ_RING)));  // distance 0 is 4096
  // A stretch starts where the distance differs from the match before's (match 0 is compared
  // with the pending run's).
  __m128i before = _mm_insert_epi16(_mm_slli_si128(d, 2), (int)s->d, 0);
  unsigned starts = ~(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi16(d, before)) & 0x5555u;
  if (starts == 0) {  // the whole group goes on with the pending run
    s->o = o + (uint32_t)_mm_extract_epi16(end, 7);
    return;
  }
  alignas(16) uint16_t dist[8], ends[8];
  _mm_store_si128((__m128i *)dist, d);
  _mm_store_si128((__m128i *)ends, end);
  starts |= 1;  // match 0 begins the first stretch, new or going on
  if (__builtin_popcount(starts) > 2) {
    // Matches at many distances: one by one (each stretch would cost a turn of its own).
    Lz_ToItems(out, s, run);
    for (int j = 0; j < 8; j++) {
      uint32_t from = j ? ends[j - 1] : 0;
      Lz_CopyRun(out + o + from, dist[j], ends[j] - from, run);
    }
    s->o = o + ends[7];
    Lz_FromItems(s, run);
    return;
  }
  while (starts) {
    unsigned j = (unsigned)__builtin_ctz(starts) >> 1;
    starts &= starts - 1;
    unsigned stop = starts ? (unsigned)__builtin_ctz(starts) >> 1 : 8;
    uint32_t from = j ? ends[j - 1] : 0;
    if (dist[j] <= 16) {
      Lz_Run(out, s, dist[j], ends[stop - 1] - from);
    } else {
      Lz_Flush(out, s);
      for (; j < stop; j++) Lz_Far(out, s, dist[j], ends[j] - (j ? ends[j - 1] : 0));
    }
  }
}

__attribute__((target("ssse3"), flatten)) static int Lz_DecodeShuffle(const uint8_t *in, uint32_t in_len,
                                                             uint8_t *out, uint32_t out_len) {
  uint32_t k = 0;
  if (out_len && (!in || !out)) return 0;
  LzFast s;
  s.tail = s.pat = s.next = _mm_setzero_si128();  // the tail: the ring's zeros before the start
  s.tail_at = s.o = s.from = s.d = s.pat_ok = s.next_d = 0;
  s.next_at = LZ_NO_TAIL;
  LzRun run;  // set by Lz_ToItems wherever items are taken one by one
  run.pat = _mm_setzero_si128();
  run.d = 0;
  while (s.o < out_len) {
    if (k >= in_len) break;
    unsigned flags = Lz_RotRight(in[k], k);
    if (flags == 0xFF && in_len - k >= 9 && out_len - s.o >= 8) {  // eight literals
      if (out_len - s.o >= 16) Lz_Flush(out, &s);
      else Lz_FlushExact(out, &s);
      s.tail_at = LZ_NO_TAIL;
      Lz_Literals8(out + s.o, in + k + 1, k + 1);
      s.o += 8;
      k += 9;
      continue;
    }
    // Fast group: the 16 stream bytes after the flag byte are there, and LZ_FAST_ROOM output
    // bytes.
    if (in_len - k > 16 && out_len - s.o >= LZ_FAST_ROOM && s.o >= 16) {
      k++;
      if (flags == 0 && s.o >= LZ_RING) {
        Lz_MatchGroup(out, &s, &run, Lz_Unrotate16(in + k, k));
        k += 16;
        continue;
      }
      // (The same walk as the plain decoder's fast group, kept apart: a shared template with
      // the copy passed in measured 5-15 % slower on small entries.)
      Lz_ToItems(out, &s, &run);
      for (int bit = 0; bit < 8; bit++, flags >>= 1) {
        if (flags & 1) {
          out[s.o++] = Lz_RotRight(in[k], k);
          k++;
          run.d = 0;
        } else {
          uint32_t b0 = Lz_RotRight(in[k], k), b1 = Lz_RotRight(in[k + 1], k + 1);
          k += 2;
          uint32_t len = (b1 & 0x0F) + 3;
          uint32_t d = Lz_Distance(s.o, b0 | ((b1 & 0xF0) << 4));
          if (d > s.o) {
            Lz_CopyEarly(out, s.o, d, len);
            run.d = 0;
          } else {
            Lz_CopyRun(out + s.o, d, len, &run);
          }
          s.o += len;
        }
      }
      Lz_FromItems(&s, &run);
      continue;
    }
    // Near the end of the input or the output: the pending run is written exactly, then the
    // careful group reads and writes byte by byte.
    Lz_FlushExact(out, &s);
    k++;
    if (!Lz_CarefulGroup(in, in_len, &k, out, out_len, &s.o, flags)) return 0;
    s.tail_at = LZ_NO_TAIL;
  }
  Lz_FlushExact(out, &s);
  return s.o >= out_len;
}


// 1 when the SSSE3 decoder is in use: the processor has SSSE3 and the tables are built.
static int Lz_UseShuffle() {
  static const int use = __builtin_cpu_supports("ssse3") ? (Lz_TablesInit(), 1) : 0;
  return use;
}
#endif

int Arc_Decode(const uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t out_len) {
#if LZ_HAVE_SHUFFLE
  // The fast decoder's whole-group fills start a ring's length in; a shorter entry (a script,
  // a small sprite) decodes faster on the plain path.
  if (out_len > LZ_RING && Lz_UseShuffle()) return Lz_DecodeShuffle(in, in_len, out, out_len);
#endif
  return Lz_DecodePlain(in, in_len, out, out_len);
}

int Arc_DecodePlain(const uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t out_len) {
  return Lz_DecodePlain(in, in_len, out, out_len);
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
