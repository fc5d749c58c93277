// Encoders of the desktop-edition packer: the LZ77-style stream in its six codings, the packed
// resource container, the sound record and the archive.
//
// The stream is parsed greedily: at every position the match with the best saving over
// plain literals (about 9 bits a byte) is taken, among the eight table distances and, in the
// explicit codings, the distances a hash chain finds within 65536 bytes. Bit bytes are reserved
// in the output the moment their first bit is written, and whole bytes (literals, explicit
// distances) go straight after, which is the order in which the decoder takes them. One zero
// byte closes the stream, so the decoder's input never runs out before the last token.
#include "tools/wbpack/wbpack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "converter/source/pack.h"

void Wbpk_BufFree(WbpkBuf *b) {
  free(b->data);
  b->data = nullptr;
  b->len = b->cap = 0;
}

static int Wbpk_Reserve(WbpkBuf *b, size_t more) {
  if (b->len + more <= b->cap) return 1;
  size_t cap = b->cap ? b->cap : 256;
  while (cap < b->len + more) cap *= 2;
  uint8_t *d = (uint8_t *)realloc(b->data, cap);
  if (!d) return 0;
  b->data = d;
  b->cap = cap;
  return 1;
}

static int Wbpk_Put(WbpkBuf *b, const void *src, size_t n) {
  if (!Wbpk_Reserve(b, n)) return 0;
  if (n) memcpy(b->data + b->len, src, n);
  b->len += n;
  return 1;
}

static int Wbpk_PutByte(WbpkBuf *b, int v) {
  uint8_t c = (uint8_t)v;
  return Wbpk_Put(b, &c, 1);
}

static void Wbpk_Le16(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
static void Wbpk_Le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// ---- Bit writer -----------------------------------------------------------------------------

struct WbpkBits {
  WbpkBuf *buf;
  size_t at;  // position of the current bit byte
  int used;   // bits used in it; 8 when a new one is needed
  int ok;
};

static void Wbpk_Bit(WbpkBits *w, int bit) {
  if (w->used == 8) {
    w->at = w->buf->len;
    if (!Wbpk_PutByte(w->buf, 0)) w->ok = 0;
    w->used = 0;
  }
  if (w->ok && bit) w->buf->data[w->at] |= (uint8_t)(0x80 >> w->used);
  w->used++;
}

static void Wbpk_Bits(WbpkBits *w, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; i--) Wbpk_Bit(w, (v >> i) & 1);
}

static void Wbpk_Byte(WbpkBits *w, int v) {
  if (!Wbpk_PutByte(w->buf, v)) w->ok = 0;
}

// ---- Parse ----------------------------------------------------------------------------------

enum { WBPK_DIST_TABLE, WBPK_DIST_BYTE, WBPK_DIST_WORD };
enum { WBPK_HASH_BITS = 16, WBPK_CHAIN_DEPTH = 48, WBPK_WINDOW = 65536 };

struct WbpkToken {
  uint32_t len;   // 0 for a literal
  uint32_t dist;
  uint8_t kind;   // WBPK_DIST_*
  uint8_t index;  // table index
  uint8_t literal;
};

// Bits of a match length above its base.
static int Wbpk_LengthBits(uint32_t len, uint32_t base) {
  uint32_t m = len - base + 1;
  if (m == 1) return 1;
  int z = 0;
  while ((m >> (z + 1)) != 0) z++;
  return 1 + 2 * z;
}

static void Wbpk_WriteLength(WbpkBits *w, uint32_t len, uint32_t base) {
  uint32_t m = len - base + 1;
  if (m == 1) {
    Wbpk_Bit(w, 1);
    return;
  }
  Wbpk_Bit(w, 0);
  int z = 0;
  while ((m >> (z + 1)) != 0) z++;
  // z - 1 zero bits and a one bit count z; then z bits of m - 2^z.
  Wbpk_Bits(w, 1, z);
  Wbpk_Bits(w, m - (1u << z), z);
}

static uint32_t Wbpk_MatchLen(const uint8_t *d, uint32_t len, uint32_t o, uint32_t dist) {
  uint32_t n = 0;
  while (o + n < len && d[o + n] == d[o + n - dist]) n++;
  return n;
}

struct WbpkParser {
  const uint8_t *data;
  uint32_t len;
  int unit;
  const int *dist;
  int explicit_dist;
  int32_t *head;
  int32_t *prev;
};

