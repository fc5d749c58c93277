// Hand-made byte and bit streams for the reader tests, written without the packer.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Builds a coded stream the way the decoders read it: bits most significant first in bit
// bytes that start when a bit is needed, whole bytes placed straight after.
struct HandStream {
  std::vector<uint8_t> bytes;
  size_t bit_at = 0;
  int used = 8;
  // Bits given as text, spaces ignored: "0 000 1".
  HandStream &bits(const char *text) {
    for (const char *p = text; *p; p++) {
      if (*p == ' ') continue;
      if (used == 8) {
        bit_at = bytes.size();
        bytes.push_back(0);
        used = 0;
      }
      if (*p == '1') bytes[bit_at] |= (uint8_t)(0x80 >> used);
      used++;
    }
    return *this;
  }
  HandStream &byte(uint8_t b) {
    bytes.push_back(b);
    return *this;
  }
  HandStream &raw(const std::vector<uint8_t> &v) {
    bytes.insert(bytes.end(), v.begin(), v.end());
    return *this;
  }
};

inline void PutLe16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  v[at] = (uint8_t)x;
  v[at + 1] = (uint8_t)(x >> 8);
}
inline void PutLe32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) v[at + i] = (uint8_t)(x >> (8 * i));
}
inline void AddLe16(std::vector<uint8_t> &v, uint32_t x) {
  v.push_back((uint8_t)x);
  v.push_back((uint8_t)(x >> 8));
}
inline void AddLe32(std::vector<uint8_t> &v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back((uint8_t)(x >> (8 * i)));
}

// A packed resource built chunk by chunk: each chunk's body is placed after the descriptors.
struct HandChunk {
  uint8_t type, flags;
  uint32_t decoded_len;
  std::vector<uint8_t> body;
  int64_t coded_len = -1;  // -1: the body's length
};

inline std::vector<uint8_t> HandResource(const std::vector<HandChunk> &chunks) {
  std::vector<uint8_t> r(16 + 16 * chunks.size(), 0);
  r[14] = (uint8_t)chunks.size();
  for (size_t i = 0; i < chunks.size(); i++) {
    size_t d = 16 + 16 * i;
    r[d] = chunks[i].type;
    r[d + 1] = chunks[i].flags;
    PutLe32(r, d + 4, (uint32_t)r.size());
    PutLe32(r, d + 8, chunks[i].decoded_len);
    PutLe32(r, d + 12,
            chunks[i].coded_len < 0 ? (uint32_t)chunks[i].body.size() : (uint32_t)chunks[i].coded_len);
    r.insert(r.end(), chunks[i].body.begin(), chunks[i].body.end());
  }
  return r;
}

// Picture information: width, height, bits per pixel.
inline HandChunk HandInfo(int w, int h, int bpp) {
  HandChunk c{16, 0, 16, std::vector<uint8_t>(16, 0)};
  PutLe16(c.body, 4, (uint32_t)w);
  PutLe16(c.body, 6, (uint32_t)h);
  PutLe16(c.body, 12, (uint32_t)bpp);
  return c;
}
