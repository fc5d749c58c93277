// Replay driver for fuzz targets: runs LLVMFuzzerTestOneInput on the target's seeds, on any
// files named on the command line, and then on a fixed series of mutations of them, so that a
// normal or sanitizer build exercises the parser the same way on every run.
//
//   <target>_replay [-runs=N] [-max_len=N] [--write-seeds DIR] [file...]
//
// TOVAN_FUZZ_RUNS overrides the number of mutated runs (default 4000).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Optional: the target hands valid inputs to start from by calling add for each.
extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size))
    __attribute__((weak));

typedef std::vector<uint8_t> Input;
static std::vector<Input> g_seeds;

static void AddSeed(const uint8_t *data, size_t size) { g_seeds.emplace_back(data, data + size); }

static uint64_t g_rng = 0x9E3779B97F4A7C15ull;  // fixed: every run mutates the same way
static uint32_t Rand(void) {
  g_rng ^= g_rng << 13;
  g_rng ^= g_rng >> 7;
  g_rng ^= g_rng << 17;
  return (uint32_t)(g_rng >> 16);
}

// One mutation step; sizes stay below max_len.
static void Mutate(Input *in, size_t max_len) {
  static const uint32_t interesting[] = {0,          1,          0x7F,       0x80,
                                         0xFF,       0x100,      0x7FFF,     0x8000,
                                         0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000u,
                                         0xFFFFFFFFu, 0xFFFFFFFEu, 16,         4096};
  size_t n = in->size();
  switch (Rand() % 8) {
    case 0:  // flip a bit
      if (n) (*in)[Rand() % n] ^= (uint8_t)(1u << (Rand() % 8));
      break;
    case 1:  // set a byte
      if (n) (*in)[Rand() % n] = (uint8_t)Rand();
      break;
    case 2:  // set a 32-bit field, aligned as the formats lay them out
      if (n >= 4) {
        size_t at = (Rand() % (n / 4)) * 4;
        uint32_t v = interesting[Rand() % 16];
        memcpy(&(*in)[at], &v, 4);
      }
      break;
    case 3:  // truncate
      if (n) in->resize(Rand() % n);
      break;
    case 4:  // delete a range
      if (n > 1) {
        size_t at = Rand() % n, len = 1 + Rand() % (n - at);
        in->erase(in->begin() + at, in->begin() + at + len);
      }
      break;
    case 5:  // insert random bytes
      if (n < max_len) {
        size_t at = n ? Rand() % (n + 1) : 0, len = 1 + Rand() % 32;
        for (size_t i = 0; i < len; i++) in->insert(in->begin() + at, (uint8_t)Rand());
      }
      break;
    case 6:  // duplicate a range (repeats, long runs)
      if (n > 1 && n < max_len) {
        size_t at = Rand() % n, len = 1 + Rand() % (n - at);
        Input part(in->begin() + at, in->begin() + at + len);
        in->insert(in->begin() + Rand() % (n + 1), part.begin(), part.end());
      }
      break;
    default:  // splice with another seed
      if (!g_seeds.empty()) {
        const Input &o = g_seeds[Rand() % g_seeds.size()];
        size_t cut = n ? Rand() % (n + 1) : 0;
        size_t from = o.empty() ? 0 : Rand() % o.size();
        in->resize(cut);
        in->insert(in->end(), o.begin() + from, o.end());
      }
      break;
  }
  if (in->size() > max_len) in->resize(max_len);
}

static bool ReadFile(const char *path, Input *out) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  int c;
  while ((c = fgetc(f)) != EOF) out->push_back((uint8_t)c);
  fclose(f);
  return true;
}

int main(int argc, char **argv) {
  long runs = 4000;
  size_t max_len = 1 << 20;
  const char *write_dir = nullptr;
  if (const char *env = getenv("TOVAN_FUZZ_RUNS")) runs = atol(env);
  if (TovanFuzzSeeds) TovanFuzzSeeds(AddSeed);
  for (int i = 1; i < argc; i++) {
    if (!strncmp(argv[i], "-runs=", 6)) {
      runs = atol(argv[i] + 6);
    } else if (!strncmp(argv[i], "-max_len=", 9)) {
      max_len = (size_t)atol(argv[i] + 9);
    } else if (!strcmp(argv[i], "--write-seeds") && i + 1 < argc) {
      write_dir = argv[++i];
    } else {
      Input in;
      if (!ReadFile(argv[i], &in)) {
        fprintf(stderr, "replay: cannot read %s\n", argv[i]);
        return 2;
      }
      g_seeds.push_back(in);
    }
  }
  if (write_dir) {  // a starting corpus for the libFuzzer build
    for (size_t i = 0; i < g_seeds.size(); i++) {
      std::string path = std::string(write_dir) + "/seed" + std::to_string(i);
      FILE *f = fopen(path.c_str(), "wb");
      if (!f) {
        fprintf(stderr, "replay: cannot write %s\n", path.c_str());
        return 2;
      }
      fwrite(g_seeds[i].data(), 1, g_seeds[i].size(), f);
      fclose(f);
    }
    return 0;
  }
  if (g_seeds.empty()) g_seeds.push_back(Input());
  for (const Input &s : g_seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
  Input cur;
  for (long r = 0; r < runs; r++) {
    if (r % 16 == 0 || cur.empty()) cur = g_seeds[Rand() % g_seeds.size()];
    int steps = 1 + (int)(Rand() % 4);
    for (int s = 0; s < steps; s++) Mutate(&cur, max_len);
    LLVMFuzzerTestOneInput(cur.data(), cur.size());
  }
  printf("replay: %zu seeds and %ld mutated inputs ran\n", g_seeds.size(), runs);
  return 0;
}