static uint32_t Wbpk_Hash(const uint8_t *p) {
  uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
  return (v * 2654435761u) >> (32 - WBPK_HASH_BITS);
}

static void Wbpk_Insert(WbpkParser *p, uint32_t o) {
  if (!p->explicit_dist || o + 3 > p->len) return;
  uint32_t h = Wbpk_Hash(p->data + o);
  p->prev[o] = p->head[h];
  p->head[h] = (int32_t)o;
}

// Cost in bits of a match of the given kind.
static int Wbpk_MatchCost(const WbpkParser *p, int kind, uint32_t len, uint32_t base) {
  int select = p->explicit_dist && p->dist ? 1 : 0;  // the bit X between table and explicit
  int bits = 1 + Wbpk_LengthBits(len, base);
  if (kind == WBPK_DIST_TABLE) return bits + select + 3;
  return bits + select + 1 + (kind == WBPK_DIST_BYTE ? 8 : 16);
}

// The best match at o, or a token with len 0 (a literal).
static WbpkToken Wbpk_BestMatch(WbpkParser *p, uint32_t o) {
  WbpkToken best = {};
  best.literal = p->data[o];
  int best_saving = 0;
  if (p->dist) {
    uint32_t base = p->unit == 1 ? 2 : 1;
    for (int b = 0; b < 8; b++) {
      uint32_t d = (uint32_t)p->dist[b];
      if (d == 0 || d > o) continue;
      uint32_t n = Wbpk_MatchLen(p->data, p->len, o, d);
      if (n < base) continue;
      int saving = 9 * (int)n - Wbpk_MatchCost(p, WBPK_DIST_TABLE, n, base);
      if (saving > best_saving) {
        best_saving = saving;
        best.len = n;
        best.dist = d;
        best.kind = WBPK_DIST_TABLE;
        best.index = (uint8_t)b;
      }
    }
  }
  if (p->explicit_dist && o + 3 <= p->len) {
    int32_t cand = p->head[Wbpk_Hash(p->data + o)];
    for (int depth = 0; cand >= 0 && depth < WBPK_CHAIN_DEPTH; depth++, cand = p->prev[cand]) {
      uint32_t d = o - (uint32_t)cand;
      if (d > WBPK_WINDOW) break;
      uint32_t n = Wbpk_MatchLen(p->data, p->len, o, d);
      int kind = d <= 256 ? WBPK_DIST_BYTE : WBPK_DIST_WORD;
      uint32_t base = kind == WBPK_DIST_BYTE ? 2 : 3;
      if (n < base) continue;
      int saving = 9 * (int)n - Wbpk_MatchCost(p, kind, n, base);
      if (saving > best_saving) {
        best_saving = saving;
        best.len = n;
        best.dist = d;
        best.kind = (uint8_t)kind;
      }
    }
  }
  return best;
}

// Tokens for data[unit..len); *count receives their number. Null when out of memory.
static WbpkToken *Wbpk_Parse(WbpkParser *p, uint32_t *count) {
  *count = 0;
  WbpkToken *tokens = (WbpkToken *)malloc(sizeof(WbpkToken) * (p->len + 1));
  if (!tokens) return nullptr;
  if (p->explicit_dist) {
    p->head = (int32_t *)malloc(sizeof(int32_t) << WBPK_HASH_BITS);
    p->prev = (int32_t *)malloc(sizeof(int32_t) * (p->len + 1));
    if (!p->head || !p->prev) {
      free(tokens);
      free(p->head);
      free(p->prev);
      return nullptr;
    }
    memset(p->head, 0xff, sizeof(int32_t) << WBPK_HASH_BITS);
    for (uint32_t o = 0; o < (uint32_t)p->unit && o < p->len; o++) Wbpk_Insert(p, o);
  }
  uint32_t n = 0;
  for (uint32_t o = (uint32_t)p->unit; o < p->len;) {
    WbpkToken t = Wbpk_BestMatch(p, o);
    uint32_t step = t.len ? t.len : 1;
    for (uint32_t i = 0; i < step; i++) Wbpk_Insert(p, o + i);
    tokens[n++] = t;
    o += step;
  }
  free(p->head);
  free(p->prev);
  p->head = p->prev = nullptr;
  *count = n;
  return tokens;
}

// ---- Huffman codes of at most 15 bits ---------------------------------------------------------

