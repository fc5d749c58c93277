/*
 * Fills a test game with shared pictures and sounds, runs the player on it through the shell, and
 * decodes the PNG and WAV files that come out. Play_Run blocks until the player ends, so its
 * pictures and capture are read afterwards. The readers report failure as an empty Shot or
 * Capture, which ok() and Tone() then answer with false and 0.
 */
#include "tests/game/play_support.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool Play_AddAssets(TestGame *g, std::string *err) {
  Tg_AddWindowImages(g);
  Tg_AddSolid(g, "BG1", 320, 240, Tg_Rgb(200, 0, 0));
  Tg_AddSolid(g, "BG2", 320, 240, Tg_Rgb(0, 0, 200));
  // Rule values 0..31 rising from left to right in bands of 10 columns.
  Tg_AddImage(g, "RULE", 320, 240, [](int x, int) { return (uint16_t)(x / 10); });
  Tg_AddSolid(g, "CHARA", 40, 60, Tg_Rgb(255, 255, 0));
  Tg_AddSolid(g, "BTNH", 60, 20, Tg_Rgb(0, 255, 0));
  return Tg_AddMusicParts(g, "THEME", {{440, 1000}, {660, 2000}}, err) && Tg_AddEffect(g, "CHIME", 1000, 300, err) &&
         Tg_AddEffect(g, "HUM", 2000, 1000, err);
}

// Does no range check: x and y must lie inside a picture that was read successfully.
uint16_t Shot::At(int x, int y) const {
  const uint8_t *p = &rgb[((size_t)y * w + x) * 3];
  return (uint16_t)((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
}

int Shot::Bright(int x0, int y0, int rw, int rh, int level) const {
  int n = 0;
  for (int y = y0; y < y0 + rh; y++)
    for (int x = x0; x < x0 + rw; x++) {
      const uint8_t *p = &rgb[((size_t)y * w + x) * 3];
      if (p[0] >= level && p[1] >= level && p[2] >= level) n++;
    }
  return n;
}

Shot Play_ReadPng(const std::string &path) {
  Shot s;
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return s;
  img.format = PNG_FORMAT_RGB;
  // The size macro depends on the format, so the format has to be set before this.
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return s;
  // Set only after decoding succeeds, so a nonzero size means rgb is filled.
  s.w = (int)img.width;
  s.h = (int)img.height;
  s.rgb = buf;
  return s;
}

int Play_Run(const TestGame &g, const std::string &input, uint32_t run_for,
             const std::string &wav) {
  std::string input_path = g.dir + "input.txt";
  FILE *f = fopen(input_path.c_str(), "w");
  if (!f) return -1;
  fputs(input.c_str(), f);
  fclose(f);
  // Host settings of the test's own (none: the defaults), never the user's.
  std::string cmd = "XDG_CONFIG_HOME='" + g.dir + "config' " + std::string(TOVAN_BIN) +
                    "/player --backend headless --game '" + g.dir +
                    "' --input '" + input_path + "' --run-for " + std::to_string(run_for);
  if (!wav.empty()) cmd += " --capture '" + wav + "'";
  cmd += " 2>'" + g.dir + "stderr.txt'";
  int rc = system(cmd.c_str());
  return rc == -1 ? -1 : WEXITSTATUS(rc);
}

Capture Play_ReadWav(const std::string &path) {
  Capture c;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return c;
  uint8_t h[44];
  // Assumes a plain 44-byte header: whatever follows it is taken as samples.
  if (fread(h, 1, 44, f) == 44 && memcmp(h, "RIFF", 4) == 0) {
    c.channels = h[22] | h[23] << 8;
    c.rate = (int)(h[24] | h[25] << 8 | h[26] << 16 | (uint32_t)h[27] << 24);
    int16_t buf[4096];
    size_t n;
    while ((n = fread(buf, 2, 4096, f)) > 0) c.samples.insert(c.samples.end(), buf, buf + n);
  }
  fclose(f);
  return c;
}

double Capture::Tone(double freq, int from_ms, int to_ms) const {
  if (rate <= 0 || channels <= 0) return 0;
  size_t frames = samples.size() / (size_t)channels;
  // At 22050 Hz, 100 to 200 ms gives frames 2205 up to 4410. The 64-bit product keeps long
  // captures from overflowing.
  size_t a = (size_t)((int64_t)rate * from_ms / 1000), b = (size_t)((int64_t)rate * to_ms / 1000);
  if (b > frames) b = frames;
  if (a >= b) return 0;
  double k = 2 * cos(2 * M_PI * freq / rate), s1 = 0, s2 = 0;
  for (size_t i = a; i < b; i++) {
    double s0 = samples[i * channels] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Rounding can leave this slightly below zero, hence the clamp before the root.
  double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  // A sine of amplitude A over N frames has magnitude near A x N / 2, so 2 / N restores A.
  return 2 * sqrt(power > 0 ? power : 0) / (double)(b - a);
}
