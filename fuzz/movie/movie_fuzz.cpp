// Fuzz target for movie files and their frames. An input that starts with a JPEG start-of-image
// marker is one frame: decoded, then written whole, masked and line-doubled. Any other input is
// a movie file played to its end on the virtual clock into a screen in memory. Inputs are
// copied into buffers of exactly their size, so any read past them is seen by the sanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/plat.h"
#include "player/movie/jpg.h"
#include "player/movie/movie.h"
#include "tools/movie/dmvmake.h"

static uint16_t s_screen[320 * 240];

static FrameTarget ScreenTarget(void) {
  FrameTarget t;
  t.x_step = 2;
  t.y_step = 640;
  t.origin = (uint8_t *)s_screen;
  return t;
}

static void PlayFrame(const uint8_t *data, size_t size) {
  static const uint8_t half_mask[JPG_MASK_BYTES] = {0x55, 0xAA, 0x0F, 0xF0, 0x33, 0xCC, 0x01, 0x80};
  uint8_t all[JPG_MASK_BYTES];
  memset(all, 0xFF, sizeof all);
  FrameTarget t = ScreenTarget();
  Jpg_Reset();
  if (Jpg_Decode(data, size)) {
    Jpg_OutputMasked(&t, all);
    Jpg_OutputMasked(&t, half_mask);
    Jpg_OutputDoubled(&t);
  }
  Jpg_Decode(data, size);  // again, with the tables the first pass kept
}

static void PlayMovie(const uint8_t *data, size_t size) {
  Plat_SetClock(1000);
  if (!Movie_OpenMemory(data, size)) return;
  FrameTarget t = ScreenTarget();
  // Uneven steps, so that frames are shown in turn and also dropped.
  static const uint32_t steps[] = {0, 1, 40, 7, 100, 33, 250, 3, 1000, 5000};
  int r = 0;
  for (int i = 0; i < 40 && r >= 0; i++) {
    Plat_AdvanceClock(steps[i % 10]);
    r = Movie_ShowFrame(&t);
  }
  Plat_AdvanceClock(1u << 30);  // whatever the rate, the last frame is due now
  Movie_ShowFrame(&t);
  Movie_Close();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 18)) return 0;
  Plat_UseVirtualClock(1);
  uint8_t *copy = (uint8_t *)malloc(size ? size : 1);
  if (!copy) return 0;
  if (size) memcpy(copy, data, size);
  if (size >= 2 && copy[0] == 0xFF && copy[1] == 0xD8)
    PlayFrame(copy, size);
  else
    PlayMovie(copy, size);
  free(copy);
  return 0;
}

// A small picture with edges and ramps.
static std::vector<uint8_t> Picture(int w, int h, int seed) {
  std::vector<uint8_t> p((size_t)w * h * 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t *q = &p[((size_t)y * w + x) * 3];
      q[0] = (uint8_t)(x * 255 / w);
      q[1] = (uint8_t)((y * 3 + seed * 40) & 255);
      q[2] = (uint8_t)(((x / 16 + y / 16 + seed) & 1) ? 230 : 20);
    }
  return p;
}

extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  std::vector<uint8_t> pics[3] = {Picture(320, 240, 0), Picture(320, 240, 1), Picture(320, 240, 2)};
  // Single frames: a small one and a full one with its tables.
  std::vector<uint8_t> small = Picture(48, 32, 3);
  DmvPicture sp = {small.data(), 48, 32};
  DmvBuf b = {};
  if (Dmv_EncodeFrame(&sp, 50, 1, &b)) add(b.data, b.len);
  DmvBuf_Free(&b);
  DmvPicture fp = {pics[0].data(), 320, 240};
  if (Dmv_EncodeFrame(&fp, 20, 1, &b)) add(b.data, b.len);
  DmvBuf_Free(&b);
  // Movies of each type, three frames each, with a short sound.
  static const uint8_t wav[] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0,
                                2, 0, 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4};
  DmvPicture frames[3];
  for (int i = 0; i < 3; i++) frames[i] = {pics[i].data(), 320, 240};
  const DmvOptions opts[] = {{1, 15, 10, 0, 0}, {3, 29970, 10, 0, 1}, {4, 10, 10, 0, 0}};
  for (const DmvOptions &o : opts) {
    if (Dmv_Make(&o, frames, 3, wav, sizeof wav, &b, nullptr, 0)) add(b.data, b.len);
    DmvBuf_Free(&b);
  }
}
