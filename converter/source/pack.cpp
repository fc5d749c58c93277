// Packed-resource codec. One coded stream, six codings: matches take their distance from an
// eight-entry table (pictures) and, in the explicit codings, also as a one- or two-byte value;
// literals are plain bytes, Huffman codes, or Huffman codes of move-to-front positions. The six
// decoders share one bounded bit reader and one match loop; the coding only chooses the
// literal reader and the distance reader (LZ_CODINGS below).
//
// Stream layout: the first u bytes are the first u output bytes; the stream proper starts at
// input byte (u + 3) & ~3. Huffman codings put 128 bytes of 4-bit code lengths there, then the
// codes themselves as bits. Bits are taken most significant first from bit bytes loaded only
// when a bit is needed; literal and distance bytes are taken from the input between bit bytes.
// Every read checks the input position against the coded length: a damaged stream fails, it
// never reads past its chunk.
#include "converter/source/pack.h"

#include <cstdlib>
#include <cstring>

enum {
  LZ_HUFF_BITS = 15,                 // longest Huffman code
  LZ_HUFF_SLOTS = 1 << LZ_HUFF_BITS,  // lookup: code << (15 - length)
  LZ_LENGTH_TABLE = 128,             // two 4-bit code lengths per byte
};

// State of one chunk being decoded.
struct LzStream {
  const uint8_t *in;
  uint32_t in_len;
  uint32_t k;      // next input byte
  uint32_t bits;   // current bit byte
  int bits_left;   // unused bits in it
  uint8_t *out;
  uint32_t out_len;
  uint32_t o;      // next output byte
  int unit;
  const int *dist;  // distance table, or null for a non-picture chunk
  uint8_t *huff_len;  // LZ_HUFF_SLOTS code lengths (0: no code) ...
  uint8_t *huff_sym;  // ... and their symbols
  uint8_t *mtf;       // 256 move-to-front lists of 256 bytes
};

static int Lz_Bit(LzStream *s) {
  if (s->bits_left == 0) {
    if (s->k >= s->in_len) return -1;
    s->bits = s->in[s->k++];
    s->bits_left = 8;
  }
  s->bits_left--;
  return (int)(s->bits >> s->bits_left) & 1;
}

static int Lz_Bits(LzStream *s, int n) {
  int v = 0;
  for (int i = 0; i < n; i++) {
    int b = Lz_Bit(s);
    if (b < 0) return -1;
    v = v << 1 | b;
  }
  return v;
}

static int Lz_Byte(LzStream *s) {
  if (s->k >= s->in_len) return -1;
  return s->in[s->k++];
}

// Reads the 128 bytes of code lengths and then the codes, filling the lookup.
static int Lz_ReadCodes(LzStream *s) {
  if (s->k > s->in_len || s->in_len - s->k < LZ_LENGTH_TABLE) return 0;
  const uint8_t *lengths = s->in + s->k;
  s->k += LZ_LENGTH_TABLE;
  memset(s->huff_len, 0, LZ_HUFF_SLOTS);
  for (int t = 0; t < LZ_LENGTH_TABLE; t++) {
    int len[2] = {lengths[t] & 15, lengths[t] >> 4};
    for (int h = 0; h < 2; h++) {
      if (len[h] == 0) continue;
      int code = Lz_Bits(s, len[h]);
      if (code < 0) return 0;
      int slot = code << (LZ_HUFF_BITS - len[h]);
      s->huff_len[slot] = (uint8_t)len[h];
      s->huff_sym[slot] = (uint8_t)(2 * t + h);
    }
  }
  return 1;
}

static int Lz_Symbol(LzStream *s) {
  int acc = 0;
  for (int n = 1; n <= LZ_HUFF_BITS; n++) {
    int b = Lz_Bit(s);
    if (b < 0) return -1;
    acc |= b << (LZ_HUFF_BITS - n);
    if (s->huff_len[acc] == n) return s->huff_sym[acc];
  }
  return -1;  // no code of up to 15 bits matches
}

// ---- Literal readers ------------------------------------------------------------------------

