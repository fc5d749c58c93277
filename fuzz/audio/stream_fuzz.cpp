// Sound streams: any bytes loaded into a mixer channel and mixed for a few buffers, looping, so
// the RIFF, bare MPEG and "ExSE" parsers and every decoder, the loop seek included, see them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "player/audio/codec.h"
#include "player/audio/mixer.h"

enum { FUZZ_MAX_INPUT = 1 << 16, FUZZ_FRAMES = 4 * 2304 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int ready = 0;
  if (!ready) {
    Mp3_LoadOverlay();
    ready = 1;
  }
  if (size == 0 || size > FUZZ_MAX_INPUT) return 0;
  Mix_Create(22050);
  StreamDesc d = {};
  d.kind = STREAM_MEMORY;
  d.data = data;
  d.size = (uint32_t)size;
  Mix_Load(0, &g_stream_ops, &d);
  Mix_Load(1, &g_stream_ops, &d);
  Mix_Play(0, 1, 0);
  Mix_Play(1, 0, 50);
  Mix_SetVolume(1, (int)(size % 40) - 20);
  static int16_t out[FUZZ_FRAMES * 2];
  Mix_Fill(out, FUZZ_FRAMES);
  Mix_Destroy();
  return 0;
}

static void Fuzz_U16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
static void Fuzz_U32(std::vector<uint8_t> &b, uint32_t v) {
  Fuzz_U16(b, v & 0xFFFF);
  Fuzz_U16(b, v >> 16);
}

// RIFF "WAVE" with the given format chunk body and data.
static std::vector<uint8_t> Fuzz_Wave(const std::vector<uint8_t> &fmt, size_t data_bytes) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
  Fuzz_U32(b, (uint32_t)(4 + 8 + fmt.size() + 8 + data_bytes));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Fuzz_U32(b, (uint32_t)fmt.size());
  b.insert(b.end(), fmt.begin(), fmt.end());
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Fuzz_U32(b, (uint32_t)data_bytes);
  for (size_t i = 0; i < data_bytes; i++) b.push_back((uint8_t)(i * 37));
  return b;
}

static std::vector<uint8_t> Fuzz_Fmt(uint16_t tag, uint16_t ch, uint32_t rate, uint16_t align, uint16_t bits) {
  std::vector<uint8_t> f;
  Fuzz_U16(f, tag);
  Fuzz_U16(f, ch);
  Fuzz_U32(f, rate);
  Fuzz_U32(f, rate * align);
  Fuzz_U16(f, align);
  Fuzz_U16(f, bits);
  return f;
}

extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  std::vector<uint8_t> pcm = Fuzz_Wave(Fuzz_Fmt(1, 2, 44100, 4, 16), 400);
  add(pcm.data(), pcm.size());
  std::vector<uint8_t> pcm8 = Fuzz_Wave(Fuzz_Fmt(1, 1, 8000, 1, 8), 300);
  add(pcm8.data(), pcm8.size());
  std::vector<uint8_t> ima = Fuzz_Wave(Fuzz_Fmt(0x11, 1, 22050, 256, 4), 512);
  add(ima.data(), ima.size());
  std::vector<uint8_t> ms_fmt = Fuzz_Fmt(2, 1, 22050, 256, 4);
  Fuzz_U16(ms_fmt, 32);   // extra size: 7 pairs + 1
  Fuzz_U16(ms_fmt, 500);  // samples per block
  Fuzz_U16(ms_fmt, 7);
  static const int16_t coef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
  for (auto &c : coef) {
    Fuzz_U16(ms_fmt, (uint16_t)c[0]);
    Fuzz_U16(ms_fmt, (uint16_t)c[1]);
  }
  std::vector<uint8_t> ms = Fuzz_Wave(ms_fmt, 512);
  ms[ms.size() - 512] = 1;  // predictor of the first block
  add(ms.data(), ms.size());
  // Three silent MPEG-2 layer III frames (22050 Hz mono, 64 kbit/s, 208 bytes each), bare,
  // behind an ID3v2 tag, and in an "ExSE" container.
  std::vector<uint8_t> mp3;
  for (int i = 0; i < 3; i++) {
    mp3.insert(mp3.end(), {0xFF, 0xF3, 0x80, 0xC0});
    mp3.resize(mp3.size() + 204, 0);
  }
  add(mp3.data(), mp3.size());
  std::vector<uint8_t> id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5};
  id3.insert(id3.end(), mp3.begin(), mp3.end());
  add(id3.data(), id3.size());
  std::vector<uint8_t> exse = {'E', 'x', 'S', 'E'};
  Fuzz_U32(exse, 1000);
  exse.insert(exse.end(), mp3.begin(), mp3.end());
  add(exse.data(), exse.size());
  std::vector<uint8_t> rmp3 = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'P', '3', 'd', 'a', 't', 'a'};
  Fuzz_U32(rmp3, (uint32_t)mp3.size());
  rmp3.insert(rmp3.end(), mp3.begin(), mp3.end());
  add(rmp3.data(), rmp3.size());
}
