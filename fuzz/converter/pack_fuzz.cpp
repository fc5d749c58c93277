// Fuzz target for packed resources: the input is decoded as a picture (with alpha and palette)
// and as a resource's main data; seeds are small pictures and scripts in every coding.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "converter/source/pack.h"
#include "tools/wbpack/wbpack.h"

// Each input goes through two separate decodes, first as a whole picture and then as main data
// with alpha and palette. The last byte of the pixel, main and alpha buffers is read, so a
// sanitizer notices one shorter than its reported size. The seed function packs a 7 by 5 picture
// and a short script in each coding and passes on only what was packed successfully.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  uint32_t len = (uint32_t)size;
  SourceImage img;
  if (Pack_DecodeImage(data, len, &img)) {
    size_t n = (size_t)img.width * img.height;
    // Three bytes a pixel: 7 by 5 gives n = 35 and a last index of 104. The volatile sink keeps
    // the read from being optimised away.
    volatile uint8_t sink = img.pixels[3 * n - 1];
    if (img.alpha) sink = sink + img.alpha[n - 1];
    (void)sink;
    free(img.pixels);
    free(img.alpha);
  }
  uint8_t palette[PACK_PALETTE_SIZE];
  uint32_t out_len = 0, alpha_len = 0;
  uint8_t *alpha = nullptr;
  uint8_t *main = Pack_Decode(data, len, &out_len, &alpha, &alpha_len, palette);
  if (main && out_len) {
    volatile uint8_t sink = main[out_len - 1];
    if (alpha && alpha_len) sink = sink + alpha[alpha_len - 1];
    (void)sink;
  }
  free(main);
  free(alpha);
  return 0;
}

extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  enum { W = 7, H = 5 };
  uint8_t bgr[W * H * 3], index[W * H], alpha[W * H], palette[16 * 3];
  for (int i = 0; i < W * H; i++) {
    bgr[3 * i] = (uint8_t)(i * 7), bgr[3 * i + 1] = (uint8_t)(i / 3), bgr[3 * i + 2] = 200;
    // Every fifth pixel is 3 and the rest stay below 16, within the palette's 16 entries.
    index[i] = (uint8_t)(i % 5 == 0 ? 3 : i % 16);
    alpha[i] = (uint8_t)(i < 10 ? 0 : 255);
  }
  for (int i = 0; i < 48; i++) palette[i] = (uint8_t)(i * 5);
  static const char script[] = "msg \"hello hello\"\nwait 10\nmsg \"hello again\"\n";
  for (int coding = 0; coding < WBPK_CODINGS; coding++) {
    for (int depth : {8, 24}) {
      WbpkPicture pic = {W, H, depth, depth == 8 ? index : bgr, palette, 16, coding & 1 ? alpha : nullptr};
      WbpkBuf b = {};
      if (Wbpk_PackPicture(&pic, coding, &b)) add(b.data, b.len);
      Wbpk_BufFree(&b);
    }
    WbpkBuf b = {};
    // The length leaves out the string's terminating zero.
    if (Wbpk_PackScript((const uint8_t *)script, sizeof script - 1, coding, &b)) add(b.data, b.len);
    Wbpk_BufFree(&b);
  }
  WbpkPicture pic = {W, H, 24, bgr, nullptr, 0, alpha};
  WbpkBuf b = {};
  if (Wbpk_PackPicture(&pic, WBPK_STORED, &b)) add(b.data, b.len);
  Wbpk_BufFree(&b);
}
