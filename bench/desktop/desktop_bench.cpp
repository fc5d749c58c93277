// Decoding speed of desktop pictures: a 640 x 480 24-bit picture with alpha in each coding,
// and the wave conversion of a minute of 44100 Hz stereo.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "converter/source/pack.h"
#include "converter/source/wave.h"
#include "tools/wbpack/wbpack.h"

// The generator restarts at 1 on each call, so every coding packs the same pixels and their
// timings can be compared.
static std::vector<uint8_t> Picture(int coding) {
  enum { W = 640, H = 480 };
  static std::vector<uint8_t> bgr(W * H * 3), alpha(W * H);
  uint32_t s = 1;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      // Stepped for every pixel, even where the noise goes unused, so a pixel's noise depends only
      // on its position.
      s = s * 1664525u + 1013904223u;
      uint8_t *p = &bgr[3 * (y * W + x)];
      // Diagonal bands of 40 x 30 blocks: x = 100, y = 50 gives (2 + 1) % 3 = 0, the band whose
      // first byte is noise from 0 to 15.
      int band = (x / 40 + y / 30) % 3;
      p[0] = (uint8_t)(band ? 200 - y / 3 : (s >> 24) & 15);
      p[1] = (uint8_t)(band == 1 ? 120 : x / 3);
      p[2] = (uint8_t)(80 + band * 40);
      // An opaque disc on a clear ground: at y = 240, x = 519 gives 199 * 199 = 39601 and is
      // opaque, x = 520 gives 40000 and is clear.
      alpha[y * W + x] = (uint8_t)((x - 320) * (x - 320) + (y - 240) * (y - 240) < 40000 ? 255 : 0);
    }
  WbpkPicture pic = {W, H, 24, bgr.data(), nullptr, 0, alpha.data()};
  WbpkBuf b = {};
  Wbpk_PackPicture(&pic, coding, &b);
  // Copied out first, because the buffer is released before the return.
  std::vector<uint8_t> v(b.data, b.data + b.len);
  Wbpk_BufFree(&b);
  return v;
}

static void BM_DecodePicture(benchmark::State &state) {
  std::vector<uint8_t> res = Picture((int)state.range(0));
  for (auto _ : state) {
    SourceImage img;
    if (!Pack_DecodeImage(res.data(), (uint32_t)res.size(), &img)) state.SkipWithError("decode failed");
    free(img.pixels);
    free(img.alpha);
  }
  state.counters["packed_bytes"] = (double)res.size();
  // Counts decoded bytes, three of colour and one of alpha per pixel, so codings that pack to
  // different sizes share one scale.
  state.SetBytesProcessed(state.iterations() * 640 * 480 * 4);
}
BENCHMARK(BM_DecodePicture)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

static void BM_ConvertWave(benchmark::State &state) {
  std::vector<uint8_t> wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                               1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  size_t frames = 44100 * 60;
  for (size_t i = 0; i < frames; i++) {
    int16_t v = (int16_t)(8000 * sin(i * 0.05));
    for (int c = 0; c < 2; c++) wave.insert(wave.end(), {(uint8_t)v, (uint8_t)(v >> 8)});
  }
  uint32_t len = (uint32_t)(frames * 4);
  // Offset 40 is the data chunk's length, left zero above: 2646000 frames * 4 = 10584000 bytes.
  memcpy(&wave[40], &len, 4);
  for (auto _ : state) {
    WaveJob job = {};
    job.input = wave.data();
    job.input_len = (uint32_t)wave.size();
    job.volume = 1000;
    if (!Wave_Convert(&job)) state.SkipWithError("convert failed");
    free(job.out_pcm);
  }
  state.SetBytesProcessed(state.iterations() * len);
}
BENCHMARK(BM_ConvertWave)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
