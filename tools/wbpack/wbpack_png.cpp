// PNG pictures for the packer, read through libpng: a palette PNG becomes an 8-bit picture
// (its tRNS entries, if any, become the alpha plane), every other PNG a 24-bit picture with an
// alpha plane when it has an alpha channel or a transparent colour.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/wbpack/wbpack.h"

// Assumes malloc blocks or nulls. Zeroing the struct makes a second call harmless, so error paths
// can call it at any stage of loading.
void Wbpk_FreePicture(WbpkPicture *pic) {
  free((void *)pic->pixels);
  free((void *)pic->palette);
  free((void *)pic->alpha);
  memset(pic, 0, sizeof *pic);
}

// Everything libpng hands back, kept out of the setjmp frame.
struct WbpkPngRead {
  png_structp png;
  png_infop info;
  uint8_t *rows;  // decoded rows, rowbytes each
  // One pointer per row into rows, the form png_read_image takes; the pixels themselves belong to
  // rows.
  png_bytep *row_ptrs;
};

// Copes with a partly filled record, since free accepts null. A rows block handed to the picture
// must be nulled in the record first, or it would be freed here.
static void Wbpk_PngDone(WbpkPngRead *r) {
  png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr, nullptr);
  free(r->rows);
  free(r->row_ptrs);
}

int Wbpk_LoadPng(const char *host_path, int force24, WbpkPicture *out, const char **error) {
  memset(out, 0, sizeof *out);
  *error = "cannot open the file";
  FILE *f = fopen(host_path, "rb");
  if (!f) return 0;
  static WbpkPngRead r;  // static: libpng's longjmp must not clobber it
  memset(&r, 0, sizeof r);
  *error = "not a readable PNG";
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (r.png) r.info = png_create_info_struct(r.png);
  // Later libpng errors, and the png_error calls below, jump back here and return 0 with "not a
  // readable PNG". f and out are set before setjmp and not changed after it, so they still hold
  // their values.
  if (!r.png || !r.info || setjmp(png_jmpbuf(r.png))) {
    Wbpk_PngDone(&r);
    fclose(f);
    Wbpk_FreePicture(out);
    return 0;
  }
  png_init_io(r.png, f);
  png_read_info(r.png, r.info);
  png_uint_32 w = png_get_image_width(r.png, r.info), h = png_get_image_height(r.png, r.info);
  int type = png_get_color_type(r.png, r.info);
  int depth = png_get_bit_depth(r.png, r.info);
  // The same size limit that Wbpk_PackPicture enforces.
  if (w == 0 || h == 0 || w > 32767 || h > 32767) png_error(r.png, "size");
  int indexed = type == PNG_COLOR_TYPE_PALETTE && !force24;
  int has_alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(r.png, r.info, PNG_INFO_tRNS);
  int channels;
  if (indexed) {
    // Spreads 1, 2 and 4-bit indices to one byte per pixel: a row of five 4-bit pixels grows from
    // 3 bytes to 5.
    if (depth < 8) png_set_packing(r.png);
    channels = 1;
  } else {
    png_set_expand(r.png);  // palette, low-depth grey and tRNS to full colour and alpha
    png_set_strip_16(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_bgr(r.png);
    // Adds an opaque fourth byte, so pixels are 4 bytes wide with or without alpha.
    if (!has_alpha) png_set_filler(r.png, 0xff, PNG_FILLER_AFTER);
    channels = 4;
  }
  png_read_update_info(r.png, r.info);
  size_t rowbytes = png_get_rowbytes(r.png, r.info);
  // The copy loops below rely on rows without padding: 5 pixels must take 5 bytes indexed or 20
  // otherwise.
  if (rowbytes != (size_t)w * channels) png_error(r.png, "layout");
  r.rows = (uint8_t *)malloc(rowbytes * h);
  r.row_ptrs = (png_bytep *)malloc(sizeof(png_bytep) * h);
  if (!r.rows || !r.row_ptrs) png_error(r.png, "memory");
  for (png_uint_32 y = 0; y < h; y++) r.row_ptrs[y] = r.rows + rowbytes * y;
  png_read_image(r.png, r.row_ptrs);
  png_read_end(r.png, nullptr);

  out->width = (int)w;
  out->height = (int)h;
  size_t count = (size_t)w * h;
  // Allocated after the last read, because a libpng jump would leak blocks held only in locals.
  // Failed allocations are skipped over and caught by the check at the end.
  uint8_t *alpha = has_alpha ? (uint8_t *)malloc(count) : nullptr;
  if (indexed) {
    png_colorp plte = nullptr;
    int colors = 0;
    png_get_PLTE(r.png, r.info, &plte, &colors);
    png_bytep trans = nullptr;
    int trans_count = 0;
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS))
      png_get_tRNS(r.png, r.info, &trans, &trans_count, nullptr);
    uint8_t *palette = (uint8_t *)calloc(768, 1);
    for (int i = 0; palette && i < colors && i < 256; i++) {
      palette[3 * i] = plte[i].red;
      palette[3 * i + 1] = plte[i].green;
      palette[3 * i + 2] = plte[i].blue;
    }
    out->depth = 8;
    out->colors = colors < 256 ? colors : 256;
    out->palette = palette;
    out->pixels = r.rows;
    // The picture now owns the block, so Wbpk_PngDone must not free it.
    r.rows = nullptr;
    for (size_t i = 0; alpha && i < count; i++) {
      int idx = out->pixels[i];
      // tRNS may be shorter than the palette, and the remaining entries are opaque: with 2
      // entries, index 5 gets 255. trans points into libpng's info, so it is read before
      // Wbpk_PngDone.
      alpha[i] = idx < trans_count ? trans[idx] : 0xff;
    }
  } else {
    uint8_t *pixels = (uint8_t *)malloc(count * 3);
    for (size_t i = 0; pixels && i < count; i++) {
      memcpy(pixels + 3 * i, r.rows + 4 * i, 3);
      if (alpha) alpha[i] = r.rows[4 * i + 3];
    }
    out->depth = 24;
    out->pixels = pixels;
  }
  out->alpha = alpha;
  Wbpk_PngDone(&r);
  fclose(f);
  *error = "out of memory";
  if (!out->pixels || (out->depth == 8 && !out->palette) || (has_alpha && !alpha)) {
    Wbpk_FreePicture(out);
    return 0;
  }
  return 1;
}

