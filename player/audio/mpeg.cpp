// MPEG audio through the decoder overlay Morvasku.ovl: the overlay binding, MPEG setup and the
// frame decoder shared by "RMP3"/MPEG-in-WAVE, bare MPEG files and the "ExSE" container.
//
// The overlay's decoder instance is read at four fixed offsets as 32-bit integers. Every frame
// is checked before its bytes are read: its length (header included) must lie in 5..1744 so it
// fits the channel's input block, and its rate, channel count and samples per frame must match
// what the channel was set up with, so a decoded frame always fits the channel's buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "player/audio/codec.h"
#include "player/audio/mixer.h"

typedef int (*Mp3GetDecVerFn)(void);
typedef void *(*Mp3CreateFn)(const uint8_t *header);
typedef void (*Mp3DestroyFn)(void *inst);
typedef int (*Mp3PredecodeFn)(void *inst, const uint8_t *header);
typedef int (*Mp3DecodeFn)(void *inst, int16_t *out, const uint8_t *frame, int32_t len);
typedef void (*Mp3AdjustGainFn)(void *inst, int32_t index);

struct Mp3Overlay {  // process lifetime: sound start-up to shutdown
  void *lib;
  Mp3GetDecVerFn getdecver;
  Mp3CreateFn create;
  Mp3DestroyFn destroy;
  Mp3PredecodeFn predecode;
  Mp3DecodeFn decode;
  Mp3AdjustGainFn adjustgain;  // optional
};
static Mp3Overlay g_ovl;
static const char MP3_OVERLAY_NAME[] = "Morvasku.ovl";

void Mp3_LoadOverlay(void) {
  if (g_ovl.lib) return;
  void *lib = Plat_LoadLibrary(MP3_OVERLAY_NAME);
  if (!lib) {
    char places[2 * PLAT_HOST_PATH_MAX];
    if (!Plat_LibraryPlaces(MP3_OVERLAY_NAME, places, sizeof places))
      snprintf(places, sizeof places, "?");
    fprintf(stderr, "player: the MP3 decoder %s is missing (looked for: %s); MP3 sound stays "
                    "silent\n", MP3_OVERLAY_NAME, places);
    return;
  }
  Mp3Overlay o = {};
  o.lib = lib;
  o.getdecver = (Mp3GetDecVerFn)Plat_GetProc(lib, "__mp3_getdecver");
  o.create = (Mp3CreateFn)Plat_GetProc(lib, "__mp3_create");
  o.destroy = (Mp3DestroyFn)Plat_GetProc(lib, "__mp3_destroy");
  o.predecode = (Mp3PredecodeFn)Plat_GetProc(lib, "__mp3_predecode");
  o.decode = (Mp3DecodeFn)Plat_GetProc(lib, "__mp3_decode");
  o.adjustgain = (Mp3AdjustGainFn)Plat_GetProc(lib, "__mp3_adjustgain");
  if (!o.getdecver || !o.create || !o.destroy || !o.predecode || !o.decode) {
    Plat_FreeLibrary(lib);
    return;
  }
  g_ovl = o;
}

void Mp3_FreeOverlay(void) {
  if (g_ovl.lib) Plat_FreeLibrary(g_ovl.lib);
  memset(&g_ovl, 0, sizeof g_ovl);
}

int Mp3_OverlayLoaded(void) { return g_ovl.lib != nullptr; }

static int32_t Mp3_Field(const void *inst, int offset) {
  int32_t v;
  memcpy(&v, (const uint8_t *)inst + offset, 4);
  return v;
}

// Reads the next frame into in_buf and decodes it into dst; returns its samples per channel,
// or 0 at the end of the data or at a frame that cannot be used.
static uint32_t Mp3_DecodeFrame(MixChannel *ch, void *inst, uint8_t *dst) {
  if (ch->bytes_left < 4) return 0;
  uint32_t got = ch->ops.read(ch->src, ch->in_buf, 4);
  ch->bytes_left -= got;
  if (got != 4) return 0;
  int r = g_ovl.predecode(inst, ch->in_buf);
  if (r != 0 && r != 1) return 0;
  int32_t len = Mp3_Field(inst, MP3_INST_FRAME_BYTES);
  int32_t samples = Mp3_Field(inst, MP3_INST_SAMPLES);
  if (len <= 4 || len > MP3_MAX_FRAME_BYTES) return 0;
  if ((uint32_t)Mp3_Field(inst, MP3_INST_RATE) != ch->rate ||
      Mp3_Field(inst, MP3_INST_CHANNELS) != ch->channels)
    return 0;
  if (samples <= 0 || (uint32_t)samples > ch->block_frames) return 0;
  uint32_t rest = (uint32_t)len - 4;
  if (ch->bytes_left < rest) return 0;
  got = ch->ops.read(ch->src, ch->in_buf + 4, rest);
  ch->bytes_left -= got;
  if (got != rest) return 0;
  g_ovl.decode(inst, (int16_t *)dst, ch->in_buf, len);
  return (uint32_t)samples;
}

static uint32_t Mp3_Decode(MixChannel *ch, uint8_t *dst) { return Mp3_DecodeFrame(ch, ch->decoder, dst); }

// An instance outliving its overlay (freed while channels still held sounds) cannot be
// destroyed any more; it is dropped instead.
static void Mp3_DestroyInstance(void *inst) {
  if (inst && g_ovl.destroy) g_ovl.destroy(inst);
}

