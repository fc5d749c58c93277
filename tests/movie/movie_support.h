// Shared helpers of the movie tests: pictures made in code, frames compressed by the movie
// maker (libjpeg), libjpeg's own decoding as the reference, our decoder's output in a plain
// landscape buffer, PSNR, and temporary folders of this process only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "player/movie/jpg.h"

struct Rgb {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // w x h x 3
  uint8_t *At(int x, int y) { return &px[((size_t)y * w + x) * 3]; }
  const uint8_t *At(int x, int y) const { return &px[((size_t)y * w + x) * 3]; }
};

Rgb Pic_Solid(int w, int h, int r, int g, int b);
// Smooth colour ramps with a few hard edges: what a movie frame typically looks like.
Rgb Pic_Scene(int w, int h, int seed);
// Busy detail (hashed noise over a ramp): long Huffman codes and full transforms.
Rgb Pic_Noise(int w, int h, int seed);
// Each 8 x 8 block one random grey: only DC coefficients, of every category.
Rgb Pic_BlockGreys(int w, int h, int seed);

// A frame compressed by the movie maker (empty on failure).
std::vector<uint8_t> Frame_Jpeg(const Rgb &pic, int quality, bool with_tables = true);
// libjpeg's decoding of a JPEG file as RGB; false when libjpeg refuses it.
bool Ref_Decode(const std::vector<uint8_t> &jpeg, Rgb *out);

// A 320 x 240 landscape RGB565 buffer with a FrameTarget on it.
struct Screen {
  std::vector<uint16_t> px = std::vector<uint16_t>(320 * 240, 0);
  FrameTarget Target() {
    FrameTarget t;
    t.x_step = 2;
    t.y_step = 640;
    t.origin = (uint8_t *)px.data();
    return t;
  }
  uint16_t At(int x, int y) const { return px[(size_t)y * 320 + x]; }
  void Fill(uint16_t v) { px.assign(px.size(), v); }
};

// Decodes with a fresh decoder and writes every block; false when the frame is refused.
bool Ours_Decode(const std::vector<uint8_t> &jpeg, Screen *out);
// Every block of the 40-byte mask.
extern const uint8_t kAllBlocks[JPG_MASK_BYTES];

// PSNR in dB of the w x h area of an RGB565 screen against an RGB picture (8-bit), each
// 565 field widened to 8 bits; rows [y0, h) only.
double Psnr(const Screen &s, const Rgb &ref, int w, int h, int y0 = 0);

// A new empty folder unique to this process, with a trailing '/'.
std::string Tmp_Dir(const char *tag);
bool Tmp_Write(const std::string &path, const std::vector<uint8_t> &bytes);
void Tmp_Remove(const std::string &dir);

// A 16-bit mono PCM WAV file of a sine tone.
std::vector<uint8_t> Wav_Tone(double freq, int ms, int rate = 22050);
