// Morvasku.ovl: the MPEG audio decoder overlay, over libmpg123.
//
// Six entry points: __mp3_getdecver, __mp3_create, __mp3_destroy, __mp3_predecode,
// __mp3_decode, __mp3_adjustgain. The player reads four fields of the instance as 32-bit
// integers at fixed offsets (channels 12, frame length 48, samples per channel per frame 52,
// sample rate 64); the rest of the record is ours.
//
// The player hands over one whole frame at a time. libmpg123 runs in feed mode with read-ahead,
// gapless trimming and info-frame parsing switched off, so each frame fed yields that frame's
// samples at once and every frame, a LAME info frame included, decodes to one frame of audio.
#include <mpg123.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#define MP3_EXPORT extern "C" __attribute__((visibility("default")))

struct Mp3Instance {
  uint32_t magic;        // 0  'M3DI'
  int32_t layer;         // 4  1..3
  int32_t version;       // 8  1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
  int32_t channels;      // 12 read by the player
  int32_t bitrate;       // 16 kbit/s of the last header
  int32_t padding;       // 20
  int32_t mode;          // 24 channel mode bits
  uint32_t header;       // 28 last header, big-endian order
  int32_t gain_index;    // 32 -16..8
  int32_t frames;        // 36 frames decoded
  int32_t reserved[2];   // 40
  int32_t frame_bytes;   // 48 read by the player: header included
  int32_t samples;       // 52 read by the player: per channel per frame
  int32_t reserved2[2];  // 56
  int32_t rate;          // 64 read by the player
  int32_t reserved3;     // 68
  mpg123_handle *mh;     // 72 host pointer; beyond the fields the player reads
};
static_assert(offsetof(Mp3Instance, channels) == 12, "channels at 12");
static_assert(offsetof(Mp3Instance, frame_bytes) == 48, "frame length at 48");
static_assert(offsetof(Mp3Instance, samples) == 52, "samples at 52");
static_assert(offsetof(Mp3Instance, rate) == 64, "rate at 64");

enum { MP3_MAGIC = 0x4944334D };

struct Mp3Header {
  int32_t version, layer, channels, bitrate, rate, padding, mode, samples, frame_bytes;
};

static const int16_t k_bitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2/2.5 II, III
};
static const int32_t k_rates[3] = {44100, 48000, 32000};

// Decodes a 4-byte frame header; 0 when it is not a usable header (free format included).
static int Mp3_ParseHeader(const uint8_t *h, Mp3Header *out) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  int vbits = (h[1] >> 3) & 3, lbits = (h[1] >> 1) & 3;
  int bidx = h[2] >> 4, ridx = (h[2] >> 2) & 3;
  if (vbits == 1 || lbits == 0 || bidx == 0 || bidx == 15 || ridx == 3) return 0;
  Mp3Header m;
  m.version = vbits == 3 ? 1 : vbits == 2 ? 2 : 25;
  m.layer = 4 - lbits;
  int row = m.version == 1 ? m.layer - 1 : m.layer == 1 ? 3 : 4;
  m.bitrate = k_bitrates[row][bidx];
  m.rate = k_rates[ridx] >> (m.version == 1 ? 0 : m.version == 2 ? 1 : 2);
  m.padding = (h[2] >> 1) & 1;
  m.mode = h[3] >> 6;
  m.channels = m.mode == 3 ? 1 : 2;
  int32_t bps = m.bitrate * 1000;
  if (m.layer == 1) {
    m.samples = 384;
    m.frame_bytes = (12 * bps / m.rate + m.padding) * 4;
  } else if (m.layer == 2 || m.version == 1) {
    m.samples = 1152;
    m.frame_bytes = 144 * bps / m.rate + m.padding;
  } else {
    m.samples = 576;
    m.frame_bytes = 72 * bps / m.rate + m.padding;
  }
  *out = m;
  return 1;
}

static void Mp3_Store(Mp3Instance *in, const Mp3Header *m, const uint8_t *h) {
  in->layer = m->layer;
  in->version = m->version;
  in->channels = m->channels;
  in->bitrate = m->bitrate;
  in->padding = m->padding;
  in->mode = m->mode;
  in->header = (uint32_t)h[0] << 24 | (uint32_t)h[1] << 16 | (uint32_t)h[2] << 8 | h[3];
  in->frame_bytes = m->frame_bytes;
  in->samples = m->samples;
  in->rate = m->rate;
}

