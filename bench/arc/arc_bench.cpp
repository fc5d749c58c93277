// Archive stream speed.
//
// First a table: every LZSS entry of a game's archive (the demo's by default, or the tovan.dat
// named by --archive PATH) decoded by Arc_Decode and, from the same decoded bytes, by its
// peers: zlib's inflate (compressed at level 6), LZ4's decoder (compressed by LZ4's default
// coder), a memcpy of the decoded bytes, and our plain path (Arc_DecodePlain, the one of
// processors without SSSE3), timed in 51 rounds of one batch each, taking turns. The time
// columns are the median time of one decode; x_zlib is the median over the rounds of inflate
// time / Arc_Decode time (above 1 means faster than zlib), x_best the same ratio of the
// fastest rounds (the least disturbed by other work on the machine), plain the x_zlib of the
// plain path, x_lz4 and x_memcpy the medians of LZ4 / Arc_Decode and memcpy / Arc_Decode
// (below 1: the peer is faster). The inflate side reuses one stream (inflateReset), so zlib
// pays no setup.
//
// Then the Google Benchmark cases: Arc_Decode on synthetic payloads against inflate and memcpy
// of the decoded size, and Lzss_Compress.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/common/cpu_name.h"
#include "common/archive.h"
#include "common/formats.h"

typedef std::vector<uint8_t> Bytes;
typedef std::chrono::steady_clock Clock;

// ---- The per-entry table ------------------------------------------------------------------

struct ArcSample {
  std::string name, kind;
  Bytes stored, plain, deflated, lz4;
};

// What an entry is, from its name and, for pictures, its header.
static std::string EntryKind(const std::string &name, const Bytes &plain) {
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".WBI") == 0)
    return plain.size() == 768 ? "tone table" : "script";  // both are .WBI entries
  if (name.compare(0, 4, "RULE") == 0) return "rule image";
  if (plain.size() >= IMG_HEADER_SIZE && memcmp(plain.data(), IMG_MAGIC, 3) == 0) {
    ImageRecord h;
    memcpy(&h, plain.data(), sizeof h);
    if (h.alpha) return "sprite";
    return h.width == 320 && h.height == 240 ? "background" : "picture";
  }
  return "data";
}

// Reads every method-1 entry of the archive at path. Empty when there is none to read.
static std::vector<ArcSample> ReadArchive(const std::string &path) {
  std::vector<ArcSample> out;
  std::string folder = ".", file = path;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    folder = path.substr(0, slash + 1);
    file = path.substr(slash + 1);
  }
  Arc_ReadDirectory(folder.c_str(), file.c_str());
  FILE *f = fopen(path.c_str(), "rb");
  if (!f || !ArcFile_Open()) {
    if (f) fclose(f);
    return out;
  }
  for (int i = 0; i < Arc_EntryCount(); i++) {
    ArcEntryHeader h;
    if (!Arc_GetEntryHeader(i, &h) || h.method != ARC_METHOD_LZSS || !h.decoded_len) continue;
    ArcSample s;
    s.name = Arc_GetRecord(i)->name;
    s.stored.resize(h.stored_len);
    if (fseek(f, (long)Arc_GetRecord(i)->offset + ARC_ENTRY_HEADER_SIZE, SEEK_SET) != 0 ||
        fread(s.stored.data(), 1, s.stored.size(), f) != s.stored.size())
      continue;
    s.plain.resize(h.decoded_len);
    if (!Arc_Decode(s.stored.data(), h.stored_len, s.plain.data(), h.decoded_len)) continue;
    uLongf zlen = compressBound(s.plain.size());
    s.deflated.resize(zlen);
    compress2(s.deflated.data(), &zlen, s.plain.data(), s.plain.size(), 6);
    s.deflated.resize(zlen);
    s.lz4.resize(LZ4_compressBound((int)s.plain.size()));
    int n4 = LZ4_compress_default((const char *)s.plain.data(), (char *)s.lz4.data(),
                                  (int)s.plain.size(), (int)s.lz4.size());
    s.lz4.resize(n4 > 0 ? n4 : 0);
    s.kind = EntryKind(s.name, s.plain);
    out.push_back(s);
  }
  Arc_Close();
  fclose(f);
  return out;
}


static z_stream g_zs;

static int InflateOnce(const Bytes &deflated, uint8_t *out, size_t out_len) {
  inflateReset(&g_zs);
  g_zs.next_in = (Bytef *)deflated.data();
  g_zs.avail_in = (uInt)deflated.size();
  g_zs.next_out = out;
  g_zs.avail_out = (uInt)out_len;
  return inflate(&g_zs, Z_FINISH) == Z_STREAM_END;
}