// Code lengths for 256 symbols from their frequencies; unused symbols get 0.
static void Wbpk_CodeLengths(const uint32_t freq_in[256], uint8_t lens[256]) {
  uint64_t freq[256];
  for (int i = 0; i < 256; i++) freq[i] = freq_in[i];
  for (;;) {
    // Plain Huffman over the used symbols (at most 511 nodes).
    uint64_t weight[512];
    int parent[512];
    int alive[512];
    int nodes = 0, used = 0;
    int leaf_node[256];
    for (int i = 0; i < 256; i++) {
      leaf_node[i] = -1;
      if (!freq[i]) continue;
      leaf_node[i] = nodes;
      weight[nodes] = freq[i];
      parent[nodes] = -1;
      alive[nodes] = 1;
      nodes++;
      used++;
    }
    memset(lens, 0, 256);
    if (used == 0) return;
    if (used == 1) {
      for (int i = 0; i < 256; i++)
        if (freq[i]) lens[i] = 1;
      return;
    }
    for (int joined = 0; joined < used - 1; joined++) {
      int a = -1, b = -1;
      for (int i = 0; i < nodes; i++) {
        if (!alive[i]) continue;
        if (a < 0 || weight[i] < weight[a]) {
          b = a;
          a = i;
        } else if (b < 0 || weight[i] < weight[b]) {
          b = i;
        }
      }
      alive[a] = alive[b] = 0;
      weight[nodes] = weight[a] + weight[b];
      parent[nodes] = -1;
      alive[nodes] = 1;
      parent[a] = parent[b] = nodes;
      nodes++;
    }
    int longest = 0;
    for (int i = 0; i < 256; i++) {
      if (leaf_node[i] < 0) continue;
      int depth = 0;
      for (int n = leaf_node[i]; parent[n] >= 0; n = parent[n]) depth++;
      lens[i] = (uint8_t)depth;
      if (depth > longest) longest = depth;
    }
    if (longest <= 15) return;
    // Too deep: flatten the frequencies and build again.
    for (int i = 0; i < 256; i++)
      if (freq[i]) freq[i] = (freq[i] >> 1) | 1;
  }
}

// Canonical codes for the lengths.
static void Wbpk_Codes(const uint8_t lens[256], uint32_t codes[256]) {
  uint32_t code = 0;
  for (int len = 1; len <= 15; len++) {
    for (int s = 0; s < 256; s++)
      if (lens[s] == len) codes[s] = code++;
    code <<= 1;
  }
}

// ---- Stream -----------------------------------------------------------------------------------

