// Frame decoding speed: 320 x 240 frames (and 320 x 120 line-doubled ones) compressed by the
// movie maker, decoded and converted into a screen in memory; reported as frames per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "player/movie/jpg.h"
#include "tools/movie/dmvmake.h"

namespace {

// Ramps and hard edges like a movie frame; busy = hashed detail over the ramps as well.
std::vector<uint8_t> Picture(int w, int h, bool busy) {
  std::vector<uint8_t> p((size_t)w * h * 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t *q = &p[((size_t)y * w + x) * 3];
      uint32_t n = busy ? ((uint32_t)(x * 73856093u ^ y * 19349663u) >> 13) & 63 : 0;
      q[0] = (uint8_t)(40 + x * 180 / w + n / 2);
      q[1] = (uint8_t)(30 + y * 200 / h + n / 3);
      q[2] = (uint8_t)(((x / 40 + y / 30) & 1) ? 200 - n : 40 + n);
    }
  return p;
}

std::vector<uint8_t> Frame(int w, int h, bool busy, int quality) {
  std::vector<uint8_t> pic = Picture(w, h, busy);
  DmvPicture p = {pic.data(), w, h};
  DmvBuf b = {};
  Dmv_EncodeFrame(&p, quality, 1, &b);
  std::vector<uint8_t> out(b.data, b.data + b.len);
  DmvBuf_Free(&b);
  return out;
}

uint16_t g_screen[320 * 240];

FrameTarget Target() {
  FrameTarget t;
  t.x_step = 2;
  t.y_step = 640;
  t.origin = (uint8_t *)g_screen;
  return t;
}

// range(0): quality; range(1): 1 busy detail, 0 smooth.
void BM_DecodeFullFrame(benchmark::State &state) {
  std::vector<uint8_t> f = Frame(320, 240, state.range(1) != 0, (int)state.range(0));
  uint8_t all[JPG_MASK_BYTES];
  memset(all, 0xFF, sizeof all);
  FrameTarget t = Target();
  Jpg_Reset();
  for (auto _ : state) {
    if (!Jpg_Decode(f.data(), f.size())) state.SkipWithError("frame refused");
    Jpg_OutputMasked(&t, all);
    benchmark::DoNotOptimize(g_screen[0]);
  }
  state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["frame_bytes"] = (double)f.size();
}
BENCHMARK(BM_DecodeFullFrame)->Args({75, 0})->Args({75, 1})->Args({90, 1})->Unit(benchmark::kMicrosecond);

// Entropy decoding and the transform alone (a masked frame where nothing changed).
void BM_DecodeOnly(benchmark::State &state) {
  std::vector<uint8_t> f = Frame(320, 240, true, 75);
  Jpg_Reset();
  for (auto _ : state) {
    if (!Jpg_Decode(f.data(), f.size())) state.SkipWithError("frame refused");
    benchmark::DoNotOptimize(Jpg_Samples()[0]);
  }
  state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMicrosecond);

void BM_DecodeHalfHeightDoubled(benchmark::State &state) {
  std::vector<uint8_t> f = Frame(320, 120, true, 75);
  FrameTarget t = Target();
  Jpg_Reset();
  for (auto _ : state) {
    if (!Jpg_Decode(f.data(), f.size())) state.SkipWithError("frame refused");
    Jpg_OutputDoubled(&t);
    benchmark::DoNotOptimize(g_screen[0]);
  }
  state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeHalfHeightDoubled)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