// Nanoseconds per call of one batch of n decodes.
static double BatchArc(const ArcSample &s, uint8_t *out, int n) {
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++) {
    int ok = Arc_Decode(s.stored.data(), (uint32_t)s.stored.size(), out, (uint32_t)s.plain.size());
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
}
static double BatchPlain(const ArcSample &s, uint8_t *out, int n) {
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++) {
    int ok = Arc_DecodePlain(s.stored.data(), (uint32_t)s.stored.size(), out, (uint32_t)s.plain.size());
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
}
static double BatchLz4(const ArcSample &s, uint8_t *out, int n) {
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++) {
    int got = LZ4_decompress_safe((const char *)s.lz4.data(), (char *)out, (int)s.lz4.size(),
                                  (int)s.plain.size());
    benchmark::DoNotOptimize(got);
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
}
static double BatchMemcpy(const ArcSample &s, uint8_t *out, int n) {
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++) {
    memcpy(out, s.plain.data(), s.plain.size());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
}
static double BatchZlib(const ArcSample &s, uint8_t *out, int n) {
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++) {
    int ok = InflateOnce(s.deflated, out, s.plain.size());
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
}

static double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Prints the table; 0 when no archive could be read.
static int EntryTable(const std::string &path) {
  std::vector<ArcSample> samples = ReadArchive(path);
  if (samples.empty()) {
    printf("bench_arc: no LZSS entries read from %s (build the demo, or pass --archive PATH)\n\n",
           path.c_str());
    return 0;
  }
  inflateInit(&g_zs);
  printf("Arc_Decode against zlib inflate (level 6), LZ4, memcpy and the plain path on %s,\n"
         "median of 51 interleaved rounds; processor: %s\n",
         path.c_str(), Bench_CpuName().c_str());
  printf("%-14s %-11s %8s %8s %9s %9s %7s %7s %7s %7s %8s\n", "entry", "kind", "decoded",
         "stored", "arc ns", "zlib ns", "x_zlib", "x_best", "plain", "x_lz4", "x_memcpy");
  double worst = 1e9, worst_lz4_frames = 1e9;
  for (const ArcSample &s : samples) {
    Bytes out(s.plain.size());
    if (!InflateOnce(s.deflated, out.data(), out.size()) || out != s.plain) {
      printf("%-14s inflate gave other bytes\n", s.name.c_str());
      continue;
    }
    // Batches of about 1 ms each at Arc_Decode's speed (at least 4 decodes, so each decoder
    // runs with its own caches and branch history warm, as in a loop of loads), the two
    // taking turns so that both see the same machine; the ratio is the median of the
    // per-round ratios.
    double est = BatchArc(s, out.data(), 3);
    int n = std::max(4, (int)(1000000.0 / std::max(est, 1.0)));
    std::vector<double> arc, zl, ratio, plain, lz4, mem;
    for (int round = 0; round < 51; round++) {
      double a = BatchArc(s, out.data(), n), z = BatchZlib(s, out.data(), n);
      double pl = BatchPlain(s, out.data(), n), l4 = BatchLz4(s, out.data(), n);
      double m = BatchMemcpy(s, out.data(), n);
      arc.push_back(a);
      zl.push_back(z);
      ratio.push_back(z / a);
      plain.push_back(z / pl);
      lz4.push_back(l4 / a);
      mem.push_back(m / a);
    }
    if (out != s.plain) printf("%-14s a decoder gave other bytes\n", s.name.c_str());
    double r = Median(ratio);
    worst = std::min(worst, r);
    if (s.name.compare(0, 5, "FRAME") == 0) worst_lz4_frames = std::min(worst_lz4_frames, Median(lz4));
    double best = *std::min_element(zl.begin(), zl.end()) /
                  *std::min_element(arc.begin(), arc.end());
    printf("%-14s %-11s %8zu %8zu %9.0f %9.0f %6.2fx %6.2fx %6.2fx %6.2fx %7.3fx\n",
           s.name.c_str(), s.kind.c_str(), s.plain.size(), s.stored.size(), Median(arc),
           Median(zl), r, best, Median(plain), Median(lz4), Median(mem));
  }
  printf("lowest x_zlib: %.2fx; lowest x_lz4 on the window frames: %.2fx\n\n", worst,
         worst_lz4_frames);
  inflateEnd(&g_zs);
  return 1;
}

// ---- Synthetic payloads -------------------------------------------------------------------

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

// Counters: x_inflate = inflate time / decode time (above 1 means faster than inflate),
// x_memcpy = decode time / memcpy time, ratio = stored / decoded size.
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

// bench_arc [--archive PATH] [--table-only] [Google Benchmark flags]
int main(int argc, char **argv) {
  std::string path = TOVAN_DEMO_DIR "/tovan.dat";
  bool table_only = false;
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--archive") && i + 1 < argc) path = argv[++i];
    else if (!strcmp(argv[i], "--table-only")) table_only = true;
    else argv[kept++] = argv[i];
  }
  argc = kept;
  EntryTable(path);
  if (table_only) return 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
#ifndef TOVAN_BENCHMARK_NO_SHUTDOWN
  benchmark::Shutdown();
#endif
  return 0;
}
