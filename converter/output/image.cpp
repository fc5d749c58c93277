// Image pass. Pictures are halved by averaging 2 x 2 blocks (an odd last column or row is
// dropped) and reduced to RGB565 through a table: for each of the four dither offsets
// d = -3, -1, 1, 3 and each 8-bit value v the table holds the red, green and blue parts of the
// word, so a pixel costs three lookups OR-ed and no arithmetic. Red and blue take v + d before
// keeping their top 5 bits; green takes (8v - 4d) / 8, which is v - d / 2 rounded toward
// zero, before keeping its top 6 bits (its step is half as large).
#include "converter/output/image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/archive.h"
#include "common/formats.h"
#include "common/names.h"
#include "converter/app/conv.h"
#include "converter/app/strings.h"
#include "converter/output/walk.h"
#include "converter/source/wbp.h"
#include "platform/plat.h"

ImgDitherTable g_img_dither;

// Even rows use the offsets -3, 1, 3, -1 and odd rows 3, -1, -3, 1, repeating every four
// columns.
const uint8_t IMG_DITHER_PATTERN[4][4] = {
    {0, 2, 3, 1},
    {3, 1, 0, 2},
    {0, 2, 3, 1},
    {3, 1, 0, 2},
};

static const int IMG_OFFSETS[IMG_DITHER_OFFSETS] = {-3, -1, 1, 3};
static const char IMG_FONTEX_NAME[] = "FONTEX.WBM";

static int Img_Clamp(int x) { return x < 0 ? 0 : x > 255 ? 255 : x; }

void Img_BuildDitherTable(void) {
  for (int k = 0; k < IMG_DITHER_OFFSETS; k++) {
    int d = IMG_OFFSETS[k];
    for (int v = 0; v < 256; v++) {
      g_img_dither.red[k][v] = (uint16_t)((Img_Clamp(v + d) & 0xF8) << 8);
      g_img_dither.green[k][v] = (uint16_t)((Img_Clamp((8 * v - 4 * d) / 8) & 0xFC) << 3);
      g_img_dither.blue[k][v] = (uint16_t)(Img_Clamp(v + d) >> 3);
    }
  }
}

void Img_FreePlanes(SourceImage *image) {
  free(image->pixels);
  free(image->alpha);
  image->pixels = nullptr;
  image->alpha = nullptr;
}

int Img_ColorKey(SourceImage *image, uint8_t blue, uint8_t green, uint8_t red) {
  if (image->alpha || image->width < 0 || image->height < 0) return 0;
  size_t count = (size_t)image->width * (size_t)image->height;
  uint8_t *alpha = (uint8_t *)malloc(count ? count : 1);
  if (!alpha) return 0;
  uint8_t *p = image->pixels;
  for (size_t i = 0; i < count; i++, p += 3) {
    if (p[0] == blue && p[1] == green && p[2] == red) {
      p[0] = p[1] = p[2] = 0;
      alpha[i] = 0;
    } else {
      alpha[i] = 255;
    }
  }
  image->alpha = alpha;
  return 1;
}

// Averages the 2 x 2 blocks of a plane of `unit` bytes per pixel (row length w pixels) into a
// new plane of hw x hh pixels, or null when there is no memory.
static uint8_t *Img_HalvePlane(const uint8_t *src, int w, int hw, int hh, int unit) {
  size_t size = (size_t)hw * (size_t)hh * (size_t)unit;
  uint8_t *dst = (uint8_t *)malloc(size ? size : 1);
  if (!dst) return nullptr;
  size_t stride = (size_t)w * (size_t)unit;
  uint8_t *out = dst;
  for (int y = 0; y < hh; y++) {
    const uint8_t *r0 = src + (size_t)(2 * y) * stride;
    const uint8_t *r1 = r0 + stride;
    for (int x = 0; x < hw; x++) {
      const uint8_t *a = r0 + (size_t)(2 * x) * unit;
      const uint8_t *b = r1 + (size_t)(2 * x) * unit;
      for (int c = 0; c < unit; c++)
        *out++ = (uint8_t)((a[c] + a[c + unit] + b[c] + b[c + unit]) >> 2);
    }
  }
  return dst;
}

int Img_Halve(SourceImage *image) {
  int hw = image->width / 2, hh = image->height / 2;
  if (hw < 0 || hh < 0) return 0;
  image->half_width = hw;
  image->half_height = hh;
  if (image->alpha) {
    uint8_t *a = Img_HalvePlane(image->alpha, image->width, hw, hh, 1);
    if (!a) return 0;
    free(image->alpha);
    image->alpha = a;
  }
  uint8_t *p = Img_HalvePlane(image->pixels, image->width, hw, hh, 3);
  if (!p) return 0;
  free(image->pixels);
  image->pixels = p;
  return 1;
}

int Img_ToRgb565(SourceImage *image) {
  int hw = image->half_width, hh = image->half_height;
  if (hw < 0 || hh < 0) return 0;
  size_t count = (size_t)hw * (size_t)hh;
  uint16_t *words = (uint16_t *)malloc(count ? count * 2 : 2);
  if (!words) return 0;
  const uint8_t *p = image->pixels;
  uint16_t *out = words;
  for (int y = 0; y < hh; y++) {
    const uint8_t *row = IMG_DITHER_PATTERN[y & 3];
    for (int x = 0; x < hw; x++, p += 3) {
      int k = row[x & 3];
      *out++ = (uint16_t)(g_img_dither.red[k][p[2]] | g_img_dither.green[k][p[1]] |
                          g_img_dither.blue[k][p[0]]);
    }
  }
  free(image->pixels);
  image->pixels = (uint8_t *)words;
  return 1;
}

