// The desktop-edition packer: writes desktop archives (".WBP") whose entries are packed
// pictures, packed scripts and sound records, for tests and the demo game. Its encoders are
// the inverse of the converter's readers and write each of the six stream codings.
#pragma once
#include <cstddef>
#include <cstdint>

// Codings of a packed chunk: the values are the chunk flags.
enum {
  WBPK_BASIC = 0,
  WBPK_EXPLICIT = 1,
  WBPK_HUFFMAN = 2,
  WBPK_HUFFMAN_EXPLICIT = 3,
  WBPK_MTF = 4,
  WBPK_MTF_EXPLICIT = 5,
  WBPK_CODINGS = 6,
  WBPK_STORED = 0x80,   // main chunk stored as it is
  WBPK_SMALLEST = -1,   // every coding tried, the shortest kept
};

// A growable byte buffer (malloc); free with Wbpk_BufFree.
struct WbpkBuf {
  uint8_t *data;
  size_t len, cap;
};
void Wbpk_BufFree(WbpkBuf *b);

// Codes len bytes of data as one stream in the given coding (0..5) with pixel size unit and
// distance table dist (null for a non-picture chunk, which needs an explicit coding). Appends
// the coded stream to out. Returns 1, or 0 when the coding cannot code this chunk.
int Wbpk_EncodeStream(const uint8_t *data, uint32_t len, int coding, int unit, const int *dist,
                      WbpkBuf *out);

// A picture to pack: rows from the top, no padding. depth 24: pixels hold blue, green, red per
// pixel; depth 8: pixels hold one palette index per pixel and palette holds colors * 3 bytes
// of red, green, blue. alpha (one byte per pixel) may be null.
struct WbpkPicture {
  int width, height, depth;
  const uint8_t *pixels;
  const uint8_t *palette;
  int colors;
  const uint8_t *alpha;
};

// Packed resources. coding: 0..5, WBPK_STORED or WBPK_SMALLEST (alpha planes are never stored;
// with WBPK_STORED they take the smallest coding). A script's table-only coding is replaced by
// its explicit form, since a non-picture chunk has no distance table. Returns 1 or 0.
int Wbpk_PackPicture(const WbpkPicture *pic, int coding, WbpkBuf *out);
int Wbpk_PackScript(const uint8_t *data, uint32_t len, int coding, WbpkBuf *out);

// A ".WPN" sound record from a RIFF wave (linear PCM, Microsoft ADPCM or IMA ADPCM). Returns 1,
// or 0 with a reason in *error.
int Wbpk_WaveToWpn(const uint8_t *wav, size_t len, WbpkBuf *out, const char **error);

// Reads a PNG file into a picture (8-bit for a palette PNG unless force24, else 24-bit; alpha
// when the PNG has any). The picture's planes are malloc blocks freed by Wbpk_FreePicture.
int Wbpk_LoadPng(const char *host_path, int force24, WbpkPicture *out, const char **error);
void Wbpk_FreePicture(WbpkPicture *pic);
// Turns a 24-bit picture of at most 256 colors into an 8-bit one (in place). Returns 0 when it
// has more colors.
int Wbpk_ToPalette(WbpkPicture *pic);

// One archive entry: a Shift-JIS name of at most 127 bytes and its payload.
struct WbpkEntry {
  char name[128];
  uint8_t *data;
  uint32_t len;
};
// Writes the archive to host_path. Returns 1 or 0.
int Wbpk_WriteArchive(const char *host_path, const WbpkEntry *entries, int count);