int Wbpk_EncodeStream(const uint8_t *data, uint32_t len, int coding, int unit, const int *dist,
                      WbpkBuf *out) {
  if (coding < 0 || coding >= WBPK_CODINGS || unit < 1) return 0;
  int explicit_dist = coding & PACK_FLAG_EXPLICIT;
  int mtf = coding & PACK_FLAG_MTF;
  int huffman = mtf || (coding & PACK_FLAG_HUFFMAN);
  if (!explicit_dist && !dist) return 0;

  WbpkParser p = {};
  p.data = data;
  p.len = len;
  p.unit = unit;
  p.dist = dist;
  p.explicit_dist = explicit_dist;
  uint32_t count = 0;
  WbpkToken *tokens = Wbpk_Parse(&p, &count);
  if (!tokens) return 0;

  // Literal symbols: the byte itself, or its position in the move-to-front list of the byte
  // unit places back.
  uint8_t *lists = nullptr;
  uint32_t freq[256] = {};
  if (mtf) {
    lists = (uint8_t *)malloc(256 * 256);
    if (!lists) {
      free(tokens);
      return 0;
    }
    for (int x = 0; x < 256; x++)
      for (int j = 0; j < 256; j++) lists[256 * x + j] = (uint8_t)(255 - x - j);
  }
  uint32_t o = (uint32_t)unit;
  for (uint32_t i = 0; i < count; i++) {
    WbpkToken *t = &tokens[i];
    if (t->len) {
      o += t->len;
      continue;
    }
    if (mtf) {
      uint8_t *list = lists + 256 * data[o - unit];
      int pos = 0;
      while (list[pos] != t->literal) pos++;
      memmove(list + 1, list, (size_t)pos);
      list[0] = t->literal;
      t->index = (uint8_t)pos;  // a literal keeps its symbol here
    } else {
      t->index = t->literal;
    }
    freq[t->index]++;
    o++;
  }
  free(lists);

  uint8_t lens[256] = {};
  uint32_t codes[256] = {};
  if (huffman) {
    Wbpk_CodeLengths(freq, lens);
    Wbpk_Codes(lens, codes);
  }

  size_t start = out->len;
  uint32_t prefix = (uint32_t)unit < len ? (uint32_t)unit : len;
  int ok = Wbpk_Put(out, data, prefix);
  uint32_t stream_at = ((uint32_t)unit + 3) & ~3u;
  while (ok && out->len - start < stream_at) ok = Wbpk_PutByte(out, 0);
  WbpkBits w = {out, 0, 8, ok};
  if (huffman && w.ok) {
    for (int t = 0; t < 128; t++) Wbpk_Byte(&w, lens[2 * t] | lens[2 * t + 1] << 4);
    for (int s = 0; s < 256; s++)
      if (lens[s]) Wbpk_Bits(&w, codes[s], lens[s]);
  }
  for (uint32_t i = 0; i < count && w.ok; i++) {
    const WbpkToken *t = &tokens[i];
    if (!t->len) {
      Wbpk_Bit(&w, 1);
      if (huffman)
        Wbpk_Bits(&w, codes[t->index], lens[t->index]);
      else
        Wbpk_Byte(&w, t->literal);
      continue;
    }
    Wbpk_Bit(&w, 0);
    uint32_t base;
    if (t->kind == WBPK_DIST_TABLE) {
      if (explicit_dist) Wbpk_Bit(&w, 0);
      Wbpk_Bits(&w, t->index, 3);
      base = unit == 1 ? 2 : 1;
    } else {
      if (dist) Wbpk_Bit(&w, 1);
      Wbpk_Bit(&w, t->kind == WBPK_DIST_BYTE);
      Wbpk_Byte(&w, (int)((t->dist - 1) & 0xff));
      if (t->kind == WBPK_DIST_WORD) Wbpk_Byte(&w, (int)((t->dist - 1) >> 8));
      base = t->kind == WBPK_DIST_BYTE ? 2 : 3;
    }
    Wbpk_WriteLength(&w, t->len, base);
  }
  free(tokens);
  if (w.ok) w.ok = Wbpk_PutByte(out, 0);  // keeps the input from ending before the last token
  return w.ok;
}

// ---- Packed resources -------------------------------------------------------------------------

struct WbpkChunk {
  int type, flags;
  uint32_t decoded_len;
  WbpkBuf body;  // what lies at the data offset
};

// Codes one data chunk with the given coding (or the shortest of the usable ones).
static int Wbpk_CodeChunk(WbpkChunk *c, const uint8_t *data, uint32_t len, int coding, int unit,
                          const int *dist) {
  c->decoded_len = len;
  if (coding == WBPK_STORED) {
    c->flags = PACK_FLAG_STORED;
    return Wbpk_Put(&c->body, data, len);
  }
  if (coding != WBPK_SMALLEST) {
    c->flags = coding;
    return Wbpk_EncodeStream(data, len, coding, unit, dist, &c->body);
  }
  int found = 0;
  for (int k = 0; k < WBPK_CODINGS; k++) {
    if (!dist && !(k & PACK_FLAG_EXPLICIT)) continue;
    WbpkBuf b = {};
    if (Wbpk_EncodeStream(data, len, k, unit, dist, &b) && (!found || b.len < c->body.len)) {
      Wbpk_BufFree(&c->body);
      c->body = b;
      c->flags = k;
      found = 1;
    } else {
      Wbpk_BufFree(&b);
    }
  }
  return found;
}

// Writes the container: header, descriptors, then every chunk body in order.
static int Wbpk_WriteResource(WbpkChunk *chunks, int n, WbpkBuf *out) {
  uint8_t head[PACK_HEADER_SIZE] = {};
  head[14] = (uint8_t)n;
  if (!Wbpk_Put(out, head, sizeof head)) return 0;
  uint32_t offset = PACK_HEADER_SIZE + PACK_DESC_SIZE * n;
  for (int i = 0; i < n; i++) {
    uint8_t d[PACK_DESC_SIZE] = {};
    d[0] = (uint8_t)chunks[i].type;
    d[1] = (uint8_t)chunks[i].flags;
    Wbpk_Le32(d + 4, offset);
    Wbpk_Le32(d + 8, chunks[i].decoded_len);
    uint32_t coded = chunks[i].flags == PACK_FLAG_STORED ? 0 : (uint32_t)chunks[i].body.len;
    Wbpk_Le32(d + 12, coded);
    if (!Wbpk_Put(out, d, sizeof d)) return 0;
    offset += (uint32_t)chunks[i].body.len;
  }
  for (int i = 0; i < n; i++)
    if (!Wbpk_Put(out, chunks[i].body.data, chunks[i].body.len)) return 0;
  return 1;
}