static int Lz_LiteralPlain(LzStream *s) { return Lz_Byte(s); }

static int Lz_LiteralHuffman(LzStream *s) { return Lz_Symbol(s); }

// The symbol is a position in the list of the byte u places back; the byte found there moves
// to the front of that list.
static int Lz_LiteralMtf(LzStream *s) {
  int pos = Lz_Symbol(s);
  if (pos < 0) return -1;
  uint8_t *list = s->mtf + 256 * s->out[s->o - s->unit];
  uint8_t c = list[pos];
  memmove(list + 1, list, (size_t)pos);
  list[0] = c;
  return c;
}

// ---- Distance readers: set the distance and the base length ---------------------------------

static int Lz_DistanceTable(LzStream *s, uint32_t *dist, uint32_t *base) {
  int b = Lz_Bits(s, 3);
  if (b < 0) return 0;
  if (s->dist[b] < 0) return 0;
  *dist = (uint32_t)s->dist[b];
  *base = s->unit == 1 ? 2 : 1;
  return 1;
}

static int Lz_DistanceExplicit(LzStream *s, uint32_t *dist, uint32_t *base) {
  if (s->dist) {  // pictures: a bit chooses between the table and an explicit distance
    int x = Lz_Bit(s);
    if (x < 0) return 0;
    if (x == 0) return Lz_DistanceTable(s, dist, base);
  }
  int y = Lz_Bit(s);
  if (y < 0) return 0;
  int lo = Lz_Byte(s);
  if (lo < 0) return 0;
  if (y == 1) {
    *dist = (uint32_t)lo + 1;
    *base = 2;
    return 1;
  }
  int hi = Lz_Byte(s);
  if (hi < 0) return 0;
  *dist = ((uint32_t)hi << 8 | (uint32_t)lo) + 1;
  *base = 3;
  return 1;
}

// Length: a 1 bit gives the base; otherwise z bits up to and including a 1 bit, then z bits
// of v, and the length is base + 2^z + v - 1. Returns 0 when the input ends or the length
// cannot fit any chunk.
static int Lz_Length(LzStream *s, uint32_t base, uint64_t *length) {
  int g = Lz_Bit(s);
  if (g < 0) return 0;
  if (g == 1) {
    *length = base;
    return 1;
  }
  int z = 0;
  for (;;) {
    int b = Lz_Bit(s);
    if (b < 0) return 0;
    z++;
    if (b == 1) break;
    if (z >= 32) return 0;  // 2^32 and more is longer than any output
  }
  uint64_t v = 0;
  for (int i = 0; i < z; i++) {
    int b = Lz_Bit(s);
    if (b < 0) return 0;
    v = v << 1 | (uint64_t)b;
  }
  *length = base + ((uint64_t)1 << z) + v - 1;
  return 1;
}

// ---- The codings and the one match loop -------------------------------------------------------

struct LzCoding {
  int (*literal)(LzStream *s);
  int (*distance)(LzStream *s, uint32_t *dist, uint32_t *base);
  int huffman;  // code lengths and codes precede the tokens
  int mtf;      // move-to-front lists are used
};

static const LzCoding LZ_BASIC = {Lz_LiteralPlain, Lz_DistanceTable, 0, 0};
static const LzCoding LZ_EXPLICIT = {Lz_LiteralPlain, Lz_DistanceExplicit, 0, 0};
static const LzCoding LZ_HUFFMAN = {Lz_LiteralHuffman, Lz_DistanceTable, 1, 0};
static const LzCoding LZ_HUFFMAN_EXPLICIT = {Lz_LiteralHuffman, Lz_DistanceExplicit, 1, 0};
static const LzCoding LZ_MTF = {Lz_LiteralMtf, Lz_DistanceTable, 1, 1};
static const LzCoding LZ_MTF_EXPLICIT = {Lz_LiteralMtf, Lz_DistanceExplicit, 1, 1};

