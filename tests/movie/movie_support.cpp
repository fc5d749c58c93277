/*
 * Makes repeatable test pictures, compresses them with the movie maker's encoder, and decodes the
 * frames with libjpeg or the player's decoder so that their pixels can be compared by PSNR. The
 * pictures depend only on their arguments, and tests pin digests of frames made from them, so
 * changing a constant here changes those digests. Decoding with the player resets its shared state
 * first and leaves an accepted frame loaded for further output calls. The helpers for temporary
 * files and WAV tones stand apart from that path.
 */
#include "tests/movie/movie_support.h"

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/movie/dmvmake.h"

// A 320 x 240 screen has 20 x 15 = 300 blocks; these 40 bytes hold 320 bits, so the last 20 name
// no block.
const uint8_t kAllBlocks[JPG_MASK_BYTES] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Every step is reversible modulo 2^32, so different inputs never collide in the full 32 bits;
// callers that keep fewer bits can still see repeats.
static uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

Rgb Pic_Solid(int w, int h, int r, int g, int b) {
  Rgb p;
  p.w = w;
  p.h = h;
  p.px.resize((size_t)w * h * 3);
  for (size_t i = 0; i < p.px.size(); i += 3) {
    p.px[i] = (uint8_t)r;
    p.px[i + 1] = (uint8_t)g;
    p.px[i + 2] = (uint8_t)b;
  }
  return p;
}

Rgb Pic_Scene(int w, int h, int seed) {
  Rgb p = Pic_Solid(w, h, 0, 0, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t *q = p.At(x, y);
      q[0] = (uint8_t)(40 + (x * 180) / w);
      q[1] = (uint8_t)(30 + (y * 200) / h);
      q[2] = (uint8_t)(200 - ((x + y + seed * 7) % 160));
      // a disc and a bar with hard edges
      int dx = x - (80 + seed * 13) % w, dy = y - 120;
      // The centre's y is fixed at 120, so rows up to 80 have no disc and a picture 50 high shows
      // none.
      if (dx * dx + dy * dy < 40 * 40) q[0] = 250, q[1] = 220, q[2] = 40;
      if (x > 200 && x < 230) q[0] = 20, q[1] = 20, q[2] = 120;
    }
  return p;
}

Rgb Pic_Noise(int w, int h, int seed) {
  Rgb p = Pic_Solid(w, h, 0, 0, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // The 4096 stride gives each pixel its own hash input as long as the picture is at most 4096
      // wide.
      uint32_t n = Hash((uint32_t)(y * 4096 + x) ^ (uint32_t)seed * 0x9E3779B9u);
      uint8_t *q = p.At(x, y);
      // Noise of 0 to 63 rides on a ramp that wraps at 256, which adds hard edges: x = 250 with
      // noise 10 gives 4.
      q[0] = (uint8_t)((x + (n & 63)) & 255);
      q[1] = (uint8_t)((y + ((n >> 8) & 63)) & 255);
      q[2] = (uint8_t)(((x ^ y) + ((n >> 16) & 63)) & 255);
    }
  return p;
}

Rgb Pic_BlockGreys(int w, int h, int seed) {
  Rgb p = Pic_Solid(w, h, 0, 0, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // All pixels of an 8 x 8 cell share one hash input, so each full luminance block is flat and
      // has only a DC.
      uint8_t v = (uint8_t)Hash((uint32_t)((y / 8) * 1000 + x / 8 + seed * 77777));
      uint8_t *q = p.At(x, y);
      q[0] = q[1] = q[2] = v;
    }
  return p;
}

std::vector<uint8_t> Frame_Jpeg(const Rgb &pic, int quality, bool with_tables) {
  DmvPicture d = {pic.px.data(), pic.w, pic.h};
  DmvBuf b = {};
  std::vector<uint8_t> out;
  // A failed encode leaves the result empty; the buffer is freed either way.
  if (Dmv_EncodeFrame(&d, quality, with_tables ? 1 : 0, &b)) out.assign(b.data, b.data + b.len);
  DmvBuf_Free(&b);
  return out;
}