uint8_t *Img_BuildRecord(const SourceImage *image, uint32_t *out_len) {
  *out_len = 0;
  uint64_t size = Img_PayloadSize((uint32_t)image->half_width, (uint32_t)image->half_height,
                                  image->alpha != nullptr);
  if (size == 0 || size > 0x7FFFFFFF) return nullptr;  // the archive takes 31-bit lengths
  uint8_t *rec = (uint8_t *)malloc((size_t)size);
  if (!rec) return nullptr;
  ImageRecord *h = (ImageRecord *)rec;
  memcpy(h->magic, IMG_MAGIC, 4);
  h->width = (uint32_t)image->half_width;
  h->height = (uint32_t)image->half_height;
  h->alpha = image->alpha ? IMG_ALPHA_PRESENT : IMG_ALPHA_NONE;
  size_t count = (size_t)image->half_width * (size_t)image->half_height;
  memcpy(rec + IMG_HEADER_SIZE, image->pixels, count * 2);
  if (image->alpha) memcpy(rec + IMG_HEADER_SIZE + count * 2, image->alpha, count);
  *out_len = (uint32_t)size;
  return rec;
}

// Adds an entry, compressed. A write that fails would silently leave the archive without the
// entry, so it stops the pass like any other failure. An empty entry has no compressed form
// and is stored as it is.
static int Img_Store(const char *name, const uint8_t *data, uint32_t len) {
  if (len > 0x7FFFFFFF) {
    Conv_ErrorArg(STR_WRITE_FAILED, name);
    return 0;
  }
  if (Arc_AddEntry(name, data, (int32_t)len, len > 0)) return 1;
  Conv_ErrorArg(STR_WRITE_FAILED, name);
  return 0;
}

// One ".WBM" entry: decode, key (FONTEX.WBM only), halve, reduce, store.
static int Img_ConvertPicture(DlgHandle window, const char *name, const uint8_t *payload,
                              uint32_t len) {
  SourceImage image;
  memset(&image, 0, sizeof image);
  int ok = Pack_DecodeImage(payload, len, &image);
  if (ok && image.alpha_opaque) Conv_Note(window, STR_ALPHA_OPAQUE, name);
  if (ok && strcmp(name, IMG_FONTEX_NAME) == 0) ok = Img_ColorKey(&image, 0, 255, 0);
  if (!ok) {
    Img_FreePlanes(&image);
    Conv_ErrorArg(STR_UNPACK_FAILED, name);
    return 0;
  }
  if (!Img_Halve(&image)) {
    Img_FreePlanes(&image);
    Conv_ErrorArg(STR_HALVE_FAILED, name);
    return 0;
  }
  if (!Img_ToRgb565(&image)) {
    Img_FreePlanes(&image);
    Conv_ErrorArg(STR_REDUCE_FAILED, name);
    return 0;
  }
  uint32_t rec_len;
  uint8_t *rec = Img_BuildRecord(&image, &rec_len);
  Img_FreePlanes(&image);
  if (!rec) return 1;  // no memory for the record: this picture is left out
  ok = Img_Store(name, rec, rec_len);
  free(rec);
  return ok;
}

// One ".WBI" entry: unpacked and stored under its name.
static int Img_ConvertScript(const char *name, const uint8_t *payload, uint32_t len) {
  uint32_t out_len = 0;
  uint8_t *data = Pack_Decode(payload, len, &out_len, nullptr, nullptr, nullptr);
  if (!data) {
    Conv_ErrorArg(STR_UNPACK_FAILED, name);
    return 0;
  }
  int ok = Img_Store(name, data, out_len);
  free(data);
  return ok;
}

// Scripts and pictures go into the archive; anything else in the source archive is left out.
// A name the archive holds already (the same once upper-cased, in either source archive) is
// left out too: the player could find only one of them.
static int Img_ConvertEntry(DlgHandle window, void *, const char *name, const char *ext,
                            uint8_t *payload, uint32_t len) {
  int ok = 1;
  int script = ext && strcmp(ext, ".WBI") == 0, picture = ext && strcmp(ext, ".WBM") == 0;
  if ((script || picture) && Arc_HasEntry(name))
    Conv_NoteSkipped(window, STR_SKIPPED_DUPLICATE, name);
  else if (script)
    ok = Img_ConvertScript(name, payload, len);
  else if (picture)
    ok = Img_ConvertPicture(window, name, payload, len);
  free(payload);
  return ok;
}

static int Img_ConvertArchive(DlgHandle window, int n) {
  return Conv_WalkArchive(window, n, Img_ConvertEntry, nullptr);
}

int Conv_ImagePass(DlgHandle window) {
  if (!Img_ConvertArchive(window, CONV_ARC_MAIN0) || !Img_ConvertArchive(window, CONV_ARC_MAIN1))
    return 0;
  NameData names;
  memset(&names, 0, sizeof names);
  // Each default name keeps its terminator inside its 16-byte field.
  strncpy(names.names[0], g_conv.name1, NAMEDATA_FIELD_SIZE - 1);
  strncpy(names.names[1], g_conv.name2, NAMEDATA_FIELD_SIZE - 1);
  return Img_Store(NAMEDATA_ENTRY_NAME, (const uint8_t *)&names, sizeof names);
}