static int Lz_Loop(LzStream *s, const LzCoding *c) {
  while (s->k < s->in_len && s->o < s->out_len) {
    int flag = Lz_Bit(s);
    if (flag < 0) return 0;
    if (flag == 1) {
      int lit = c->literal(s);
      if (lit < 0) return 0;
      s->out[s->o++] = (uint8_t)lit;
      continue;
    }
    uint32_t dist = 0, base = 0;
    uint64_t length = 0;
    if (!c->distance(s, &dist, &base) || !Lz_Length(s, base, &length)) return 0;
    if (dist > s->o || s->o + length > s->out_len) return 0;
    // Byte by byte: the copy may overlap the bytes it produces.
    uint8_t *dst = s->out + s->o;
    const uint8_t *src = dst - dist;
    for (uint64_t i = 0; i < length; i++) dst[i] = src[i];
    s->o += (uint32_t)length;
  }
  return 1;
}

static int Lz_Run(const uint8_t *in, uint32_t coded_len, uint8_t *out, uint32_t decoded_len,
                  int unit, const int *dist, const LzCoding *c) {
  if (unit < 1) return 0;
  // The table-only codings have no other way to give a distance.
  if (!dist && c->distance == Lz_DistanceTable) return 0;
  LzStream s = {};
  s.in = in;
  s.in_len = coded_len;
  s.out = out;
  s.out_len = decoded_len;
  s.unit = unit;
  s.dist = dist;
  uint32_t prefix = (uint32_t)unit < decoded_len ? (uint32_t)unit : decoded_len;
  if (coded_len < prefix) return 0;
  memcpy(out, in, prefix);
  s.o = prefix;
  s.k = ((uint32_t)unit + 3) & ~3u;
  int ok = 1;
  if (c->huffman) {
    s.huff_len = (uint8_t *)malloc(LZ_HUFF_SLOTS);
    s.huff_sym = (uint8_t *)malloc(LZ_HUFF_SLOTS);
    ok = s.huff_len && s.huff_sym;
  }
  if (ok && c->mtf) {
    s.mtf = (uint8_t *)malloc(256 * 256);
    ok = s.mtf != nullptr;
    // List x starts 255 - x, 254 - x, ... (mod 256).
    for (int x = 0; ok && x < 256; x++)
      for (int j = 0; j < 256; j++) s.mtf[256 * x + j] = (uint8_t)(255 - x - j);
  }
  if (ok && c->huffman) ok = Lz_ReadCodes(&s);
  if (ok) ok = Lz_Loop(&s, c);
  free(s.huff_len);
  free(s.huff_sym);
  free(s.mtf);
  return ok;
}

int Lz_Basic(const uint8_t *in, uint32_t coded_len, uint8_t *out, uint32_t decoded_len, int unit,
             const int *dist) {
  return Lz_Run(in, coded_len, out, decoded_len, unit, dist, &LZ_BASIC);
}
int Lz_Explicit(const uint8_t *in, uint32_t coded_len, uint8_t *out, uint32_t decoded_len,
                int unit, const int *dist) {
  return Lz_Run(in, coded_len, out, decoded_len, unit, dist, &LZ_EXPLICIT);
}
int Lz_Huffman(const uint8_t *in, uint32_t coded_len, uint8_t *out, uint32_t decoded_len,
               int unit, const int *dist) {
  return Lz_Run(in, coded_len, out, decoded_len, unit, dist, &LZ_HUFFMAN);
}
int Lz_HuffmanExplicit(const uint8_t *in, uint32_t coded_len, uint8_t *out, uint32_t decoded_len,
                       int unit, const int *dist) {
  return Lz_Run(in, coded_len, out, decoded_len, unit, dist, &LZ_HUFFMAN_EXPLICIT);
}
int Lz_Mtf(const uint8_t *in, uint32_t coded_len, uint8_t *out, uint32_t decoded_len, int unit,
           const int *dist) {
  return Lz_Run(in, coded_len, out, decoded_len, unit, dist, &LZ_MTF);
}
int Lz_MtfExplicit(const uint8_t *in, uint32_t coded_len, uint8_t *out, uint32_t decoded_len,
                   int unit, const int *dist) {
  return Lz_Run(in, coded_len, out, decoded_len, unit, dist, &LZ_MTF_EXPLICIT);
}

