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

enum {
  LZ_RING = 4096,
  LZ_MAX_MATCH = 18,
  LZ_THRESHOLD = 2,       // matches of this length or shorter are sent as literals
  LZ_START = 4078,        // first write position = LZ_RING - LZ_MAX_MATCH
  LZ_NONE = LZ_RING,      // "no node" in the tree arrays
  LZ_GROUP_IN = 17,       // most stream bytes one group takes: flag + 8 matches of 2 bytes
  LZ_GROUP_OUT = 8 * 18,  // most bytes one group produces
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

// A match whose source lies wholly in the output (o >= d). Non-overlapping matches copy
// 18 bytes at once when the caller has guaranteed room for them (spare >= 18).
static inline void Lz_CopyMatch(uint8_t *out, uint32_t o, uint32_t d, uint32_t len, int spare) {
  uint8_t *dst = out + o;
  const uint8_t *src = dst - d;
  if (d >= LZ_MAX_MATCH && spare) {
    memcpy(dst, src, LZ_MAX_MATCH);
  } else if (d >= len) {
    memcpy(dst, src, len);
  } else {
    for (uint32_t j = 0; j < len; j++) dst[j] = src[j];  // overlapping: a run
  }
}

int Arc_Decode(const uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t out_len) {
  uint32_t k = 0, o = 0;
  if (out_len && (!in || !out)) return 0;
  while (o < out_len) {
    // Fast group: every input byte it can need is there, and every output byte it can write
    // (plus the spare of an 18-byte copy) fits, and the ring's zero area is out of reach.
    if (o >= LZ_RING && in_len - k >= LZ_GROUP_IN && out_len - o >= LZ_GROUP_OUT + LZ_MAX_MATCH) {
      unsigned flags = Lz_RotRight(in[k], k);
      k++;
      for (int bit = 0; bit < 8; bit++, flags >>= 1) {
        if (flags & 1) {
          out[o++] = Lz_RotRight(in[k], k);
          k++;
        } else {
          uint32_t b0 = Lz_RotRight(in[k], k), b1 = Lz_RotRight(in[k + 1], k + 1);
          k += 2;
          uint32_t len = (b1 & 0x0F) + 3;
          Lz_CopyMatch(out, o, Lz_Distance(o, b0 | ((b1 & 0xF0) << 4)), len, 1);
          o += len;
        }
      }
      continue;
    }
    // Careful group: checks every byte it takes and every byte it gives.
    if (k >= in_len) return 0;
    unsigned flags = Lz_RotRight(in[k], k);
    k++;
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
      else Lz_CopyMatch(out, o, d, len, 0);
      o += len;
    }
  }
  return 1;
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