// Numbers colors in order of first appearance by linear search: pixels red, blue, red become 0, 1,
// 0. Alpha is left alone.
int Wbpk_ToPalette(WbpkPicture *pic) {
  if (pic->depth == 8) return 1;
  size_t count = (size_t)pic->width * pic->height;
  uint8_t *palette = (uint8_t *)calloc(768, 1);
  // malloc(0) may return null, which would look like a failed allocation.
  uint8_t *index = (uint8_t *)malloc(count ? count : 1);
  int colors = 0;
  int ok = palette && index;
  for (size_t i = 0; ok && i < count; i++) {
    const uint8_t *bgr = pic->pixels + 3 * i;
    int c = 0;
    // Palette entries are red first, pixels blue first, hence the crossed indices.
    while (c < colors && !(palette[3 * c] == bgr[2] && palette[3 * c + 1] == bgr[1] &&
                           palette[3 * c + 2] == bgr[0]))
      c++;
    if (c == colors) {
      // A 257th distinct color does not fit a byte index.
      if (colors == 256) {
        ok = 0;
        break;
      }
      palette[3 * c] = bgr[2];
      palette[3 * c + 1] = bgr[1];
      palette[3 * c + 2] = bgr[0];
      colors++;
    }
    index[i] = (uint8_t)c;
  }
  if (!ok) {
    free(palette);
    free(index);
    return 0;
  }
  // The picture is changed only from here on, so a failed call leaves it as it was.
  free((void *)pic->pixels);
  pic->pixels = index;
  pic->palette = palette;
  pic->colors = colors;
  pic->depth = 8;
  return 1;
}