// ---- Container --------------------------------------------------------------------------------

typedef int (*LzDecoder)(const uint8_t *, uint32_t, uint8_t *, uint32_t, int, const int *);

// Indexed by flag bits 0..2: bit 0 explicit distances, bit 1 Huffman, bit 2 move-to-front (which
// takes precedence over bit 1).
static const LzDecoder LZ_DECODERS[8] = {
    Lz_Basic, Lz_Explicit, Lz_Huffman, Lz_HuffmanExplicit,
    Lz_Mtf,   Lz_MtfExplicit, Lz_Mtf,  Lz_MtfExplicit,
};

static uint32_t Pack_U32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int Pack_S16(const uint8_t *p) { return (int16_t)(uint16_t)(p[0] | p[1] << 8); }

// True when len bytes at offset lie inside the resource.
static int Pack_Inside(uint32_t res_len, uint32_t offset, uint32_t len) {
  return offset <= res_len && len <= res_len - offset;
}

void Pack_DistanceTable(int stride, int unit, int table[8]) {
  int s = stride, u = unit;
  table[0] = u;
  table[1] = 2 * u;
  table[2] = 3 * u;
  if (5 * u < s) {  // right above, above, above left, above two left, two rows up
    table[3] = s - u;
    table[4] = s;
    table[5] = s + u;
    table[6] = s + 2 * u;
    table[7] = 2 * s;
  } else {  // rows too narrow for the row distances
    for (int i = 3; i < 8; i++) table[i] = (i + 1) * u;
  }
}

int Pack_RowBytes(int width, int bits_per_pixel) {
  switch (bits_per_pixel) {
    case 1: return (width + 7) >> 3;
    case 4: return (width + 1) >> 1;
    case 16: return 2 * width;
    case 24: return 3 * width;
    case 32: return 4 * width;
    default: return width;  // 8: one palette index per pixel
  }
}

int Pack_Unit(int bits_per_pixel) {
  switch (bits_per_pixel) {
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 1;
  }
}

static int Pack_Stride(int row_bytes) { return (row_bytes + 3) & ~3; }

uint8_t *Pack_DecodeChunk(const uint8_t *res, uint32_t res_len, const PackChunk *desc, int unit,
                          const int *dist) {
  if (!Pack_Inside(res_len, desc->offset, desc->coded_len)) return nullptr;
  if (desc->decoded_len > PACK_MAX_DECODED) return nullptr;
  // Zeroed, so that bytes a short stream does not produce are defined.
  uint8_t *out = (uint8_t *)calloc(desc->decoded_len ? desc->decoded_len : 1, 1);
  if (!out) return nullptr;
  LzDecoder decode = LZ_DECODERS[desc->flags & 7];
  if (!decode(res + desc->offset, desc->coded_len, out, desc->decoded_len, unit, dist)) {
    free(out);
    return nullptr;
  }
  return out;
}

// What Pack_Decode learns from the descriptor list.
struct PackLayout {
  int main, info, alpha;  // descriptor indexes, -1 when absent
  PackChunk chunk[256];
  int width, height, depth;
};

