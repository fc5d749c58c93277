// Sound helpers of the headless demo runs: the WAV file the capture driver writes, a sound of
// the game's banks decoded by mpg123, and finding a stretch of one sound in another by
// normalised correlation.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "common/formats.h"

namespace demo_sound {

// 16-bit samples of a WAV file, first channel only.
struct Sound {
  int rate = 0;
  std::vector<float> s;
};

inline std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::vector<uint8_t> d;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return d;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
  fclose(f);
  return d;
}

inline Sound ReadWav(const std::string &path) {
  Sound out;
  std::vector<uint8_t> d = ReadBytes(path);
  // Walk the chunks for "fmt " and "data".
  int channels = 0;
  for (size_t pos = 12; pos + 8 <= d.size();) {
    uint32_t len;
    memcpy(&len, &d[pos + 4], 4);
    size_t body = pos + 8;
    if (len > d.size() - body) len = (uint32_t)(d.size() - body);
    if (!memcmp(&d[pos], "fmt ", 4) && len >= 16) {
      channels = d[body + 2] | d[body + 3] << 8;
      memcpy(&out.rate, &d[body + 4], 4);
    } else if (!memcmp(&d[pos], "data", 4) && channels > 0) {
      for (size_t i = 0; i + 2 * channels <= len; i += 2 * channels) {
        int16_t v;
        memcpy(&v, &d[body + i], 2);
        out.s.push_back(v);
      }
    }
    pos = body + len + (len & 1);
  }
  return out;
}

// A sound of a bank of the game in `dir` (tovan.dsn or tovan.dvc) decoded by mpg123 at
// 22050 Hz mono; its MP3 and WAV files are left in `dir`.
inline Sound BankSound(const std::string &dir, const char *bank, const char *name) {
  Sound out;
  std::vector<uint8_t> d = ReadBytes(dir + bank);
  BankHeader h;
  if (d.size() < sizeof h) return out;
  memcpy(&h, d.data(), sizeof h);
  for (int i = 0; i < h.count && BANK_HEADER_SIZE + (i + 1) * BANK_ENTRY_SIZE <= (int)d.size(); i++) {
    BankEntry e;
    memcpy(&e, &d[BANK_HEADER_SIZE + i * BANK_ENTRY_SIZE], sizeof e);
    if (strncmp(e.name, name, sizeof e.name) != 0 || e.offset > d.size() ||
        e.size > d.size() - e.offset)
      continue;
    size_t skip = e.size >= BANK_EXSE_HEADER && !memcmp(&d[e.offset], "ExSE", 4) ? BANK_EXSE_HEADER : 0;
    std::string mp3 = dir + name + ".mp3", wav = dir + name + ".wav";
    FILE *o = fopen(mp3.c_str(), "wb");
    if (!o) return out;
    fwrite(&d[e.offset + skip], 1, e.size - skip, o);
    fclose(o);
    int rc = system(("mpg123 -q -m -r 22050 -e s16 -w '" + wav + "' '" + mp3 + "'").c_str());
    if (rc != -1 && WEXITSTATUS(rc) == 0) out = ReadWav(wav);
  }
  return out;
}

// Normalised correlation of a and b over n samples from the given starts.
inline double Correlation(const std::vector<float> &a, size_t ia, const std::vector<float> &b,
                          size_t ib, size_t n, size_t step = 1) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; i += step) {
    double x = a[ia + i], y = b[ib + i];
    ab += x * y, aa += x * x, bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / sqrt(aa * bb) : 0;
}

// The best correlation of win samples of ref (from `from`) anywhere in cap between samples
// lo and hi: coarse steps first, then every lag around the best one. *at (when given) gets
// the sample of cap where that stretch of ref lies.
inline double BestMatch(const Sound &cap, const Sound &ref, size_t from, size_t win, size_t lo,
                        size_t hi, size_t *at = nullptr) {
  if (at) *at = 0;
  if (ref.s.size() < from + win || cap.s.size() < win) return 0;
  if (hi > cap.s.size() - win) hi = cap.s.size() - win;
  double best = 0;
  size_t lag = lo;
  for (size_t l = lo; l < hi; l += 8) {
    double c = Correlation(cap.s, l, ref.s, from, win, 4);
    if (c > best) best = c, lag = l;
  }
  size_t coarse = lag;
  double fine = -2;
  for (size_t l = coarse >= 16 ? coarse - 16 : 0; l < coarse + 16 && l < hi; l++) {
    double c = Correlation(cap.s, l, ref.s, from, win);
    if (c > fine) fine = c, lag = l;
  }
  if (at) *at = lag;
  return fine > best ? fine : best;
}

// The loudness (root mean square) of n samples of s from `from`; 0 past its end.
inline double Rms(const Sound &s, size_t from, size_t n) {
  double sum = 0;
  size_t k = 0;
  for (size_t i = from; i < from + n && i < s.s.size(); i++, k++) sum += (double)s.s[i] * s.s[i];
  return k ? sqrt(sum / (double)k) : 0;
}

}  // namespace demo_sound
