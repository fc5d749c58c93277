// Image pass speed: halving and dithered colour reduction of a full desktop picture
// (640 x 480, with and without alpha), and the whole record as the pass builds it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "converter/output/image.h"

namespace {

SourceImage MakePicture(bool alpha) {
  SourceImage img = {};
  img.width = 640;
  img.height = 480;
  img.half_width = 320;
  img.half_height = 240;
  size_t n = 640 * 480;
  img.pixels = (uint8_t *)malloc(n * 3);
  uint32_t s = 1;
  for (size_t i = 0; i < n * 3; i++)
    img.pixels[i] = (uint8_t)((s = s * 1664525u + 1013904223u) >> 24);
  if (alpha) {
    img.alpha = (uint8_t *)malloc(n);
    for (size_t i = 0; i < n; i++) img.alpha[i] = (uint8_t)(i * 7);
  }
  return img;
}

void BM_Halve(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    SourceImage img = MakePicture(state.range(0) != 0);
    state.ResumeTiming();
    Img_Halve(&img);
    benchmark::DoNotOptimize(img.pixels);
    state.PauseTiming();
    Img_FreePlanes(&img);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_Halve)->Arg(0)->Arg(1)->ArgName("alpha");

void BM_ToRgb565(benchmark::State &state) {
  Img_BuildDitherTable();
  SourceImage base = MakePicture(false);
  Img_Halve(&base);
  size_t bytes = 320 * 240 * 3;
  for (auto _ : state) {
    state.PauseTiming();
    SourceImage img = base;
    img.pixels = (uint8_t *)malloc(bytes);
    memcpy(img.pixels, base.pixels, bytes);
    state.ResumeTiming();
    Img_ToRgb565(&img);
    benchmark::DoNotOptimize(img.pixels);
    state.PauseTiming();
    Img_FreePlanes(&img);
    state.ResumeTiming();
  }
  Img_FreePlanes(&base);
  state.SetItemsProcessed(state.iterations() * 320 * 240);
}
BENCHMARK(BM_ToRgb565);

// Halve, reduce and build the record: everything the pass does to a decoded picture before
// it is compressed into the archive.
void BM_WholePicture(benchmark::State &state) {
  Img_BuildDitherTable();
  for (auto _ : state) {
    state.PauseTiming();
    SourceImage img = MakePicture(true);
    state.ResumeTiming();
    Img_Halve(&img);
    Img_ToRgb565(&img);
    uint32_t len;
    uint8_t *rec = Img_BuildRecord(&img, &len);
    benchmark::DoNotOptimize(rec);
    free(rec);
    state.PauseTiming();
    Img_FreePlanes(&img);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WholePicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