static int Pack_ReadLayout(const uint8_t *res, uint32_t res_len, PackLayout *lay, uint8_t *palette) {
  lay->main = lay->info = lay->alpha = -1;
  if (res_len < PACK_HEADER_SIZE) return 0;
  int n = res[14];
  if (!Pack_Inside(res_len, PACK_HEADER_SIZE, (uint32_t)n * PACK_DESC_SIZE)) return 0;
  for (int i = 0; i < n; i++) {
    const uint8_t *d = res + PACK_HEADER_SIZE + PACK_DESC_SIZE * i;
    PackChunk *c = &lay->chunk[i];
    c->type = d[0];
    c->flags = d[1];
    c->offset = Pack_U32(d + 4);
    c->decoded_len = Pack_U32(d + 8);
    c->coded_len = Pack_U32(d + 12);
    if (c->type == PACK_CHUNK_SCRIPT || c->type == PACK_CHUNK_PIXELS) lay->main = i;
    if (c->type == PACK_CHUNK_INFO) lay->info = i;
    if (c->type == PACK_CHUNK_ALPHA) lay->alpha = i;
    if (c->type == PACK_CHUNK_PALETTE && palette) {
      memset(palette, 0, PACK_PALETTE_SIZE);
      if (c->decoded_len > PACK_PALETTE_SIZE || !Pack_Inside(res_len, c->offset, c->decoded_len))
        return 0;
      memcpy(palette, res + c->offset, c->decoded_len);
    }
  }
  if (lay->info >= 0) {
    const PackChunk *c = &lay->chunk[lay->info];
    if (!Pack_Inside(res_len, c->offset, PACK_INFO_SIZE)) return 0;
    const uint8_t *p = res + c->offset;
    lay->width = Pack_S16(p + 4);
    lay->height = Pack_S16(p + 6);
    lay->depth = Pack_S16(p + 12);
  }
  return 1;
}

// The alpha plane of a picture w pixels wide: decoded by its chunk's own coding, or, for a chunk
// flagged stored with no coded bytes, every pixel opaque (*opaque set). Null on failure.
static uint8_t *Pack_DecodeAlpha(const uint8_t *res, uint32_t res_len, const PackLayout *lay,
                                 uint32_t *out_len, int *opaque) {
  const PackChunk *c = &lay->chunk[lay->alpha];
  if ((c->flags & PACK_FLAG_STORED) && c->coded_len == 0) {
    // At least the rows the picture needs, whatever length the chunk claims.
    uint64_t need = lay->height > 0 ? (uint64_t)Pack_Stride(lay->width) * (uint64_t)lay->height : 0;
    uint64_t len = c->decoded_len > need ? c->decoded_len : need;
    if (len > PACK_MAX_DECODED) return nullptr;
    uint8_t *plane = (uint8_t *)malloc(len ? (size_t)len : 1);
    if (!plane) return nullptr;
    memset(plane, 255, (size_t)len);
    *out_len = (uint32_t)len;
    *opaque = 1;
    return plane;
  }
  int dist[8];
  Pack_DistanceTable(Pack_Stride(lay->width), 1, dist);  // from the plane's own row stride
  uint8_t *plane = Pack_DecodeChunk(res, res_len, c, 1, dist);
  if (plane) *out_len = c->decoded_len;
  return plane;
}

// Pack_Decode, telling whether the alpha plane was taken as opaque.
static uint8_t *Pack_DecodeAll(const uint8_t *res, uint32_t res_len, uint32_t *out_len,
                               uint8_t **out_alpha, uint32_t *out_alpha_len, uint8_t *palette,
                               int *alpha_opaque) {
  *out_len = 0;
  if (out_alpha) *out_alpha = nullptr;
  if (out_alpha_len) *out_alpha_len = 0;
  PackLayout lay;
  if (!Pack_ReadLayout(res, res_len, &lay, palette) || lay.main < 0) return nullptr;
  const PackChunk *main = &lay.chunk[lay.main];
  if (main->type == PACK_CHUNK_PIXELS && lay.info < 0) return nullptr;

  if ((main->flags & PACK_FLAG_STORED) && main->coded_len == 0) {
    if (main->decoded_len > PACK_MAX_DECODED ||
        !Pack_Inside(res_len, main->offset, main->decoded_len))
      return nullptr;
    uint8_t *copy = (uint8_t *)malloc(main->decoded_len ? main->decoded_len : 1);
    if (!copy) return nullptr;
    memcpy(copy, res + main->offset, main->decoded_len);
    *out_len = main->decoded_len;
    return copy;
  }

  int unit = 1;
  int dist[8];
  const int *table = nullptr;
  if (main->type == PACK_CHUNK_PIXELS) {
    if (lay.width <= 0) return nullptr;  // rows of no or negative length
    unit = Pack_Unit(lay.depth);
    Pack_DistanceTable(Pack_Stride(Pack_RowBytes(lay.width, lay.depth)), unit, dist);
    table = dist;
  }
  uint8_t *data = Pack_DecodeChunk(res, res_len, main, unit, table);
  if (!data) return nullptr;

  if (out_alpha && lay.alpha >= 0) {
    uint32_t alpha_len = 0;
    uint8_t *alpha = lay.info >= 0 && lay.width > 0
                         ? Pack_DecodeAlpha(res, res_len, &lay, &alpha_len, alpha_opaque)
                         : nullptr;
    if (!alpha) {
      free(data);
      return nullptr;
    }
    *out_alpha = alpha;
    if (out_alpha_len) *out_alpha_len = alpha_len;
  }
  *out_len = main->decoded_len;
  return data;
}