static void Wbpk_FreeChunks(WbpkChunk *chunks, int n) {
  for (int i = 0; i < n; i++) Wbpk_BufFree(&chunks[i].body);
}

int Wbpk_PackPicture(const WbpkPicture *pic, int coding, WbpkBuf *out) {
  int w = pic->width, h = pic->height;
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || (pic->depth != 8 && pic->depth != 24))
    return 0;
  if (pic->depth == 8 && (pic->colors < 0 || pic->colors > 256)) return 0;
  int bpp = pic->depth == 8 ? 1 : 3;
  uint32_t stride = ((uint32_t)w * bpp + 3) & ~3u;
  uint32_t alpha_stride = ((uint32_t)w + 3) & ~3u;
  if ((uint64_t)stride * h > PACK_MAX_DECODED) return 0;

  WbpkChunk chunks[4] = {};
  int n = 0;
  WbpkChunk *info = &chunks[n++];
  info->type = PACK_CHUNK_INFO;
  uint8_t rec[16] = {};
  Wbpk_Le32(rec, 16);
  Wbpk_Le16(rec + 4, (uint32_t)w);
  Wbpk_Le16(rec + 6, (uint32_t)h);
  Wbpk_Le16(rec + 12, (uint32_t)pic->depth);
  info->decoded_len = 16;
  int ok = Wbpk_Put(&info->body, rec, sizeof rec);
  if (pic->depth == 8) {
    WbpkChunk *pal = &chunks[n++];
    pal->type = PACK_CHUNK_PALETTE;
    pal->decoded_len = (uint32_t)pic->colors * 3;
    ok = ok && Wbpk_Put(&pal->body, pic->palette, pal->decoded_len);
  }

  // Rows padded to their stride, as the decoder lays them out.
  uint8_t *rows = (uint8_t *)calloc((size_t)stride * h, 1);
  ok = ok && rows;
  for (int y = 0; ok && y < h; y++)
    memcpy(rows + (size_t)y * stride, pic->pixels + (size_t)y * w * bpp, (size_t)w * bpp);
  int unit = Pack_Unit(pic->depth);
  int dist[8];
  Pack_DistanceTable((int)stride, unit, dist);
  WbpkChunk *main = &chunks[n++];
  main->type = PACK_CHUNK_PIXELS;
  ok = ok && Wbpk_CodeChunk(main, rows, stride * (uint32_t)h, coding, unit, dist);
  free(rows);

  if (ok && pic->alpha) {
    uint8_t *plane = (uint8_t *)calloc((size_t)alpha_stride * h, 1);
    ok = plane != nullptr;
    for (int y = 0; ok && y < h; y++)
      memcpy(plane + (size_t)y * alpha_stride, pic->alpha + (size_t)y * w, (size_t)w);
    Pack_DistanceTable((int)alpha_stride, 1, dist);
    WbpkChunk *alpha = &chunks[n++];
    alpha->type = PACK_CHUNK_ALPHA;
    int alpha_coding = coding == WBPK_STORED ? WBPK_SMALLEST : coding;
    ok = ok && Wbpk_CodeChunk(alpha, plane, alpha_stride * (uint32_t)h, alpha_coding, 1, dist);
    free(plane);
  }
  ok = ok && Wbpk_WriteResource(chunks, n, out);
  Wbpk_FreeChunks(chunks, n);
  return ok;
}

int Wbpk_PackScript(const uint8_t *data, uint32_t len, int coding, WbpkBuf *out) {
  if (coding >= 0 && coding < WBPK_CODINGS) coding |= PACK_FLAG_EXPLICIT;
  WbpkChunk chunk = {};
  chunk.type = PACK_CHUNK_SCRIPT;
  int ok = Wbpk_CodeChunk(&chunk, data, len, coding, 1, nullptr) &&
           Wbpk_WriteResource(&chunk, 1, out);
  Wbpk_FreeChunks(&chunk, 1);
  return ok;
}