static void Mp3_Release(MixChannel *ch) {
  Mp3_DestroyInstance(ch->decoder);
  ch->decoder = nullptr;
}

static void Mp3_SetGain(MixChannel *ch, int32_t index) {
  if (ch->decoder && g_ovl.adjustgain) g_ovl.adjustgain(ch->decoder, index);
}

// Creates an instance from the 4-byte frame header at offset and leaves the stream there.
// Fills rate, channels and block_frames from it; null when unusable.
static void *Mp3_CreateAt(MixChannel *ch, int32_t offset, uint8_t header[4]) {
  if (!g_ovl.lib) return nullptr;
  if (!Codec_SeekTo(ch, offset) || !Codec_ReadExact(ch, header, 4) || !Codec_SeekTo(ch, offset))
    return nullptr;
  void *inst = g_ovl.create(header);
  if (!inst) return nullptr;
  int32_t nch = Mp3_Field(inst, MP3_INST_CHANNELS);
  int32_t samples = Mp3_Field(inst, MP3_INST_SAMPLES);
  int32_t rate = Mp3_Field(inst, MP3_INST_RATE);
  if ((nch != 1 && nch != 2) || samples <= 0 || samples > 1152 || rate <= 0) {
    g_ovl.destroy(inst);
    return nullptr;
  }
  ch->rate = (uint32_t)rate;
  ch->channels = nch;
  ch->block_frames = (uint32_t)samples;
  ch->block_bytes = MP3_MAX_FRAME_BYTES;
  ch->bits = 16;
  return inst;
}

int Mp3_SetupAt(MixChannel *ch, int32_t offset) {
  uint8_t header[4];
  void *inst = Mp3_CreateAt(ch, offset, header);
  if (!inst) return 1;
  ch->decoder = inst;
  ch->decode = Mp3_Decode;
  ch->release = Mp3_Release;
  // Layer II streams keep the mixer's own gain.
  ch->set_gain = g_ovl.adjustgain && (header[1] & 6) != 4 ? Mp3_SetGain : nullptr;
  return 0;
}

int Mp3_ParseRaw(MixChannel *ch) {
  if (!g_ovl.lib) return 1;
  uint8_t head[10];
  if (!Codec_ReadExact(ch, head, 10)) return 1;
  int32_t o = 0;
  if (memcmp(head, "ID3", 3) == 0)
    o = 10 + ((head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 | (head[9] & 0x7F));
  if (Mp3_SetupAt(ch, o) != 0) return 1;
  ch->data_start = o;
  ch->data_len = ch->bytes_left = 0xFFFFFFFFu;
  return 0;
}

// ---- "ExSE" ----------------------------------------------------------------------------------

struct ExSeRecord {  // in-memory decoder record (the instance is a host pointer)
  void *instance;
  uint32_t position;  // frames delivered so far
  uint32_t limit;     // frame count from the header
  int32_t skip;       // frames to decode and discard before the next delivered one
};

enum { EXSE_HEADER_BYTES = 8, EXSE_PRIME_FRAMES = 2 };

// After a loop back to the first frame, two frames are decoded only to prime the decoder.
static uint32_t ExSe_Decode(MixChannel *ch, uint8_t *dst) {
  ExSeRecord *x = (ExSeRecord *)ch->decoder;
  if (x->position >= x->limit) {
    x->skip = EXSE_PRIME_FRAMES;
    x->position = 0;
    return 0;
  }
  int32_t k = x->skip;
  x->skip = 0;
  uint32_t r = Mp3_DecodeFrame(ch, x->instance, dst);
  while (r && k-- > 0) r = Mp3_DecodeFrame(ch, x->instance, dst);
  if (!r) {
    x->position = 0;
    return 0;
  }
  if (r > x->limit - x->position) r = x->limit - x->position;
  x->position += r;
  return r;
}

static void ExSe_Release(MixChannel *ch) {
  ExSeRecord *x = (ExSeRecord *)ch->decoder;
  if (x) {
    Mp3_DestroyInstance(x->instance);
    free(x);
  }
  ch->decoder = nullptr;
}

int ExSe_Parse(MixChannel *ch) {
  if (!g_ovl.lib) return 1;
  uint8_t head[EXSE_HEADER_BYTES];
  if (!Codec_ReadExact(ch, head, EXSE_HEADER_BYTES) || memcmp(head, "ExSE", 4) != 0) return 1;
  uint32_t n = (uint32_t)head[4] | (uint32_t)head[5] << 8 | (uint32_t)head[6] << 16 |
               (uint32_t)head[7] << 24;
  if (n == 0) return 1;
  ExSeRecord *x = (ExSeRecord *)calloc(1, sizeof(ExSeRecord));
  if (!x) return 1;
  x->limit = n;
  uint8_t header[4];
  x->instance = Mp3_CreateAt(ch, EXSE_HEADER_BYTES, header);
  if (!x->instance) {
    free(x);
    return 1;
  }
  ch->decoder = x;
  ch->decode = ExSe_Decode;
  ch->release = ExSe_Release;
  ch->set_gain = nullptr;
  ch->data_start = EXSE_HEADER_BYTES;
  ch->data_len = ch->bytes_left = 0xFFFFFFFFu;
  return 0;
}
