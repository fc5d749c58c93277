// Packed resources of the desktop edition: the chunked container of pictures (".WBM") and
// scripts (".WBI"), its LZ77-style bit stream in six codings, and the conversion of a decoded
// picture into the 24-bit SourceImage of the image pass.
#pragma once
#include <cstdint>

enum {
  PACK_HEADER_SIZE = 16,  // chunk count N at byte 14, descriptors from byte 16
  PACK_DESC_SIZE = 16,
  PACK_INFO_SIZE = 14,    // bytes of the picture information that are read
  PACK_PALETTE_SIZE = 768,
  // No chunk or picture of the desktop edition comes near this; a larger size is damage, and
  // refusing it keeps every allocation bounded.
  PACK_MAX_DECODED = 64 << 20,
};

// Chunk types.
enum {
  PACK_CHUNK_SCRIPT = 2,    // main data of a non-picture resource
  PACK_CHUNK_INFO = 16,     // picture information
  PACK_CHUNK_PIXELS = 17,   // main data of a picture: pixel rows, stride a multiple of 4
  PACK_CHUNK_PALETTE = 18,  // up to 256 red, green, blue triples
  PACK_CHUNK_ALPHA = 19,    // alpha plane, one byte per pixel, stride a multiple of 4
};

// Chunk flags.
enum {
  PACK_FLAG_EXPLICIT = 0x01,  // matches may carry an explicit distance
  PACK_FLAG_HUFFMAN = 0x02,   // literals are Huffman codes
  PACK_FLAG_MTF = 0x04,       // literals are Huffman codes of move-to-front indexes
  PACK_FLAG_STORED = 0x80,    // with coded length 0: the data is stored (main chunk only)
};

// One chunk descriptor as read from the resource.
struct PackChunk {
  uint8_t type;
  uint8_t flags;
  uint32_t offset;       // from the start of the resource
  uint32_t decoded_len;
  uint32_t coded_len;
};

// A decoded desktop picture: blue, green, red per pixel, rows from the top without padding,
// and an optional alpha plane (one byte per pixel). In memory only; the caller frees pixels
// and alpha with free().
struct SourceImage {
  int width, height;
  int half_width, half_height;
  uint8_t *pixels;   // width * height * 3
  uint8_t *alpha;    // width * height, or null
  int alpha_opaque;  // the alpha chunk was flagged stored with no data: taken as fully opaque
};

// The eight short distances of a picture with row stride S and pixel size u.
void Pack_DistanceTable(int stride, int unit, int table[8]);
// Decodes the main chunk of res (res_len bytes). Returns a new block with *out_len bytes, or
// null. With out_alpha, also the decoded alpha plane (null when the resource has none or the
// main chunk is stored) and its length in *out_alpha_len (may be null). An alpha chunk flagged
// stored with coded length 0 holds nothing to decode: it gives a fully opaque plane (255 in
// every byte of its rows) instead of failing the picture. With a palette buffer, fills it from
// the palette chunk (cleared first). The caller frees the blocks.
uint8_t *Pack_Decode(const uint8_t *res, uint32_t res_len, uint32_t *out_len,
                     uint8_t **out_alpha, uint32_t *out_alpha_len, uint8_t *palette);
// Decodes a picture into *out. Returns 1, or 0 with *out cleared.
int Pack_DecodeImage(const uint8_t *res, uint32_t res_len, SourceImage *out);
// Decodes one chunk with the decoder its flags choose: a new block of desc->decoded_len bytes
// (bytes that the stream does not produce are zero), or null. dist is null for a non-picture
// chunk, which then needs an explicit-distance coding.
uint8_t *Pack_DecodeChunk(const uint8_t *res, uint32_t res_len, const PackChunk *desc, int unit,
                          const int *dist);

// The six decoders over one coded stream: in (coded_len bytes) into out (decoded_len bytes).
// Each returns 1 when the stream decoded cleanly, 0 when it is damaged.
int Lz_Basic(const uint8_t *in, uint32_t coded_len, uint8_t *out, uint32_t decoded_len, int unit,
             const int *dist);
int Lz_Explicit(const uint8_t *in, uint32_t coded_len, uint8_t *out, uint32_t decoded_len,
                int unit, const int *dist);
int Lz_Huffman(const uint8_t *in, uint32_t coded_len, uint8_t *out, uint32_t decoded_len,
               int unit, const int *dist);
int Lz_HuffmanExplicit(const uint8_t *in, uint32_t coded_len, uint8_t *out, uint32_t decoded_len,
                       int unit, const int *dist);
int Lz_Mtf(const uint8_t *in, uint32_t coded_len, uint8_t *out, uint32_t decoded_len, int unit,
           const int *dist);
int Lz_MtfExplicit(const uint8_t *in, uint32_t coded_len, uint8_t *out, uint32_t decoded_len,
                   int unit, const int *dist);

// Row bytes and pixel size of a picture row of width w at the given depth.
int Pack_RowBytes(int width, int bits_per_pixel);
int Pack_Unit(int bits_per_pixel);
