// Fuzz target for sound records: the input is taken as a ".WPN" payload and converted. Inputs
// whose conversion would only be long (large repeated data, very low rates) are skipped so
// that every run stays quick; the checks that refuse damage are reached either way.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "converter/source/wave.h"
#include "platform/plat.h"

static uint32_t U32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int Quiet(const char *, const char *, int) { return PLAT_IDOK; }

// A rough upper bound of the work a payload asks for; 0 when it is not worth running.
static int WorthRunning(const uint8_t *d, size_t size) {
  if (size < 36) return 1;
  uint64_t len = U32(d + 32), fmt = U32(d + 16);
  uint64_t rebuilt = len < 1024 ? len * 10000 : len;
  if (rebuilt > (256 << 10)) return 0;
  if (fmt + 8 > size) return 1;
  uint64_t rate = U32(d + fmt + 4);
  // ADPCM expands 4 bits to 16; an 8-bit frame makes 22050 / rate output samples.
  return rate == 0 || rebuilt * 4 * 2 * 22050 / rate <= (4u << 20);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20) || !WorthRunning(data, size)) return 0;
  Plat_SetMessageHook(Quiet);
  WaveJob job = {};
  job.input = (uint8_t *)malloc(size ? size : 1);
  if (size) memcpy(job.input, data, size);
  job.input_len = (uint32_t)size;
  if (Wpn_ToWave(&job)) {
    if (job.out_len < 16 || job.out_len % 4) abort();
    volatile uint8_t sink = job.out_pcm[job.out_len - 1];
    (void)sink;
    free(job.out_pcm);
  }
  if (job.input) abort();  // the payload is always consumed
  return 0;
}

static void Le16(std::vector<uint8_t> &v, uint32_t x) {
  v.push_back((uint8_t)x);
  v.push_back((uint8_t)(x >> 8));
}
static void Le32(std::vector<uint8_t> &v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back((uint8_t)(x >> (8 * i)));
}

// header, format record (16 bytes, extra length, extra bytes), samples
static std::vector<uint8_t> Wpn(int tag, int ch, uint32_t rate, int align, int bits,
                                const std::vector<uint8_t> &extra, const std::vector<uint8_t> &samples) {
  std::vector<uint8_t> w = {'W', 'P', 'N', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 'f', 'm', 't', ' '};
  Le32(w, 36), Le32(w, 18 + (uint32_t)extra.size());
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  Le32(w, 36 + 18 + (uint32_t)extra.size()), Le32(w, (uint32_t)samples.size());
  Le16(w, (uint32_t)tag), Le16(w, (uint32_t)ch), Le32(w, rate), Le32(w, rate * (uint32_t)align);
  Le16(w, (uint32_t)align), Le16(w, (uint32_t)bits), Le16(w, (uint32_t)extra.size());
  w.insert(w.end(), extra.begin(), extra.end());
  w.insert(w.end(), samples.begin(), samples.end());
  return w;
}

extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  std::vector<uint8_t> pcm;
  for (int i = 0; i < 1100; i++) pcm.push_back((uint8_t)(i * 37));
  std::vector<uint8_t> s = Wpn(1, 1, 22050, 2, 16, {}, pcm);
  add(s.data(), s.size());
  s = Wpn(1, 2, 44100, 2, 8, {}, pcm);
  add(s.data(), s.size());
  s = Wpn(1, 1, 22050, 2, 16, {}, std::vector<uint8_t>(pcm.begin(), pcm.begin() + 20));  // repeated
  add(s.data(), s.size());
  // Microsoft ADPCM: 32 samples a block of 7 + 15 bytes, the seven usual coefficient pairs.
  std::vector<uint8_t> ms = {32, 0, 7, 0};
  static const int coef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
  for (auto &c : coef) Le16(ms, (uint32_t)c[0]), Le16(ms, (uint32_t)c[1]);
  std::vector<uint8_t> blocks;
  for (int b = 0; b < 60; b++) {
    blocks.insert(blocks.end(), {(uint8_t)(b % 7), 16, 0, 0, 1, 0, 2});
    for (int i = 0; i < 15; i++) blocks.push_back((uint8_t)(b * 31 + i * 17));
  }
  s = Wpn(2, 1, 22050, 22, 4, ms, blocks);
  add(s.data(), s.size());
  // IMA ADPCM, stereo: 16 bytes a channel, 25 samples each.
  blocks.clear();
  for (int b = 0; b < 40; b++)
    for (int i = 0; i < 32; i++) blocks.push_back((uint8_t)(i < 8 ? (i % 4 == 2 ? b : 0) : b * 13 + i * 7));
  s = Wpn(0x11, 2, 22050, 32, 4, {25, 0}, blocks);
  add(s.data(), s.size());
}