namespace {
// The manager must stay the first member, because RefErrorExit casts libjpeg's pointer to it back
// to the whole struct.
struct RefErr {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
// libjpeg's own error_exit ends the process; jumping out turns a bad frame into a false result.
void RefErrorExit(j_common_ptr c) { longjmp(((RefErr *)c->err)->jump, 1); }
void RefSilent(j_common_ptr, int) {}
}  // namespace

bool Ref_Decode(const std::vector<uint8_t> &jpeg, Rgb *out) {
  jpeg_decompress_struct c;
  RefErr err;
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = RefErrorExit;
  err.mgr.emit_message = RefSilent;
  jpeg_create_decompress(&c);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&c);
    return false;
  }
  jpeg_mem_src(&c, jpeg.data(), (unsigned long)jpeg.size());
  jpeg_read_header(&c, TRUE);
  if (c.num_components == 3) c.out_color_space = JCS_RGB;
  // Chroma is replicated over each 2 x 2 group, as the player does, not interpolated.
  c.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&c);
  out->w = (int)c.output_width;
  out->h = (int)c.output_height;
  out->px.assign((size_t)out->w * out->h * 3, 0);
  std::vector<uint8_t> row((size_t)out->w * c.output_components);
  while (c.output_scanline < c.output_height) {
    int y = (int)c.output_scanline;
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&c, &r, 1);
    // The modulo spreads a single grey component over all three channels, and drops the fourth of
    // a four-component picture.
    for (int x = 0; x < out->w; x++)
      for (int k = 0; k < 3; k++)
        out->At(x, y)[k] = row[(size_t)x * c.output_components + (k % c.output_components)];
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return true;
}

bool Ours_Decode(const std::vector<uint8_t> &jpeg, Screen *out) {
  Jpg_Reset();
  // An exactly sized heap copy, so that any read past the frame is caught by the sanitizer.
  uint8_t *copy = (uint8_t *)malloc(jpeg.size() ? jpeg.size() : 1);
  if (!jpeg.empty()) memcpy(copy, jpeg.data(), jpeg.size());
  bool ok = Jpg_Decode(copy, jpeg.size()) == 1;
  // Freed before output, so writing the pixels must rely on the decoded samples and not on the
  // frame's bytes.
  free(copy);
  if (ok) {
    FrameTarget t = out->Target();
    Jpg_OutputMasked(&t, kAllBlocks);
  }
  return ok;
}

double Psnr(const Screen &s, const Rgb &ref, int w, int h, int y0) {
  double sum = 0;
  size_t n = 0;
  for (int y = y0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint16_t v = s.At(x, y);
      int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
      // Repeating the top bits fills the low ones, so full scale stays full scale: 31 gives 255,
      // and 16 gives 132.
      int ours[3] = {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
      const uint8_t *q = ref.At(x, y);
      for (int c = 0; c < 3; c++) {
        double d = ours[c] - q[c];
        sum += d * d;
        n++;
      }
    }
  if (!n) return 0;
  double mse = sum / (double)n;
  // Identical pictures would divide by zero, so they score 99; a mean squared error of 41 gives
  // about 32 dB.
  return mse == 0 ? 99.0 : 10 * log10(255.0 * 255.0 / mse);
}

std::string Tmp_Dir(const char *tag) {
  static std::atomic<int> counter{0};
  const char *base = getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/tovan-movie-" + tag + "-" +
                    std::to_string(getpid()) + "-" + std::to_string(counter++) + "/";
  // Removing first clears leftovers of an earlier process that had the same id.
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  if (system(cmd.c_str()) != 0) return "";
  return dir;
}

bool Tmp_Write(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing comes first so that it happens even after a short write, and its result counts because
  // buffered bytes may fail only then.
  return fclose(f) == 0 && ok;
}

void Tmp_Remove(const std::string &dir) {
  if (dir.empty()) return;
  std::string cmd = "rm -rf '" + dir + "'";
  (void)!system(cmd.c_str());
}

std::vector<uint8_t> Wav_Tone(double freq, int ms, int rate) {
  // The product needs 64 bits: 48000 Hz for 60000 ms is 2.88 billion, beyond a signed 32-bit int.
  uint32_t frames = (uint32_t)((int64_t)rate * ms / 1000);
  uint32_t data = frames * 2;
  std::vector<uint8_t> w(44 + data);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) w[at + i] = (uint8_t)(v >> (8 * i));
  };
  auto put16 = [&](size_t at, uint16_t v) {
    w[at] = (uint8_t)v;
    w[at + 1] = (uint8_t)(v >> 8);
  };
  memcpy(&w[0], "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 + data - 8.
  put32(4, 36 + data);
  memcpy(&w[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, (uint32_t)rate);
  put32(28, (uint32_t)rate * 2);
  put16(32, 2);
  put16(34, 16);
  memcpy(&w[36], "data", 4);
  put32(40, data);
  for (uint32_t i = 0; i < frames; i++)
    put16(44 + 2 * i, (uint16_t)(int16_t)lround(12000 * sin(2 * M_PI * freq * i / rate)));
  return w;
}