uint8_t *Pack_Decode(const uint8_t *res, uint32_t res_len, uint32_t *out_len,
                     uint8_t **out_alpha, uint32_t *out_alpha_len, uint8_t *palette) {
  int opaque = 0;
  return Pack_DecodeAll(res, res_len, out_len, out_alpha, out_alpha_len, palette, &opaque);
}

// Bytes of a plane of `rows` rows of `stride` that are read when each row uses `used` bytes.
static uint64_t Pack_PlaneNeed(int rows, int stride, int used) {
  return (uint64_t)(rows - 1) * (uint64_t)stride + (uint64_t)used;
}

int Pack_DecodeImage(const uint8_t *res, uint32_t res_len, SourceImage *out) {
  memset(out, 0, sizeof *out);
  PackLayout lay;
  if (!Pack_ReadLayout(res, res_len, &lay, nullptr) || lay.info < 0 || lay.depth == 0) return 0;
  int w = lay.width, h = lay.height;
  if (w <= 0 || h <= 0 || (uint64_t)w * (uint64_t)h * 3 > PACK_MAX_DECODED) return 0;

  uint8_t palette[PACK_PALETTE_SIZE] = {};  // black when the picture has no palette
  uint32_t main_len = 0, alpha_len = 0;
  uint8_t *alpha = nullptr;
  int opaque = 0;
  uint8_t *data = Pack_DecodeAll(res, res_len, &main_len, &alpha, &alpha_len, palette, &opaque);
  if (!data) return 0;

  // Only depths 8 and 24 are in use; every depth but 8 is read as 24-bit rows.
  int indexed = lay.depth == 8;
  int row_used = indexed ? w : 3 * w;
  int stride = Pack_Stride(row_used);
  int alpha_stride = Pack_Stride(w);
  uint8_t *pixels = nullptr;
  uint8_t *plane = nullptr;
  if (main_len < Pack_PlaneNeed(h, stride, row_used) ||
      (alpha && alpha_len < Pack_PlaneNeed(h, alpha_stride, w)))
    goto fail;
  pixels = (uint8_t *)malloc((size_t)w * h * 3);
  if (!pixels) goto fail;
  if (alpha) {
    plane = (uint8_t *)malloc((size_t)w * h);
    if (!plane) goto fail;
    for (int y = 0; y < h; y++) memcpy(plane + (size_t)y * w, alpha + (size_t)y * alpha_stride, w);
    free(alpha);
    alpha = nullptr;
  }
  for (int y = 0; y < h; y++) {
    const uint8_t *src = data + (size_t)y * stride;
    uint8_t *dst = pixels + (size_t)y * w * 3;
    if (!indexed) {
      memcpy(dst, src, (size_t)w * 3);
      continue;
    }
    for (int x = 0; x < w; x++) {
      const uint8_t *rgb = palette + 3 * src[x];
      dst[3 * x + 0] = rgb[2];
      dst[3 * x + 1] = rgb[1];
      dst[3 * x + 2] = rgb[0];
    }
  }
  free(data);
  out->width = w;
  out->height = h;
  out->half_width = w >> 1;
  out->half_height = h >> 1;
  out->pixels = pixels;
  out->alpha = plane;
  out->alpha_opaque = opaque;
  return 1;

fail:
  free(data);
  free(alpha);
  free(pixels);
  free(plane);
  return 0;
}
