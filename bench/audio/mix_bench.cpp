// Mix_Fill for one output buffer (2304 frames, 104.5 ms at 22050 Hz) with 1, 4 and 13 playing
// channels: PCM at several rates and formats, and MP3 music with "ExSE" effects and voices
// decoded through the overlay. The counter "rt_percent" is the time per buffer as a share of
// the buffer's playing time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "player/audio/codec.h"
#include "player/audio/mixer.h"

typedef std::vector<uint8_t> Bytes;

static void Put16(Bytes &b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
static void Put32(Bytes &b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A looping tone as a PCM WAV of `seconds`.
static Bytes ToneWav(uint32_t rate, int channels, int bits, double seconds) {
  uint32_t frames = (uint32_t)(rate * seconds);
  uint16_t align = (uint16_t)(channels * bits / 8);
  Bytes b = {'R', 'I', 'F', 'F'};
  Put32(b, 36 + frames * align);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, (uint16_t)channels);
  Put32(b, rate);
  Put32(b, rate * align);
  Put16(b, align);
  Put16(b, (uint16_t)bits);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, frames * align);
  for (uint32_t i = 0; i < frames; i++)
    for (int c = 0; c < channels; c++) {
      int v = (int)(8000 * sin(2 * M_PI * (300 + 200 * c) * i / rate));
      if (bits == 8) b.push_back((uint8_t)(v / 256 + 128));
      else Put16(b, (uint16_t)(int16_t)v);
    }
  return b;
}

static Bytes ReadAll(const std::string &path) {
  Bytes b;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
  fclose(f);
  return b;
}

// MP3 of a tone made by lame (22050 Hz mono, 64 kbit/s, no info frame).
static Bytes ToneMp3(double seconds) {
  char dir[] = "/tmp/tovan_bench_XXXXXX";
  if (!mkdtemp(dir)) return Bytes();
  std::string wav = std::string(dir) + "/t.wav", mp3 = std::string(dir) + "/t.mp3";
  Bytes w = ToneWav(22050, 1, 16, seconds);
  FILE *f = fopen(wav.c_str(), "wb");
  if (!f) return Bytes();
  fwrite(w.data(), 1, w.size(), f);
  fclose(f);
  std::string cmd = "lame -t --quiet -b 64 -m m --resample 22.05 " + wav + " " + mp3 + " >/dev/null 2>&1";
  Bytes mp3_bytes = system(cmd.c_str()) == 0 ? ReadAll(mp3) : Bytes();
  (void)!system((std::string("rm -rf '") + dir + "'").c_str());
  return mp3_bytes;
}

static std::vector<Bytes> g_sounds;  // kept alive while the channels read them in place

static void Load(int ch, const Bytes &b) {
  StreamDesc d = {};
  d.kind = STREAM_MEMORY;
  d.data = b.data();
  d.size = (uint32_t)b.size();
  Mix_Load(ch, &g_stream_ops, &d);
  Mix_Play(ch, 1, 0);
}

// The channels of the player's map: 0 music, 1..8 effects, 10..13 voices.
static const int k_order[13] = {0, 1, 10, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13};

static void SetUpPcm(int n) {
  static const struct {
    uint32_t rate;
    int channels, bits;
  } kinds[] = {{22050, 2, 16}, {44100, 2, 16}, {11025, 1, 8}, {8000, 1, 16}, {32000, 1, 16}, {22050, 1, 8}};
  Mix_Create(22050);
  g_sounds.clear();
  g_sounds.reserve(13);
  for (int i = 0; i < n; i++) {
    g_sounds.push_back(ToneWav(kinds[i % 6].rate, kinds[i % 6].channels, kinds[i % 6].bits, 1.0));
    Load(k_order[i], g_sounds.back());
  }
}

static void SetUpMpeg(int n) {
  static Bytes mp3 = ToneMp3(3.0);
  Mix_Create(22050);
  Mp3_LoadOverlay();
  g_sounds.clear();
  g_sounds.reserve(13);
  for (int i = 0; i < n; i++) {
    int ch = k_order[i];
    if (ch >= 1 && ch <= 8) {  // effects are "ExSE" blocks
      Bytes exse = {'E', 'x', 'S', 'E'};
      Put32(exse, 22050 * 2);
      exse.insert(exse.end(), mp3.begin(), mp3.end());
      g_sounds.push_back(exse);
    } else {
      g_sounds.push_back(mp3);
    }
    Load(ch, g_sounds.back());
  }
}

// seconds: wall time of the timed loop.
static void Report(benchmark::State &state, int expected, double seconds) {
  int playing = 0;
  for (int c = 0; c < MIX_CHANNELS; c++) playing += Mix_IsPlaying(c);
  if (playing != expected) state.SkipWithError("not every channel plays (missing lame or overlay?)");
  state.counters["channels"] = playing;
  double buffer_seconds = 2304.0 / 22050;
  state.counters["rt_percent"] = 100.0 * seconds / ((double)state.iterations() * buffer_seconds);
}

static void Run(benchmark::State &state, int n) {
  static int16_t out[2304 * 2];
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Mix_Fill(out, 2304);
    benchmark::DoNotOptimize(out[0]);
  }
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  Report(state, n, d.count());
  Mix_Destroy();
}

static void BM_MixPcm(benchmark::State &state) {
  int n = (int)state.range(0);
  SetUpPcm(n);
  Run(state, n);
}
BENCHMARK(BM_MixPcm)->Arg(1)->Arg(4)->Arg(13);

static void BM_MixMpeg(benchmark::State &state) {
  int n = (int)state.range(0);
  SetUpMpeg(n);
  Run(state, n);
}
BENCHMARK(BM_MixMpeg)->Arg(1)->Arg(4)->Arg(13);

BENCHMARK_MAIN();
