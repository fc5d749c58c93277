// RIFF parser and the wave decoders: PCM, IMA ADPCM and Microsoft ADPCM.
//
// A "WAVE" file must start with its "fmt " chunk, and its "data" chunk must follow directly
// (one "fact" chunk may stand between them). "RMP3" files carry MPEG audio at offset 12.
// The ADPCM decoders read whole blocks until a read comes up short; a block whose header names
// a Microsoft ADPCM predictor outside the file's coefficient table ends the sound there.
#include <cstdlib>
#include <cstring>

#include "common/adpcm.h"
#include "player/audio/codec.h"
#include "player/audio/mixer.h"

// Wav_Parse reads the header through the channel's stream operations, fills in the format fields
// and lets the setup function for the format tag check them and install its decoder. It then finds
// the sample data and leaves the stream at its first byte, because the decode functions simply
// read on from the current position. Each decode call turns one block into interleaved frames and
// returns their number, 0 meaning the end. Setup needs channels, block_bytes and bits already set,
// and replaces some of them with the values that decoding uses. MPEG data goes to Mp3_SetupAt
// instead.
enum { WAV_TAG_PCM = 1, WAV_TAG_MSADPCM = 2, WAV_TAG_IMA = 0x11, WAV_TAG_MPEG = 0x55 };

static uint16_t Wav_U16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t Wav_U32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static int16_t Wav_S16(const uint8_t *p) { return (int16_t)Wav_U16(p); }

int Codec_ReadExact(MixChannel *ch, void *dst, uint32_t n) {
  return ch->ops.read(ch->src, dst, n) == n;
}

// Seeks are clamped to the data, so a target past the end comes back as a different position and
// counts as failure.
int Codec_SeekTo(MixChannel *ch, int32_t offset) {
  return offset >= 0 && ch->ops.seek(ch->src, offset, 0) == offset;
}

// ---- PCM -------------------------------------------------------------------------------------

static uint32_t Pcm_Decode(MixChannel *ch, uint8_t *dst) {
  uint32_t n = (uint32_t)ch->block_bytes;
  // The limit keeps the chunks that follow the sample data from being played as sound.
  if (ch->bytes_left < n) n = ch->bytes_left;
  if (n == 0) return 0;
  uint32_t got = ch->ops.read(ch->src, dst, n);
  ch->bytes_left -= got;
  // The decoder field holds a shift count here, not a pointer: with 4-byte frames the shift is 2,
  // so 8192 bytes give 2048 frames. A partial frame at the end is not counted.
  return got >> (uintptr_t)ch->decoder;
}

static int Pcm_Setup(MixChannel *ch) {
  if (ch->bits != 8 && ch->bits != 16) return 1;
  int32_t frame = ch->channels * (int32_t)ch->bits / 8;
  // This compares the file's own frame size, so it must come before block_bytes is changed to mean
  // 2048 frames.
  if (frame < 1 || frame > 4 || frame != ch->block_bytes) return 1;
  ch->block_frames = 2048;
  ch->block_bytes = frame * 2048;
  ch->decoder = (void *)(uintptr_t)(frame == 1 ? 0 : frame == 2 ? 1 : 2);
  ch->decode = Pcm_Decode;
  return 0;
}

// ---- IMA ADPCM -------------------------------------------------------------------------------

// next index [i][code & 7] = i + adjust, clamped to 0..88; built on the first IMA sound.
static uint8_t g_ima_next[ADPCM_IMA_STEP_COUNT][8];
static int g_ima_next_built;

static void Ima_BuildTable(void) {
  for (int i = 0; i < ADPCM_IMA_STEP_COUNT; i++)
    for (int k = 0; k < 8; k++) {
      int v = i + ADPCM_IMA_INDEX_ADJUST[k];
      // The clamp keeps every later step lookup in range: index 0 with adjustment -1 stays 0, and
      // 88 with +8 stays 88.
      g_ima_next[i][k] = (uint8_t)(v < 0 ? 0 : v > ADPCM_IMA_MAX_INDEX ? ADPCM_IMA_MAX_INDEX : v);
    }
  g_ima_next_built = 1;
}

