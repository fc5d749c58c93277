// Frame decoding speed.
//
// First a table: the demo's opening movie (or the .DMV named by --movie PATH), a busy frame
// and a smooth one, each decoded and converted to a 320 x 240 RGB565 picture by the player's
// decoder (with the kernel set the processor gets, and with the plain set) and by
// libjpeg-turbo: through its libjpeg API to RGB565 with ordered dither (the same work: decode,
// upsample, convert, dither to 565), and through the TurboJPEG API (tjDecompress2), which has
// no 565 output, to 24-bit RGB, and libjpeg-turbo's fastest way to the same 2-byte pixels:
// TurboJPEG's SIMD decode to RGBX, then an SSE2 pack to RGB565 (no dither). Each decoder
// reuses its state from frame to frame. Timed in 51 rounds of one batch per decoder; times are
// medians per frame, and x_ljt / x_tj / x_fast are the medians of the per-round ratios of our
// time to libjpeg-turbo's (below 1 means faster).
//
// Then the Google Benchmark cases: frames per second for full, busy and half-height frames
// (--cases-only runs them alone, for profiles and counters of our decoder by itself).
#include <benchmark/benchmark.h>

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <turbojpeg.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/cpu_name.h"
#include "player/movie/jpg.h"
#include "player/movie/movie.h"
#include "tools/movie/dmvmake.h"

namespace {

typedef std::vector<uint8_t> Bytes;
typedef std::chrono::steady_clock Clock;

// Ramps and hard edges like a movie frame; busy = hashed detail over the ramps as well.
Bytes Picture(int w, int h, bool busy) {
  Bytes p((size_t)w * h * 3);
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

Bytes Frame(int w, int h, bool busy, int quality) {
  Bytes pic = Picture(w, h, busy);
  DmvPicture p = {pic.data(), w, h};
  DmvBuf b = {};
  Dmv_EncodeFrame(&p, quality, 1, &b);
  Bytes out(b.data, b.data + b.len);
  DmvBuf_Free(&b);
  return out;
}

uint16_t g_screen[320 * 240];
uint8_t k_all_blocks[JPG_MASK_BYTES];  // every bit set in main

FrameTarget Target() {
  FrameTarget t;
  t.x_step = 2;
  t.y_step = 640;
  t.origin = (uint8_t *)g_screen;
  return t;
}

// ---- The comparison table ---------------------------------------------------------------

struct BenchFrame {
  std::string name;
  Bytes jpeg;
};

uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// The frames of a movie file with its own tables, every step-th one (empty when unreadable).
std::vector<BenchFrame> MovieFrames(const std::string &path, int step) {
  std::vector<BenchFrame> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  Bytes file;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
  fclose(f);
  if (file.size() < DMV_HEADER_SIZE) return out;
  uint32_t count = Le32(&file[8]);
  if (count > 100000 || DMV_HEADER_SIZE + 4 * (size_t)(count + 1) > file.size()) return out;
  for (uint32_t i = 0; i < count; i += (uint32_t)step) {
    uint32_t from = Le32(&file[DMV_HEADER_SIZE + 4 * i]);
    uint32_t to = Le32(&file[DMV_HEADER_SIZE + 4 * (i + 1)]);
    if (from >= to || to > file.size()) continue;
    char name[32];
    snprintf(name, sizeof name, "movie frame %u", i);
    out.push_back({name, Bytes(file.begin() + from, file.begin() + to)});
  }
  return out;
}

jpeg_decompress_struct g_lj;
jpeg_error_mgr g_lj_err;
uint8_t g_rgb[320 * 240 * 3];

// libjpeg-turbo through its libjpeg API: RGB565 with ordered dither, default transform.
int LibjpegTurbo565(const Bytes &jpeg) {
  jpeg_mem_src(&g_lj, jpeg.data(), (unsigned long)jpeg.size());
  if (jpeg_read_header(&g_lj, TRUE) != JPEG_HEADER_OK) return 0;
  g_lj.out_color_space = JCS_RGB565;
  g_lj.dither_mode = JDITHER_ORDERED;
  jpeg_start_decompress(&g_lj);
  while (g_lj.output_scanline < g_lj.output_height) {
    JSAMPROW row = (JSAMPROW)(g_screen + (size_t)g_lj.output_scanline * 320);
    jpeg_read_scanlines(&g_lj, &row, 1);
  }
  jpeg_finish_decompress(&g_lj);
  return 1;
}

tjhandle g_tj;

int TurboJpegRgb(const Bytes &jpeg) {
  return tjDecompress2(g_tj, jpeg.data(), (unsigned long)jpeg.size(), g_rgb, 320, 0, 240,
                       TJPF_RGB, 0) == 0;
}

uint8_t g_rgbx[320 * 240 * 4];
uint16_t g_packed[320 * 240];

// RGBX to RGB565, eight pixels a step with SSE2 (the top bits of each channel, no dither).
void PackRgb565(const uint8_t *rgbx, uint16_t *out, uint32_t n) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128i lo8 = _mm_set1_epi32(0xFF);
  for (; i + 8 <= n; i += 8) {
    __m128i v[2];
    for (int h = 0; h < 2; h++) {
      __m128i p = _mm_loadu_si128((const __m128i *)(rgbx + 4 * (i + 4 * h)));
      __m128i r = _mm_and_si128(p, lo8);
      __m128i g = _mm_and_si128(_mm_srli_epi32(p, 8), lo8);
      __m128i b = _mm_and_si128(_mm_srli_epi32(p, 16), lo8);
      __m128i c = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(r, 3), 11),
                                            _mm_slli_epi32(_mm_srli_epi32(g, 2), 5)),
                               _mm_srli_epi32(b, 3));
      v[h] = _mm_srai_epi32(_mm_slli_epi32(c, 16), 16);  // in the signed 16-bit range for packs
    }
    _mm_storeu_si128((__m128i *)(out + i), _mm_packs_epi32(v[0], v[1]));
  }