// ---- Sound records ------------------------------------------------------------------------------

static uint32_t Wbpk_U32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int Wbpk_WaveToWpn(const uint8_t *wav, size_t len, WbpkBuf *out, const char **error) {
  *error = "not a RIFF wave";
  if (len < 12 || memcmp(wav, "RIFF", 4) != 0 || memcmp(wav + 8, "WAVE", 4) != 0) return 0;
  const uint8_t *fmt = nullptr, *data = nullptr;
  uint32_t fmt_len = 0, data_len = 0;
  for (size_t pos = 12; pos + 8 <= len;) {
    uint32_t n = Wbpk_U32(wav + pos + 4);
    size_t body = pos + 8;
    if (n > len - body) n = (uint32_t)(len - body);  // a cut file keeps what it has
    if (!fmt && memcmp(wav + pos, "fmt ", 4) == 0) {
      fmt = wav + body;
      fmt_len = n;
    } else if (!data && memcmp(wav + pos, "data", 4) == 0) {
      data = wav + body;
      data_len = n;
    }
    pos = body + n + (n & 1);  // chunks are padded to an even length
  }
  *error = "no format or data chunk";
  if (!fmt || !data || fmt_len < 16) return 0;
  int tag = fmt[0] | fmt[1] << 8;
  *error = "only linear PCM, Microsoft ADPCM and IMA ADPCM waves are packed";
  if (tag != 1 && tag != 2 && tag != 0x11) return 0;
  uint32_t extra = 0;
  if (tag != 1) {
    *error = "ADPCM format chunk without its extra bytes";
    if (fmt_len < 18) return 0;
    extra = fmt[16] | fmt[17] << 8;
    if (18 + extra > fmt_len) return 0;
  }
  // Header, then the format record (16 bytes, the extra length and the extra bytes), then
  // the samples. The format chunk length is 18 + X, which the wave rebuilt from it needs.
  uint8_t head[36] = {'W', 'P', 'N', ' '};
  uint32_t fmt_off = 36, data_off = 36 + 18 + extra;
  memcpy(head + 12, "fmt ", 4);
  Wbpk_Le32(head + 16, fmt_off);
  Wbpk_Le32(head + 20, 18 + extra);
  memcpy(head + 24, "data", 4);
  Wbpk_Le32(head + 28, data_off);
  Wbpk_Le32(head + 32, data_len);
  uint8_t extra_len[2] = {(uint8_t)extra, (uint8_t)(extra >> 8)};
  *error = "out of memory";
  return Wbpk_Put(out, head, sizeof head) && Wbpk_Put(out, fmt, 16) &&
         Wbpk_Put(out, extra_len, 2) && Wbpk_Put(out, fmt + 18, extra) &&
         Wbpk_Put(out, data, data_len);
}

// ---- Archive ---------------------------------------------------------------------------------------

int Wbpk_WriteArchive(const char *host_path, const WbpkEntry *entries, int count) {
  uint8_t head[32] = {'W', 'B', 'P', '1'};
  Wbpk_Le32(head + 16, (uint32_t)count);
  Wbpk_Le32(head + 20, sizeof head);
  uint64_t records = 0;
  for (int i = 0; i < count; i++) {
    size_t n = strlen(entries[i].name);
    if (n > 127) return 0;
    records += 20 + n;
  }
  FILE *f = fopen(host_path, "wb");
  if (!f) return 0;
  int ok = fwrite(head, 1, sizeof head, f) == sizeof head;
  uint64_t payload = sizeof head + records;
  for (int i = 0; ok && i < count; i++) {
    uint8_t rec[20] = {};
    size_t n = strlen(entries[i].name);
    if (payload > UINT32_MAX) ok = 0;
    Wbpk_Le32(rec, (uint32_t)payload);
    Wbpk_Le32(rec + 4, entries[i].len);
    rec[9] = (uint8_t)n;
    ok = ok && fwrite(rec, 1, sizeof rec, f) == sizeof rec && fwrite(entries[i].name, 1, n, f) == n;
    payload += entries[i].len;
  }
  for (int i = 0; ok && i < count; i++)
    ok = fwrite(entries[i].data, 1, entries[i].len, f) == entries[i].len;
  if (fclose(f) != 0) ok = 0;
  if (!ok) remove(host_path);
  return ok;
}