static uint32_t Ima_Decode(MixChannel *ch, uint8_t *dst) {
  if (!Codec_ReadExact(ch, ch->in_buf, (uint32_t)ch->block_bytes)) return 0;
  const int nch = ch->channels;
  const uint8_t *p = ch->in_buf;
  int16_t *out = (int16_t *)dst;
  int32_t sample[2];
  int index[2];
  for (int c = 0; c < nch; c++, p += 4) {
    sample[c] = Wav_S16(p);
    // The index comes straight from the file, so one above 88 is replaced before it can reach the
    // step table.
    index[c] = p[2] > 88 ? 0 : p[2];
    out[c] = (int16_t)sample[c];
  }
  // The first frame comes from the block header and the rest come in groups of 8. With 256 bytes
  // per channel, 505 frames give 63 groups.
  uint32_t groups = (ch->block_frames - 1) / 8;
  for (uint32_t gi = 0; gi < groups; gi++) {
    for (int c = 0; c < nch; c++, p += 4) {
      // Each channel's 4 bytes hold 8 consecutive samples of that channel, so they are written nch
      // apart. In stereo, group 1 of channel 1 starts at out[19].
      int16_t *o = out + (size_t)(1 + gi * 8) * nch + c;
      int32_t s = sample[c];
      int idx = index[c];
      for (int k = 0; k < 8; k++) {
        // The low nibble of a byte is the earlier sample.
        int n = (p[k >> 1] >> ((k & 1) * 4)) & 15;
        int32_t diff = (ADPCM_IMA_STEPS[idx] * (2 * (n & 7) + 1)) >> 3;
        if (n & 8) {
          s -= diff;
          if (s < -32768) s = -32768;
        } else {
          s += diff;
          if (s > 32767) s = 32767;
        }
        idx = g_ima_next[idx][n & 7];
        o[(size_t)k * nch] = (int16_t)s;
      }
      sample[c] = s;
      index[c] = idx;
    }
  }
  return ch->block_frames;
}

static int Ima_Setup(MixChannel *ch) {
  if (ch->bits != 4) return 1;
  int32_t k = ch->block_bytes / ch->channels;
  // A block must at least hold each channel's 4-byte header.
  if (k < 4 || k % 4 != 0) return 1;
  // One frame comes from the 4-byte header and two from each further byte: 1 + 2 * (k - 4).
  ch->block_frames = (uint32_t)(2 * k - 7);
  ch->bits = 16;
  if (!g_ima_next_built) Ima_BuildTable();
  ch->decode = Ima_Decode;
  return 0;
}

// ---- Microsoft ADPCM -------------------------------------------------------------------------

struct MsAdpcmTable {  // in-memory decoder record: the coefficient pairs of the format chunk
  uint32_t count;
  int16_t coef[1][2];  // count pairs follow
};

// A code is at most 8 in magnitude, so its product with a delta stays below 2^26. The prediction
// adds at most 2^23, and the sum fits 32 bits.
enum { MS_DELTA_MAX = 0x7FFFFF };


static uint32_t MsAdpcm_Decode(MixChannel *ch, uint8_t *dst) {
  if (!Codec_ReadExact(ch, ch->in_buf, (uint32_t)ch->block_bytes)) return 0;
  const MsAdpcmTable *t = (const MsAdpcmTable *)ch->decoder;
  const int nch = ch->channels;
  const uint8_t *p = ch->in_buf;
  int16_t *out = (int16_t *)dst;
  int32_t c1[2], c2[2], delta[2], s1[2], s2[2];
  for (int c = 0; c < nch; c++) {
    uint32_t pred = p[c];
    if (pred >= t->count) return 0;
    c1[c] = t->coef[pred][0];
    c2[c] = t->coef[pred][1];
  }
  p += nch;
  for (int c = 0; c < nch; c++, p += 2) delta[c] = Wav_S16(p);
  for (int c = 0; c < nch; c++, p += 2) s1[c] = Wav_S16(p);
  for (int c = 0; c < nch; c++, p += 2) s2[c] = Wav_S16(p);
  for (int c = 0; c < nch; c++) {
    // s2 is the older of the two header samples, so it is output first.
    out[c] = (int16_t)s2[c];
    out[nch + c] = (int16_t)s1[c];
  }
  out += 2 * nch;
  int high = 1;
  for (uint32_t f = 2; f < ch->block_frames; f++) {
    for (int c = 0; c < nch; c++) {
      // Nibbles run high then low across the channels, so in stereo one byte holds a whole frame,
      // channel 0 in the high half.
      int code = high ? *p >> 4 : *p & 15;
      if (!high) p++;
      high = !high;
      int32_t e = code > 7 ? code - 16 : code;
      // Two products of 16-bit values can add up to 2^31, hence the 64-bit sum.
      int32_t pred = (int32_t)(((int64_t)s1[c] * c1[c] + (int64_t)s2[c] * c2[c]) >> 8);
      int32_t s = pred + e * delta[c];
      s = s < -32768 ? -32768 : s > 32767 ? 32767 : s;
      // Deltas beyond what 16-bit samples can use are capped so the products stay in range.
      int64_t nd = ((int64_t)ADPCM_MS_ADAPT[code] * delta[c]) >> 8;
      delta[c] = nd < 16 ? 16 : nd > MS_DELTA_MAX ? MS_DELTA_MAX : (int32_t)nd;
      s2[c] = s1[c];
      s1[c] = s;
      *out++ = (int16_t)s;
    }
  }
  return ch->block_frames;
}

