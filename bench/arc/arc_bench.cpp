// Archive stream speed: Arc_Decode on realistic payloads against zlib inflate (compress2 level
// 6) of the same bytes and against memcpy of the decoded size; and Lzss_Compress.
// Counters: x_inflate = inflate time / decode time (above 1 means faster than inflate),
// x_memcpy = decode time / memcpy time, ratio = stored / decoded size.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/archive.h"
#include "common/formats.h"

typedef std::vector<uint8_t> Bytes;

// A converted 320 x 240 picture: a dithered sky gradient, flat areas with hard edges (a wall
// with windows) and a noisy area (foliage), as the image pass makes them.
static Bytes Picture(void) {
  const int w = 320, h = 240;
  Bytes b(IMG_HEADER_SIZE + w * h * 2);
  ImageRecord hdr;
  memcpy(hdr.magic, IMG_MAGIC, 4);
  hdr.width = w;
  hdr.height = h;
  hdr.alpha = IMG_ALPHA_NONE;
  memcpy(b.data(), &hdr, sizeof hdr);
  uint16_t *px = (uint16_t *)(b.data() + IMG_HEADER_SIZE);
  std::mt19937 rng(7);
  static const int bayer[2][2] = {{0, 2}, {3, 1}};
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      int r, g, bl;
      if (y < 110) {  // sky: smooth, ordered dither in the low bits
        int d = bayer[y & 1][x & 1];
        r = (60 + y / 2 + d) >> 3;
        g = (120 + y / 3 + x / 16 + d) >> 2;
        bl = (230 - y / 4 + d) >> 3;
      } else if (x > 40 && x < 140 && y < 200) {  // a flat wall with windows
        bool window = ((x / 12) % 2) && ((y / 16) % 2);
        r = window ? 28 : 18;
        g = window ? 56 : 36;
        bl = window ? 10 : 16;
      } else {  // foliage: noise
        int n = (int)(rng() % 40);
        r = (20 + n / 2) >> 3;
        g = (80 + n) >> 2;
        bl = (30 + n / 3) >> 3;
      }
      px[y * w + x] = (uint16_t)((r & 31) << 11 | (g & 63) << 5 | (bl & 31));
    }
  }
  return b;
}

// Script-like Shift-JIS text: names, messages, commands and repeated phrases.
static Bytes ScriptText(void) {
  static const char *parts[] = {
      "\x93\xC4\x90\x62\x81\x75",  // 篤臣「
      "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x42",  // こんにちは。
      "\x81\x76\r\n",  // 」
      "SPRITE 12 BG01 320 240\r\n",
      "WAIT 500\r\n",
      "\x8E\xD1\x96\xEC\x81\x75",  // 紗耶「
      "\x8D\xA1\x93\xFA\x82\xE0\x89\x4A\x82\xAA\x8D\x7E\x82\xC1\x82\xC4\x82\xA2\x82\xE9\x81\x42",
      "BGM \"BGM03\" LOOP\r\n",
      "SE \"DOOR\"\r\n",
      "JUMP LABEL_",
      "\r\n",
  };
  std::mt19937 rng(3);
  std::string s;
  while (s.size() < 200000) {
    s += parts[rng() % 11];
    if (rng() % 5 == 0) s += std::to_string(rng() % 1000);
  }
  return Bytes(s.begin(), s.end());
}

struct Payload {
  Bytes plain, lzss, deflated;
};
static const Payload &Get(int which) {
  static Payload p[2];
  static bool made[2];
  if (!made[which]) {
    Payload &q = p[which];
    q.plain = which == 0 ? Picture() : ScriptText();
    uint8_t *out = nullptr;
    int32_t n = Lzss_Compress(q.plain.data(), (int32_t)q.plain.size(), &out);
    q.lzss.assign(out, out + n);
    free(out);
    uLongf zlen = compressBound(q.plain.size());
    q.deflated.resize(zlen);
    compress2(q.deflated.data(), &zlen, q.plain.data(), q.plain.size(), 6);
    q.deflated.resize(zlen);
    made[which] = true;
  }
  return p[which];
}

static const char *Label(int which) { return which == 0 ? "picture 320x240" : "script text"; }

typedef std::chrono::steady_clock Clock;

static void Inflate(const Payload &p, uint8_t *out) {
  uLongf len = p.plain.size();
  uncompress(out, &len, p.deflated.data(), p.deflated.size());
  benchmark::DoNotOptimize(out[0]);
}
static void Copy(const Payload &p, uint8_t *out) {
  memcpy(out, p.plain.data(), p.plain.size());
  benchmark::ClobberMemory();
}
static double NsPer(int reps, void (*fn)(const Payload &, uint8_t *), const Payload &p,
                    uint8_t *out) {
  auto t0 = Clock::now();
  for (int i = 0; i < reps; i++) fn(p, out);
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / reps;
}

static void BM_ArcDecode(benchmark::State &state) {
  const Payload &p = Get((int)state.range(0));
  Bytes out(p.plain.size());
  auto t0 = Clock::now();
  for (auto _ : state) {
    int ok = Arc_Decode(p.lzss.data(), (uint32_t)p.lzss.size(), out.data(), (uint32_t)out.size());
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  double decode_ns =
      std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / state.iterations();
  if (out != p.plain) state.SkipWithError("decoded bytes differ");
  double inflate_ns = NsPer(200, Inflate, p, out.data());
  double memcpy_ns = NsPer(2000, Copy, p, out.data());
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)p.plain.size());
  state.counters["x_inflate"] = inflate_ns / decode_ns;
  state.counters["x_memcpy"] = decode_ns / memcpy_ns;
  state.counters["ratio"] = (double)p.lzss.size() / p.plain.size();
  state.counters["zlib_ratio"] = (double)p.deflated.size() / p.plain.size();
  state.SetLabel(Label((int)state.range(0)));
}
BENCHMARK(BM_ArcDecode)->Arg(0)->Arg(1);

static void BM_ZlibInflate(benchmark::State &state) {
  const Payload &p = Get((int)state.range(0));
  Bytes out(p.plain.size());
  for (auto _ : state) Inflate(p, out.data());
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)p.plain.size());
  state.SetLabel(Label((int)state.range(0)));
}
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1);

static void BM_Memcpy(benchmark::State &state) {
  const Payload &p = Get((int)state.range(0));
  Bytes out(p.plain.size());
  for (auto _ : state) Copy(p, out.data());
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)p.plain.size());
  state.SetLabel(Label((int)state.range(0)));
}
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1);

static void BM_LzssCompress(benchmark::State &state) {
  const Payload &p = Get((int)state.range(0));
  for (auto _ : state) {
    uint8_t *out = nullptr;
    int32_t n = Lzss_Compress(p.plain.data(), (int32_t)p.plain.size(), &out);
    benchmark::DoNotOptimize(n);
    free(out);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)p.plain.size());
  state.SetLabel(Label((int)state.range(0)));
}
BENCHMARK(BM_LzssCompress)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
