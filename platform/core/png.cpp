// Small RGB565 pictures as PNG files in memory (the slot pictures): 5 and 6 bits are widened by
// repeating their top bits, so white stays 255, and narrowed again by dropping the low bits.
#include <png.h>
#include <stdlib.h>
#include <string.h>

#include "platform/plat.h"

// Turns RGB565 pixels into a PNG in a malloc'd block and back again, going through a temporary
// 8-bit RGB buffer and libpng's simplified API. The encoder's block belongs to the caller, who
// must free it; *size stays 0 whenever null is returned. The decoder accepts only a picture of
// exactly w by h and leaves out untouched on failure.
void *Plat_PngEncode565(const uint16_t *pixels, int w, int h, size_t *size) {
  *size = 0;
  if (!pixels || w <= 0 || h <= 0 || w > 4096 || h > 4096) return nullptr;
  uint8_t *rgb = (uint8_t *)malloc((size_t)w * h * 3);
  if (!rgb) return nullptr;
  for (int i = 0; i < w * h; i++) {
    uint16_t p = pixels[i];
    int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    // Red 16 becomes 128 | 4 = 132, and the decoder's 132 >> 3 gives 16 again.
    rgb[i * 3] = (uint8_t)(r << 3 | r >> 2);
    rgb[i * 3 + 1] = (uint8_t)(g << 2 | g >> 4);
    rgb[i * 3 + 2] = (uint8_t)(b << 3 | b >> 2);
  }
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = (png_uint_32)w;
  image.height = (png_uint_32)h;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t n = 0;
  void *out = nullptr;
  // With a null buffer libpng only reports the size needed in n; the second call writes the file.
  if (png_image_write_to_memory(&image, nullptr, &n, 0, rgb, w * 3, nullptr) && n > 0) {
    out = malloc(n);
    if (out && !png_image_write_to_memory(&image, out, &n, 0, rgb, w * 3, nullptr)) {
      free(out);
      out = nullptr;
    }
  }
  png_image_free(&image);
  free(rgb);
  if (out) *size = n;
  return out;
}

int Plat_PngDecode565(const void *data, size_t size, uint16_t *out, int w, int h) {
  if (!data || !out || w <= 0 || h <= 0) return 0;
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return 0;
  if ((int)image.width != w || (int)image.height != h) {
    png_image_free(&image);
    return 0;
  }
  image.format = PNG_FORMAT_RGB;
  uint8_t *rgb = (uint8_t *)malloc((size_t)w * h * 3);
  int ok = rgb && png_image_finish_read(&image, nullptr, rgb, w * 3, nullptr);
  // png_image_finish_read releases the image itself, so this is needed only when it never ran.
  if (!rgb) png_image_free(&image);
  if (ok)
    for (int i = 0; i < w * h; i++)
      out[i] = (uint16_t)((rgb[i * 3] >> 3) << 11 | (rgb[i * 3 + 1] >> 2) << 5 | rgb[i * 3 + 2] >> 3);
  free(rgb);
  return ok ? 1 : 0;
}