static void MsAdpcm_Release(MixChannel *ch) {
  free(ch->decoder);
  ch->decoder = nullptr;
}

static int MsAdpcm_Setup(MixChannel *ch) {
  if (ch->bits != 4) return 1;
  uint8_t ext[6];
  // This relies on the stream standing just after the 16 common format bytes.
  if (!Codec_ReadExact(ch, ext, 6)) return 1;
  uint32_t extra = Wav_U16(ext), per_block = Wav_U16(ext + 2), count = Wav_U16(ext + 4);
  int32_t k = ch->block_bytes / ch->channels;
  // The header alone gives two frames, so a block must hold at least its 7 header bytes.
  if (k < 7 || per_block != (uint32_t)(k - 6) * 2) return 1;
  // The extra size covers two 16-bit fields and 4 bytes per pair, so 7 pairs need 32.
  if (count == 0 || extra != (count + 1) * 4) return 1;
  MsAdpcmTable *t = (MsAdpcmTable *)malloc(sizeof(MsAdpcmTable) + (size_t)count * 4);
  if (!t) return 1;
  t->count = count;
  for (uint32_t i = 0; i < count; i++) {
    uint8_t pair[4];
    if (!Codec_ReadExact(ch, pair, 4)) {
      free(t);
      return 1;
    }
    t->coef[i][0] = Wav_S16(pair);
    t->coef[i][1] = Wav_S16(pair + 2);
  }
  // The channel takes ownership only once the table is complete. If parsing fails later, release
  // can still free it.
  ch->decoder = t;
  ch->release = MsAdpcm_Release;
  ch->bits = 16;
  ch->block_frames = per_block;
  ch->decode = MsAdpcm_Decode;
  return 0;
}

// ---- RIFF ------------------------------------------------------------------------------------

int Wav_Parse(MixChannel *ch) {
  uint8_t riff[12];
  if (!Codec_ReadExact(ch, riff, 12) || memcmp(riff, "RIFF", 4) != 0) return 1;
  int64_t next;
  uint32_t tag;
  if (memcmp(riff + 8, "WAVE", 4) == 0) {
    uint8_t hdr[8], fmt[16];
    if (!Codec_ReadExact(ch, hdr, 8) || memcmp(hdr, "fmt ", 4) != 0) return 1;
    uint32_t fmt_size = Wav_U32(hdr + 4);
    if (fmt_size < 16 || !Codec_ReadExact(ch, fmt, 16)) return 1;
    tag = Wav_U16(fmt);
    uint32_t nch = Wav_U16(fmt + 2);
    if (nch != 1 && nch != 2) return 1;
    // The chunk body starts at offset 20, after the 12-byte RIFF header and the 8-byte chunk
    // header. The 64-bit sum cannot wrap on a huge size.
    next = 20 + (int64_t)fmt_size;
    ch->rate = Wav_U32(fmt + 4);
    ch->channels = (int32_t)nch;
    ch->block_bytes = Wav_U16(fmt + 12);
    ch->bits = Wav_U16(fmt + 14);
  } else if (memcmp(riff + 8, "RMP3", 4) == 0) {
    tag = WAV_TAG_MPEG;
    next = 12;
  } else {
    return 1;
  }
  int bad;
  switch (tag) {
    case WAV_TAG_PCM: bad = Pcm_Setup(ch); break;
    case WAV_TAG_MSADPCM: bad = MsAdpcm_Setup(ch); break;
    case WAV_TAG_IMA: bad = Ima_Setup(ch); break;
    case WAV_TAG_MPEG: bad = 0; break;
    default: bad = 1; break;
  }
  if (bad) return 1;
  uint8_t chunk[8];
  // The limit leaves room for the 8 header bytes added to next below, so data_start fits 32 bits.
  // The absolute seek makes it irrelevant how much of the format chunk the setup consumed.
  if (next > 0x7FFFFFF7 || !Codec_SeekTo(ch, (int32_t)next) || !Codec_ReadExact(ch, chunk, 8))
    return 1;
  if (memcmp(chunk, "fact", 4) == 0) {
    next += 8 + (int64_t)Wav_U32(chunk + 4);
    if (next > 0x7FFFFFF7 || !Codec_SeekTo(ch, (int32_t)next) || !Codec_ReadExact(ch, chunk, 8))
      return 1;
  }
  if (memcmp(chunk, "data", 4) != 0) return 1;
  ch->data_start = (int32_t)(next + 8);
  ch->data_len = ch->bytes_left = Wav_U32(chunk + 4);
  if (tag == WAV_TAG_MPEG) return Mp3_SetupAt(ch, ch->data_start);
  return 0;
}