// floor(256 * 2^(index / 4)) / 256 for index -16..8, the player's own volume steps.
static const int16_t k_gain256[25] = {16,  19,  22,  26,  32,  38,  45,  53,  64,  76,  90,  107, 128,
                                      152, 181, 215, 256, 304, 362, 430, 512, 608, 724, 861, 1024};

MP3_EXPORT int __mp3_getdecver(void) { return 0x0100; }

MP3_EXPORT void *__mp3_create(const uint8_t *header) {
  Mp3Header m;
  if (!header || !Mp3_ParseHeader(header, &m)) return nullptr;
  Mp3Instance *in = (Mp3Instance *)calloc(1, sizeof(Mp3Instance));
  if (!in) return nullptr;
  in->magic = MP3_MAGIC;
  Mp3_Store(in, &m, header);
  // libmpg123 before 1.27 (Debian 11's, a handheld firmware's) makes no handle until it was
  // initialised once; later ones need nothing and take the call as a no-op.
  static const int lib_ready = mpg123_init() == MPG123_OK;
  in->mh = lib_ready ? mpg123_new(nullptr, nullptr) : nullptr;
  int ok = in->mh != nullptr;
  if (ok) {
    mpg123_param(in->mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0);
    mpg123_param(in->mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_NO_READAHEAD, 0);
    ok = mpg123_format_none(in->mh) == MPG123_OK &&
         mpg123_format(in->mh, m.rate, m.channels == 2 ? MPG123_STEREO : MPG123_MONO,
                       MPG123_ENC_SIGNED_16) == MPG123_OK &&
         mpg123_open_feed(in->mh) == MPG123_OK;
  }
  if (!ok) {
    if (in->mh) mpg123_delete(in->mh);
    free(in);
    return nullptr;
  }
  return in;
}

MP3_EXPORT void __mp3_destroy(void *inst) {
  Mp3Instance *in = (Mp3Instance *)inst;
  if (!in) return;
  mpg123_delete(in->mh);
  free(in);
}

// 0: a usable frame like the one before; 1: a usable frame whose rate, channel count or
// length differ (fields updated); -1: not a frame header.
MP3_EXPORT int __mp3_predecode(void *inst, const uint8_t *header) {
  Mp3Instance *in = (Mp3Instance *)inst;
  Mp3Header m;
  if (!in || !header || !Mp3_ParseHeader(header, &m)) return -1;
  int changed = m.rate != in->rate || m.channels != in->channels || m.frame_bytes != in->frame_bytes ||
                m.samples != in->samples;
  Mp3_Store(in, &m, header);
  return changed ? 1 : 0;
}

// Feeds one whole frame and writes exactly one frame of 16-bit samples (interleaved when
// stereo); what the decoder has not produced yet is written as silence.
MP3_EXPORT int __mp3_decode(void *inst, int16_t *out, const uint8_t *frame, int32_t len) {
  Mp3Instance *in = (Mp3Instance *)inst;
  if (!in || !out) return -1;
  size_t want = (size_t)in->samples * (size_t)in->channels * 2, got = 0;
  if (frame && len > 0) mpg123_feed(in->mh, frame, (size_t)len);
  for (int guard = 0; got < want && guard < 8; guard++) {
    size_t done = 0;
    int r = mpg123_read(in->mh, (unsigned char *)out + got, want - got, &done);
    got += done;
    if (r == MPG123_NEW_FORMAT) continue;
    if (r != MPG123_OK) break;
  }
  if (got < want) memset((unsigned char *)out + got, 0, want - got);
  in->frames++;
  return (int)(got / 2);
}

MP3_EXPORT void __mp3_adjustgain(void *inst, int32_t index) {
  Mp3Instance *in = (Mp3Instance *)inst;
  if (!in) return;
  if (index < -16) index = -16;
  if (index > 8) index = 8;
  in->gain_index = index;
  mpg123_volume(in->mh, k_gain256[index + 16] / 256.0);
}
