// ADPCM sound records made from waves that sox encoded, decoded by us and compared with sox's
// own decoding of the same files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/source/wave.h"
#include "tests/converter_source/handmade.h"
#include "tools/wbpack/wbpack.h"

namespace {

std::string Dir() { return std::string(::testing::TempDir()) + "sox_adpcm_" + std::to_string(getpid()) + "_"; }

std::vector<uint8_t> ReadAll(const std::string &path) {
  std::vector<uint8_t> v;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return v;
  int c;
  while ((c = fgetc(f)) != EOF) v.push_back((uint8_t)c);
  fclose(f);
  return v;
}

// The 16-bit samples of a plain PCM wave (interleaved).
std::vector<int16_t> PcmSamples(const std::vector<uint8_t> &wav) {
  std::vector<int16_t> s;
  for (size_t pos = 12; pos + 8 <= wav.size();) {
    uint32_t n = wav[pos + 4] | wav[pos + 5] << 8 | wav[pos + 6] << 16 | (uint32_t)wav[pos + 7] << 24;
    if (memcmp(&wav[pos], "data", 4) == 0) {
      for (size_t i = pos + 8; i + 1 < pos + 8 + n && i + 1 < wav.size(); i += 2)
        s.push_back((int16_t)(wav[i] | wav[i + 1] << 8));
      break;
    }
    pos += 8 + n + (n & 1);
  }
  return s;
}

// A second of speech-like sound: a gliding tone with harmonics, a decaying beat and some
// noise, at 22050 Hz.
std::vector<uint8_t> SourceWave(int channels) {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
  AddLe16(w, 1), AddLe16(w, (uint32_t)channels), AddLe32(w, 22050);
  AddLe32(w, 22050 * 2 * (uint32_t)channels), AddLe16(w, 2 * (uint32_t)channels), AddLe16(w, 16);
  w.insert(w.end(), {'d', 'a', 't', 'a', 0, 0, 0, 0});
  uint32_t seed = 7;
  double phase = 0;
  for (int i = 0; i < 22050; i++) {
    double t = i / 22050.0;
    phase += 2 * M_PI * (180 + 900 * t) / 22050;
    double v = 9000 * sin(phase) + 3000 * sin(3 * phase) + 6000 * exp(-8 * fmod(t, 0.25)) * sin(2 * M_PI * 2500 * t);
    seed = seed * 1664525u + 1013904223u;
    v += (double)(seed >> 20) - 2048;
    for (int c = 0; c < channels; c++) AddLe16(w, (uint32_t)(int)(c ? -v * 0.7 : v));
  }
  PutLe32(w, 4, (uint32_t)w.size() - 8);
  PutLe32(w, 40, (uint32_t)w.size() - 44);
  return w;
}

struct SoxCase {
  const char *encoding;
  int channels;
};

class SoxAdpcm : public ::testing::TestWithParam<SoxCase> {};

TEST_P(SoxAdpcm, DecodesAsSoxDoes) {
  const SoxCase &c = GetParam();
  std::string base = Dir() + c.encoding + std::to_string(c.channels);
  std::string src = base + "_src.wav", coded = base + ".wav", ref = base + "_ref.wav";
  std::vector<uint8_t> wave = SourceWave(c.channels);
  FILE *f = fopen(src.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(wave.data(), 1, wave.size(), f);
  fclose(f);
  std::string cmd = "sox '" + src + "' -e " + c.encoding + " '" + coded + "' && sox '" + coded +
                    "' -e signed-integer -b 16 '" + ref + "'";
  ASSERT_EQ(system(cmd.c_str()), 0) << "sox is needed: " << cmd;

  // Our record of the coded wave, converted to 22050 Hz mono.
  std::vector<uint8_t> adpcm = ReadAll(coded);
  WbpkBuf wpn = {};
  const char *error = "";
  ASSERT_EQ(Wbpk_WaveToWpn(adpcm.data(), adpcm.size(), &wpn, &error), 1) << error;
  WaveJob job = {};
  job.input = wpn.data;
  job.input_len = (uint32_t)wpn.len;
  ASSERT_EQ(Wpn_ToWave(&job), 1);
  std::vector<int16_t> ours;
  for (uint32_t i = 0; i + 1 < job.out_len; i += 2) ours.push_back((int16_t)(job.out_pcm[i] | job.out_pcm[i + 1] << 8));
  free(job.out_pcm);

  std::vector<int16_t> theirs = PcmSamples(ReadAll(ref));
  ASSERT_GE(theirs.size(), 22050u * c.channels);
  size_t frames = theirs.size() / c.channels;
  ASSERT_GE(ours.size(), frames);
  double err = 0, sig = 0;
  int worst = 0, exact = 0;
  for (size_t i = 0; i < frames; i++) {
    int want = c.channels == 2 ? (theirs[2 * i] + theirs[2 * i + 1]) / 2 : theirs[i];
    int d = abs(ours[i] - want);
    worst = d > worst ? d : worst;
    exact += d == 0;
    err += (double)d * d;
    sig += (double)want * want;
  }
  double snr = 10 * log10(sig / (err > 0 ? err : 1e-9));
  RecordProperty("snr_db", std::to_string(snr));
  RecordProperty("worst", worst);
  printf("%s x%d: %zu frames, %d exact, worst %d, SNR against sox %.1f dB\n", c.encoding, c.channels, frames,
         exact, worst, snr);
  if (strcmp(c.encoding, "ms-adpcm") == 0) {
    EXPECT_EQ(worst, 0) << "Microsoft ADPCM decodes exactly as sox does";
  } else {
    // IMA ADPCM: the difference is computed as (step * (2n + 1)) >> 3 here and by summing
    // shifted steps in sox; the two round differently by a step's low bits.
    EXPECT_GT(snr, 40.0);
    // The first sample of every block comes from its header and must match exactly.
    const size_t per_block = 505;  // sox writes 256 bytes a channel in a block
    for (size_t i = 0; i < frames; i += per_block) {
      int want = c.channels == 2 ? (theirs[2 * i] + theirs[2 * i + 1]) / 2 : theirs[i];
      ASSERT_EQ(ours[i], want) << "block start " << i / per_block;
    }
  }
  for (size_t i = frames; i < ours.size(); i++) ASSERT_EQ(ours[i], 0) << "trailing samples are zero";
  remove(src.c_str());
  remove(coded.c_str());
  remove(ref.c_str());
}

INSTANTIATE_TEST_SUITE_P(Encodings, SoxAdpcm,
                         ::testing::Values(SoxCase{"ms-adpcm", 1}, SoxCase{"ms-adpcm", 2},
                                           SoxCase{"ima-adpcm", 1}, SoxCase{"ima-adpcm", 2}));

}  // namespace