#endif
  for (; i < n; i++) {
    const uint8_t *p = rgbx + 4 * i;
    out[i] = (uint16_t)((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
  }
}

int TurboJpegFast565(const Bytes &jpeg) {
  if (tjDecompress2(g_tj, jpeg.data(), (unsigned long)jpeg.size(), g_rgbx, 320, 0, 240,
                    TJPF_RGBX, TJFLAG_FASTDCT) != 0)
    return 0;
  PackRgb565(g_rgbx, g_packed, 320 * 240);
  return 1;
}

int Ours(const Bytes &jpeg) {
  FrameTarget t = Target();
  if (!Jpg_Decode(jpeg.data(), jpeg.size())) return 0;
  Jpg_OutputMasked(&t, k_all_blocks);
  return 1;
}

double Batch(int (*fn)(const Bytes &), const Bytes &jpeg, int n) {
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++) {
    int ok = fn(jpeg);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
}

int OursPlain(const Bytes &jpeg) {
  Jpg_SelectKernels(1);
  int ok = Ours(jpeg);
  Jpg_SelectKernels(0);
  return ok;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void FrameTable(const std::string &movie) {
  std::vector<BenchFrame> frames = MovieFrames(movie, 8);
  if (frames.empty())
    printf("bench_movie: no frames read from %s (build the demo, or pass --movie PATH)\n",
           movie.c_str());
  frames.push_back({"busy q75", Frame(320, 240, true, 75)});
  frames.push_back({"busy q90", Frame(320, 240, true, 90)});
  frames.push_back({"smooth q75", Frame(320, 240, false, 75)});

  g_lj.err = jpeg_std_error(&g_lj_err);
  jpeg_create_decompress(&g_lj);
  g_tj = tjInitDecompress();
  Jpg_Reset();
  int kernels = Jpg_SelectKernels(0);
  printf("Movie frames to 320 x 240 pixels: ours (%s and plain kernels) against libjpeg-turbo\n"
         "(RGB565 ordered dither through the libjpeg API; RGB through TurboJPEG; RGBX through\n"
         "TurboJPEG's fast transform, then packed to RGB565 with SSE2), median of 51 rounds;\n"
         "processor: %s\n",
         Jpg_KernelName(kernels), Bench_CpuName().c_str());
  printf("%-16s %6s %9s %9s %9s %9s %9s %7s %7s %7s %7s\n", "frame", "bytes", "ours us",
         "plain us", "ljt565 us", "tjrgb us", "fast us", "x_ljt", "x_plain", "x_tj", "x_fast");
  double worst = 0, worst_fast = 0;
  for (const BenchFrame &f : frames) {
    // Skip frames libjpeg-turbo refuses (none should be).
    if (!Ours(f.jpeg) || !LibjpegTurbo565(f.jpeg) || !TurboJpegRgb(f.jpeg) ||
        !TurboJpegFast565(f.jpeg)) {
      printf("%-16s refused\n", f.name.c_str());
      continue;
    }
    double est = Batch(Ours, f.jpeg, 3);
    int n = std::max(1, (int)(2000.0 / std::max(est, 1.0)));  // about 2 ms a batch
    std::vector<double> ours, plain, lj, tj, fast, r_lj, r_plain, r_tj, r_fast;
    for (int round = 0; round < 51; round++) {
      double a = Batch(Ours, f.jpeg, n), p = Batch(OursPlain, f.jpeg, n);
      double l = Batch(LibjpegTurbo565, f.jpeg, n), t = Batch(TurboJpegRgb, f.jpeg, n);
      double q = Batch(TurboJpegFast565, f.jpeg, n);
      ours.push_back(a);
      plain.push_back(p);
      lj.push_back(l);
      tj.push_back(t);
      fast.push_back(q);
      r_lj.push_back(a / l);
      r_plain.push_back(p / l);
      r_tj.push_back(a / t);
      r_fast.push_back(a / q);
    }
    double x = Median(r_lj);
    worst = std::max(worst, x);
    worst_fast = std::max(worst_fast, Median(r_fast));
    printf("%-16s %6zu %9.0f %9.0f %9.0f %9.0f %9.0f %6.2fx %6.2fx %6.2fx %6.2fx\n",
           f.name.c_str(), f.jpeg.size(), Median(ours), Median(plain), Median(lj), Median(tj),
           Median(fast), x, Median(r_plain), Median(r_tj), Median(r_fast));
  }
  printf("highest x_ljt: %.2fx; highest x_fast: %.2fx\n\n", worst, worst_fast);
  tjDestroy(g_tj);
  jpeg_destroy_decompress(&g_lj);
}

// ---- Google Benchmark cases ---------------------------------------------------------------

// range(0): quality; range(1): 1 busy detail, 0 smooth.
void BM_DecodeFullFrame(benchmark::State &state) {
  Bytes f = Frame(320, 240, state.range(1) != 0, (int)state.range(0));
  FrameTarget t = Target();
  Jpg_Reset();
  for (auto _ : state) {
    if (!Jpg_Decode(f.data(), f.size())) state.SkipWithError("frame refused");
    Jpg_OutputMasked(&t, k_all_blocks);
    benchmark::DoNotOptimize(g_screen[0]);
  }
  state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["frame_bytes"] = (double)f.size();
}
BENCHMARK(BM_DecodeFullFrame)->Args({75, 0})->Args({75, 1})->Args({90, 1})->Unit(benchmark::kMicrosecond);

// Entropy decoding and the transform alone (a masked frame where nothing changed).
void BM_DecodeOnly(benchmark::State &state) {
  Bytes f = Frame(320, 240, true, 75);
  Jpg_Reset();
  for (auto _ : state) {
    if (!Jpg_Decode(f.data(), f.size())) state.SkipWithError("frame refused");
    benchmark::DoNotOptimize(Jpg_Samples()[0]);
  }
  state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMicrosecond);

void BM_DecodeHalfHeightDoubled(benchmark::State &state) {
  Bytes f = Frame(320, 120, true, 75);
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

// bench_movie [--movie PATH] [--table-only | --cases-only] [Google Benchmark flags]
int main(int argc, char **argv) {
  std::string movie = TOVAN_DEMO_DIR "/OPENING.DMV";
  bool table_only = false, cases_only = false;
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--movie") && i + 1 < argc) movie = argv[++i];
    else if (!strcmp(argv[i], "--table-only")) table_only = true;
    else if (!strcmp(argv[i], "--cases-only")) cases_only = true;
    else argv[kept++] = argv[i];
  }
  argc = kept;
  memset(k_all_blocks, 0xFF, sizeof k_all_blocks);
  if (!cases_only) FrameTable(movie);
  if (table_only) return 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
#ifndef TOVAN_BENCHMARK_NO_SHUTDOWN
  benchmark::Shutdown();
#endif
  Jpg_Free();
  return 0;
}
