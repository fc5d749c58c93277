// Screenshot helpers of the headless demo runs: a shot the player wrote as a 320 x 240 PNG,
// reduced to RGB565 as the player drew it, and pixel counts over its rectangles.
#pragma once
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace demo_shot {

struct Shot {
  std::vector<uint16_t> px;  // 320 x 240, empty when the file is missing
  bool ok() const { return px.size() == 320 * 240; }
  uint16_t At(int x, int y) const { return px[(size_t)y * 320 + x]; }
  // Pixels of the rectangle whose red, green and blue are all near full (white).
  int Bright(int x0, int y0, int w, int h) const {
    int n = 0;
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w; x++) {
        uint16_t p = At(x, y);
        if ((p >> 11) >= 28 && ((p >> 5) & 63) >= 56 && (p & 31) >= 28) n++;
      }
    return n;
  }
  // Pixels of the rectangle bright in red or green: text of any colour the scenario uses, over
  // the dark message window.
  int Ink(int x0, int y0, int w, int h) const {
    int n = 0;
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w; x++) {
        uint16_t p = At(x, y);
        if ((p >> 11) >= 24 || ((p >> 5) & 63) >= 48) n++;
      }
    return n;
  }
  // Pixels that differ from another shot in a rectangle.
  int Diff(const Shot &o, int x0, int y0, int w, int h) const {
    int n = 0;
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w; x++) n += At(x, y) != o.At(x, y);
    return n;
  }
};

inline Shot ReadShot(const std::string &path) {
  Shot s;
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return s;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr) || img.width != 320 ||
      img.height != 240)
    return s;
  s.px.resize(320 * 240);
  for (size_t i = 0; i < s.px.size(); i++)
    s.px[i] = (uint16_t)((rgb[3 * i] >> 3) << 11 | (rgb[3 * i + 1] >> 2) << 5 | rgb[3 * i + 2] >> 3);
  return s;
}

// A shell command's exit status, -1 when it could not be run.
inline int Shell(const std::string &cmd) {
  int rc = system(cmd.c_str());
  return rc == -1 ? -1 : WEXITSTATUS(rc);
}

}  // namespace demo_shot
