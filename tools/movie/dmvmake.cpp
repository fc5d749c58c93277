// The movie maker's core: libjpeg compresses the frames, the layout follows
// player/movie/movie.h (header, frame offsets, change masks, frames, sound).
#include "tools/movie/dmvmake.h"

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "player/movie/movie.h"

// On failure the buffer keeps its old contents and still has to be freed by its owner.
int DmvBuf_Append(DmvBuf *b, const void *data, size_t len) {
  // Rejects a length whose sum with b->len would wrap around.
  if (len > SIZE_MAX - b->len) return 0;
  if (b->len + len > b->cap) {
    // Doubling keeps the number of reallocations low: a first append of 5000 bytes reserves 8192.
    size_t cap = b->cap ? b->cap : 4096;
    while (cap < b->len + len) cap *= 2;
    // The result goes into d first, because a failed realloc leaves the old block alive and
    // b->data must still point to it.
    uint8_t *d = (uint8_t *)realloc(b->data, cap);
    if (!d) return 0;
    b->data = d;
    b->cap = cap;
  }
  // An empty append may come with a null pointer, which memcpy must not be given.
  if (len) memcpy(b->data + b->len, data, len);
  b->len += len;
  return 1;
}

// The fields are reset, so the buffer can be filled again or freed twice.
void DmvBuf_Free(DmvBuf *b) {
  free(b->data);
  b->data = nullptr;
  b->len = b->cap = 0;
}

static void PutLe32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// Compression of pictures we made ourselves fails only on a programming error or when memory
// runs out; the message goes to stderr and the program ends.
static void Dmv_JpegError(j_common_ptr cinfo) {
  char msg[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, msg);
  fprintf(stderr, "tovan-movie: libjpeg: %s\n", msg);
  // libjpeg does not expect error_exit to return, so Dmv_EncodeFrame needs no error path for it.
  exit(1);
}

int Dmv_EncodeFrame(const DmvPicture *pic, int quality, int with_tables, DmvBuf *out) {
  // 65500 is the largest side libjpeg accepts; testing it here returns 0 instead of ending the
  // program in Dmv_JpegError.
  if (!pic || !pic->rgb || pic->w < 1 || pic->h < 1 || pic->w > 65500 || pic->h > 65500) return 0;
  jpeg_compress_struct c;
  jpeg_error_mgr jerr;
  c.err = jpeg_std_error(&jerr);
  jerr.error_exit = Dmv_JpegError;
  jpeg_create_compress(&c);
  // A null pointer makes libjpeg allocate and grow the output itself. That memory is ours to free
  // after the copy into out.
  unsigned char *mem = nullptr;
  unsigned long mem_len = 0;
  jpeg_mem_dest(&c, &mem, &mem_len);
  c.image_width = (JDIMENSION)pic->w;
  c.image_height = (JDIMENSION)pic->h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);  // YCbCr, 2 x 2 luminance and 1 x 1 chroma sampling, standard tables
  // TRUE limits the quantization values to 255, which baseline JPEG requires.
  jpeg_set_quality(&c, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  // Optimized Huffman tables would differ between frames, and frames without tables could not be
  // decoded with those of an earlier one.
  c.optimize_coding = FALSE;
  // Must come after the defaults and the quality, since setting up tables marks them as still to
  // be written. The FALSE to jpeg_start_compress then leaves that mark alone.
  if (!with_tables) jpeg_suppress_tables(&c, TRUE);
  jpeg_start_compress(&c, with_tables ? TRUE : FALSE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = (JSAMPROW)(pic->rgb + (size_t)c.next_scanline * pic->w * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  // mem and mem_len are final only after this call, which flushes the last bytes.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  int ok = DmvBuf_Append(out, mem, mem_len);
  free(mem);
  return ok;
}

void Dmv_ChangeMask(const DmvPicture *prev, const DmvPicture *cur, int threshold, uint8_t *mask) {
  // The loop below only sets bits, so old contents have to go first.
  memset(mask, 0, DMV_MASK_BYTES);
  for (int k = 0; k < JPG_MB_COLS * JPG_MB_ROWS; k++) {
    // Without prev the block counts as changed from the start, which also skips the loops that
    // would read prev.
    int changed = !prev;
    int bx = k % JPG_MB_COLS, by = k / JPG_MB_COLS;
    for (int y = by * 16; !changed && y < by * 16 + 16; y++) {
      const uint8_t *a = prev->rgb + ((size_t)y * DMV_WIDTH + bx * 16) * 3;
      const uint8_t *b = cur->rgb + ((size_t)y * DMV_WIDTH + bx * 16) * 3;
      // 48 is 16 pixels of 3 components. Each component is judged alone and must exceed the
      // threshold: with 8, a difference of 8 is no change and 9 is. The loops stop at the first
      // hit.
      for (int i = 0; i < 48 && !changed; i++) changed = abs(a[i] - b[i]) > threshold;
    }
    // Lowest bit first: block 21, the second in the second row, is bit 5 of byte 2.
    if (changed) mask[k >> 3] |= (uint8_t)(1 << (k & 7));
  }
}

// Looks only at the first bytes, and tests the length before each comparison so that short input
// is not read past its end.
const char *Dmv_SoundKind(const uint8_t *d, size_t n) {
  if (!d) return nullptr;
  if (n >= 12 && memcmp(d, "RIFF", 4) == 0 && memcmp(d + 8, "WAVE", 4) == 0) return "wav";
  if (n >= 3 && memcmp(d, "ID3", 3) == 0) return "mp3";
  // An MPEG audio frame starts with eleven set bits: a full byte and the top three of the next.
  if (n >= 2 && d[0] == 0xFF && (d[1] & 0xE0) == 0xE0) return "mp3";
  return nullptr;
}

int32_t Dmv_ParseRate(const char *text) {
  if (!text || !*text) return 0;
  char *end = nullptr;
  // The dot decides the unit: "15" stays 15, while "15.0" becomes 15000 thousandths.
  if (strchr(text, '.')) {
    double v = strtod(text, &end);
    // Leftover text such as "fps" is refused. The upper limit keeps the result at 2000000000
    // thousandths, which fits an int32_t.
    if (*end || !(v >= 1.0) || v > 2000000.0) return 0;
    // Rounded, because a decimal such as 29.97 is not exact in binary and cutting off could lose a
    // thousandth.
    return (int32_t)lround(v * 1000.0);
  }
  long v = strtol(text, &end, 10);
  // strtol returns the largest long when the number overflows, and this limit refuses that too.
  if (*end || v < 1 || v > 2000000000L) return 0;
  return (int32_t)v;
}

// A negative frame leaves the frame number out of the message; frames count from 0.
static void Dmv_Error(char *err, size_t cap, const char *msg, int frame) {
  if (!err || !cap) return;
  if (frame >= 0) snprintf(err, cap, "frame %d: %s", frame, msg);
  else snprintf(err, cap, "%s", msg);
}

// A DMV_HALF frame from a full-height one: each row the rounded mean of two.
static uint8_t *Dmv_HalveRows(const DmvPicture *p) {
  // The caller frees this buffer.
  uint8_t *out = (uint8_t *)malloc((size_t)DMV_WIDTH * (DMV_HEIGHT / 2) * 3);
  if (!out) return nullptr;
  for (int y = 0; y < DMV_HEIGHT / 2; y++) {
    const uint8_t *a = p->rgb + (size_t)(2 * y) * DMV_WIDTH * 3, *b = a + DMV_WIDTH * 3;
    uint8_t *o = out + (size_t)y * DMV_WIDTH * 3;
    // The added 1 rounds halves up: 10 and 11 give 11.
    for (int i = 0; i < DMV_WIDTH * 3; i++) o[i] = (uint8_t)((a[i] + b[i] + 1) / 2);
  }
  return out;
}

int Dmv_Make(const DmvOptions *o, const DmvPicture *frames, int count, const uint8_t *sound,
             uint32_t sound_size, DmvBuf *out, char *err, size_t err_cap) {
  if (o->type != DMV_FULL && o->type != DMV_HALF && o->type != DMV_MASKED) {
    Dmv_Error(err, err_cap, "the type must be 1, 3 or 4", -1);
    return 0;
  }
  if (o->frame_rate < 1) {
    Dmv_Error(err, err_cap, "the frame rate must be at least 1", -1);
    return 0;
  }
  if (count < 1 || count > 1000000) {
    Dmv_Error(err, err_cap, "a movie needs 1 to 1000000 frames", -1);
    return 0;
  }
  // Every picture is checked before any work starts, so the later steps can rely on the sizes when
  // they index pixels.
  for (int i = 0; i < count; i++) {
    const DmvPicture *f = &frames[i];
    int half_ok = o->type == DMV_HALF && f->w == DMV_WIDTH && f->h == DMV_HEIGHT / 2;
    if (!f->rgb || ((f->w != DMV_WIDTH || f->h != DMV_HEIGHT) && !half_ok)) {
      Dmv_Error(err, err_cap,
                o->type == DMV_HALF ? "the picture must be 320 x 240 or 320 x 120"
                                    : "the picture must be 320 x 240",
                i);
      return 0;
    }
  }
  size_t n = (size_t)count;
  // There is one offset more than frames. Ten masked frames take 44 bytes of offsets and 400 of
  // masks.
  size_t table_bytes = 4 * (n + 1) + (o->type == DMV_MASKED ? DMV_MASK_BYTES * n : 0);
  // Frames are compressed into a buffer of their own because the offsets, which come before them
  // in the file, depend on their compressed sizes.
  DmvBuf body = {};  // the frames, from file offset DMV_HEADER_SIZE + table_bytes
  uint32_t *offsets = (uint32_t *)malloc(4 * (n + 1));
  uint8_t *masks = (uint8_t *)calloc(n, DMV_MASK_BYTES);
  int ok = offsets && masks;
  if (!ok) Dmv_Error(err, err_cap, "out of memory", -1);
  const uint64_t base = DMV_HEADER_SIZE + table_bytes;
  for (int i = 0; ok && i < count; i++) {
    // Taken before the frame is appended, so it marks the frame's first byte.
    offsets[i] = (uint32_t)(base + body.len);
    // A copy, so that halving can swap the pixels and height without touching the caller's frames.
    DmvPicture pic = frames[i];
    uint8_t *halved = nullptr;
    if (o->type == DMV_HALF && pic.h == DMV_HEIGHT) {
      halved = Dmv_HalveRows(&pic);
      pic.rgb = halved;
      pic.h = DMV_HEIGHT / 2;
      ok = halved != nullptr;
    }
    if (ok) ok = Dmv_EncodeFrame(&pic, o->quality, !o->tables_once || i == 0, &body);
    // For a frame that was not halved this is null, and free does nothing.
    free(halved);
    if (!ok) Dmv_Error(err, err_cap, "cannot be compressed", i);
    if (ok && o->type == DMV_MASKED)
      Dmv_ChangeMask(i ? &frames[i - 1] : nullptr, &frames[i], o->threshold,
                     masks + (size_t)i * DMV_MASK_BYTES);
    // Checked after each frame in 64-bit arithmetic, so the 32-bit offsets stored for the next
    // frame and the end cannot wrap.
    if (ok && base + body.len + sound_size > 0x7FFFFFFFu) {
      Dmv_Error(err, err_cap, "the movie would exceed 2 GiB", -1);
      ok = 0;
    }
  }
  if (ok) {
    // The extra offset marks the end of the last frame, so each frame's size is the next offset
    // less its own. It is also where the sound starts.
    offsets[n] = (uint32_t)(base + body.len);
    uint8_t h[DMV_HEADER_SIZE];
    memcpy(h, "DMV ", 4);
    PutLe32(h + 4, (uint32_t)o->type);
    PutLe32(h + 8, (uint32_t)count);
    PutLe32(h + 12, (uint32_t)o->frame_rate);
    PutLe32(h + 16, DMV_WIDTH);
    // The full height is written even for DMV_HALF, whose stored frames have half as many rows.
    PutLe32(h + 20, DMV_HEIGHT);
    PutLe32(h + 24, sound && sound_size ? (uint32_t)(base + body.len) : 0);
    PutLe32(h + 28, sound ? sound_size : 0);
    // Offsets count from this header, so they are file positions only if out was empty on entry.
    // If an append fails from here on, out may keep part of the movie.
    ok = DmvBuf_Append(out, h, sizeof h);
    for (size_t i = 0; ok && i <= n; i++) {
      uint8_t v[4];
      PutLe32(v, offsets[i]);
      ok = DmvBuf_Append(out, v, 4);
    }
    if (ok && o->type == DMV_MASKED) ok = DmvBuf_Append(out, masks, DMV_MASK_BYTES * n);
    if (ok) ok = DmvBuf_Append(out, body.data, body.len);
    if (ok && sound && sound_size) ok = DmvBuf_Append(out, sound, sound_size);
    if (!ok) Dmv_Error(err, err_cap, "out of memory", -1);
  }
  // Success and failure both end here, so the work buffers are released on either path.
  DmvBuf_Free(&body);
  free(offsets);
  free(masks);
  return ok;
}

// The outputs are set only on success, and the caller then frees *rgb.
int Dmv_ReadPng(const char *path, uint8_t **rgb, int *w, int *h) {
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path)) return 0;
  // Choosing the format between the two read calls makes libpng convert grey, palette and 16-bit
  // images to 8-bit RGB.
  img.format = PNG_FORMAT_RGB;
  if (img.width < 1 || img.height < 1 || img.width > 16384 || img.height > 16384) {
    png_image_free(&img);
    return 0;
  }
  uint8_t *buf = (uint8_t *)malloc(PNG_IMAGE_SIZE(img));
  png_color black = {0, 0, 0};
  // The stride of 0 means rows without padding, which is the layout DmvPicture uses. After a
  // failed allocation the image still holds libpng's read state and has to be freed.
  if (!buf || !png_image_finish_read(&img, &black, buf, 0, nullptr)) {
    free(buf);
    png_image_free(&img);
    return 0;
  }
  *rgb = buf;
  *w = (int)img.width;
  *h = (int)img.height;
  return 1;
}
