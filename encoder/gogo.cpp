// The MP3 encoder library (GOGO.DLL): the MPGE_ calls of encoder/mpge.h over LAME. One
// encoding at a time, held in one process-wide work record:
//   initializeWork  clears the work (and drops an encoding left unfinished);
//   setConfigure    records one setting; nothing is checked against the others yet;
//   detectConfigure checks the settings and sets LAME up; only then may frames be processed;
//   processFrame    pulls one frame of PCM through the input callback and hands whatever MPEG
//                   audio LAME made to the output callback; at the end of the input it flushes
//                   LAME and answers MPGE_END_OF_STREAM;
//   closeCoder      releases LAME; endCoder clears the work.
// The output is bare MPEG audio frames: no ID3 tag and no info frame, so a stream can be
// stored and played exactly as the output callback received it.
#include <lame/lame.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encoder/mpge.h"

#define MPGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum { VERSION_CODE = 0x0100 };  // 1.00

struct Work {
  int initialized;  // initializeWork was called
  int configured;   // detectConfigure succeeded: LAME is set up
  int ended;        // the end of the input was reached and flushed
  int have_source, have_output;
  MpgeSource source;
  MpgeOutputFn output;
  uint32_t mode, kbps, out_rate;
  uint32_t copyright, original, crc, emphasis, quality;
  lame_global_flags *lame;
  uint8_t *in_buf;  // one frame of PCM as the input callback fills it
  uint32_t in_len;
  int16_t *samples;  // the same samples, aligned for LAME
  uint32_t frame_samples;
  uint8_t *out_buf;  // LAME's output for one frame or the flush
  int out_cap;
  uint32_t frames;
};

Work g_work;  // process lifetime; cleared by initializeWork and endCoder

void release_coder(void) {
  if (g_work.lame) lame_close(g_work.lame);
  g_work.lame = nullptr;
  free(g_work.in_buf);
  free(g_work.samples);
  free(g_work.out_buf);
  g_work.in_buf = nullptr;
  g_work.samples = nullptr;
  g_work.out_buf = nullptr;
  g_work.configured = 0;
}

void clear_work(void) {
  release_coder();
  memset(&g_work, 0, sizeof g_work);
}

// Bit rates of layer III by MPEG version: MPEG-1 for 32000 Hz and above, else MPEG-2/2.5.
int bitrate_allowed(uint32_t out_rate, uint32_t kbps) {
  static const uint32_t mpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const uint32_t mpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  const uint32_t *t = out_rate >= 32000 ? mpeg1 : mpeg2;
  for (int i = 0; i < 14; i++)
    if (t[i] == kbps) return 1;
  return 0;
}

int rate_allowed(uint32_t rate) {
  static const uint32_t rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  for (uint32_t r : rates)
    if (r == rate) return 1;
  return 0;
}

int emit(int bytes) {
  if (bytes < 0) return 0;
  if (bytes > 0) g_work.output(g_work.out_buf, (uint32_t)bytes);
  return 1;
}

}  // namespace

MPGE_EXPORT MpgeResult MPGE_initializeWork(void) {
  clear_work();
  g_work.initialized = 1;
  g_work.mode = MPGE_MODE_MONO;
  g_work.kbps = 64;
  g_work.out_rate = 22050;
  return MPGE_OK;
}

MPGE_EXPORT MpgeResult MPGE_setConfigure(uint32_t id, uint32_t value, const void *extra) {
  if (!g_work.initialized || g_work.configured) return MPGE_ERR_STATE;
  switch (id) {
    case MPGE_SET_INPUT:
      if (value != MPGE_IO_CALLBACK || !extra) return MPGE_ERR_SETTING;
      memcpy(&g_work.source, extra, sizeof g_work.source);
      if (!g_work.source.input) return MPGE_ERR_SETTING;
      g_work.have_source = 1;
      return MPGE_OK;
    case MPGE_SET_OUTPUT:
      if (value != MPGE_IO_CALLBACK || !extra) return MPGE_ERR_SETTING;
      g_work.output = (MpgeOutputFn)extra;
      g_work.have_output = 1;
      return MPGE_OK;
    case MPGE_SET_MODE:
      if (value != MPGE_MODE_MONO && value != MPGE_MODE_STEREO) return MPGE_ERR_SETTING;
      g_work.mode = value;
      return MPGE_OK;
    case MPGE_SET_BITRATE:
      g_work.kbps = value;
      return MPGE_OK;
    case MPGE_SET_OUT_RATE:
      if (!rate_allowed(value)) return MPGE_ERR_SETTING;
      g_work.out_rate = value;
      return MPGE_OK;
    case MPGE_SET_COPYRIGHT:
    case MPGE_SET_ORIGINAL:
    case MPGE_SET_CRC:
      if (value > 1) return MPGE_ERR_SETTING;
      if (id == MPGE_SET_COPYRIGHT)
        g_work.copyright = value;
      else if (id == MPGE_SET_ORIGINAL)
        g_work.original = value;
      else
        g_work.crc = value;
      return MPGE_OK;
    case MPGE_SET_EMPHASIS:
      if (value != 0 && value != 1 && value != 3) return MPGE_ERR_SETTING;
      g_work.emphasis = value;
      return MPGE_OK;
    case MPGE_SET_INFO_TAG:
    case MPGE_SET_ID3:
      // Callback output cannot be rewound to fill in a tag, so the output is always bare.
      return value == 0 ? MPGE_OK : MPGE_ERR_SETTING;
    case MPGE_SET_QUALITY:
      if (value > 9) return MPGE_ERR_SETTING;
      g_work.quality = value;
      return MPGE_OK;
    default:
      return MPGE_ERR_SETTING;
  }
}

MPGE_EXPORT MpgeResult MPGE_getConfigure(uint32_t id, uint32_t *out) {
  if (!out) return MPGE_ERR_SETTING;
  switch (id) {
    case MPGE_SET_INPUT:
    case MPGE_SET_OUTPUT:
      *out = MPGE_IO_CALLBACK;
      return MPGE_OK;
    case MPGE_SET_MODE:
      *out = g_work.mode;
      return MPGE_OK;
    case MPGE_SET_BITRATE:
      *out = g_work.kbps;
      return MPGE_OK;
    case MPGE_SET_OUT_RATE:
      *out = g_work.out_rate;
      return MPGE_OK;
    case MPGE_SET_COPYRIGHT:
      *out = g_work.copyright;
      return MPGE_OK;
    case MPGE_SET_ORIGINAL:
      *out = g_work.original;
      return MPGE_OK;
    case MPGE_SET_CRC:
      *out = g_work.crc;
      return MPGE_OK;
    case MPGE_SET_EMPHASIS:
      *out = g_work.emphasis;
      return MPGE_OK;
    case MPGE_SET_INFO_TAG:
    case MPGE_SET_ID3:
      *out = 0;
      return MPGE_OK;
    case MPGE_SET_QUALITY:
      *out = g_work.quality;
      return MPGE_OK;
    default:
      return MPGE_ERR_SETTING;
  }
}

MPGE_EXPORT MpgeResult MPGE_detectConfigure(void) {
  if (!g_work.initialized || g_work.configured) return MPGE_ERR_STATE;
  const MpgeSource &s = g_work.source;
  if (!g_work.have_source || !g_work.have_output || s.bits != 16 ||
      (s.channels != 1 && s.channels != 2) || !rate_allowed(s.rate))
    return MPGE_ERR_CONFIG;
  // A mono source cannot be spread into a stereo stream here; a stereo one is mixed down.
  if (s.channels == 1 && g_work.mode != MPGE_MODE_MONO) return MPGE_ERR_CONFIG;
  if (!bitrate_allowed(g_work.out_rate, g_work.kbps)) return MPGE_ERR_CONFIG;

  lame_global_flags *gf = lame_init();
  if (!gf) return MPGE_ERR_MEMORY;
  g_work.lame = gf;
  lame_set_num_channels(gf, (int)s.channels);
  lame_set_in_samplerate(gf, (int)s.rate);
  lame_set_out_samplerate(gf, (int)g_work.out_rate);
  lame_set_mode(gf, g_work.mode == MPGE_MODE_MONO ? MONO : JOINT_STEREO);
  lame_set_VBR(gf, vbr_off);
  lame_set_brate(gf, (int)g_work.kbps);
  lame_set_copyright(gf, (int)g_work.copyright);
  lame_set_original(gf, (int)g_work.original);
  lame_set_error_protection(gf, (int)g_work.crc);
  lame_set_emphasis(gf, (int)g_work.emphasis);
  if (g_work.quality) lame_set_quality(gf, (int)g_work.quality);
  lame_set_bWriteVbrTag(gf, 0);
  lame_set_write_id3tag_automatic(gf, 0);
  if (lame_init_params(gf) < 0) {
    release_coder();
    return MPGE_ERR_CONFIG;
  }
  int fs = lame_get_framesize(gf);
  if (fs <= 0) {
    release_coder();
    return MPGE_ERR_CONFIG;
  }
  g_work.frame_samples = (uint32_t)fs;
  g_work.in_len = g_work.frame_samples * s.channels * 2;
  g_work.in_buf = (uint8_t *)malloc(g_work.in_len);
  g_work.samples = (int16_t *)malloc(g_work.in_len);
  // LAME's worst case for n samples is 1.25 n + 7200 bytes; the flush fits the same bound.
  g_work.out_cap = (int)(g_work.frame_samples * 5 / 4 + 7200);
  g_work.out_buf = (uint8_t *)malloc((size_t)g_work.out_cap);
  if (!g_work.in_buf || !g_work.samples || !g_work.out_buf) {
    release_coder();
    return MPGE_ERR_MEMORY;
  }
  g_work.configured = 1;
  return MPGE_OK;
}

MPGE_EXPORT MpgeResult MPGE_processFrame(void) {
  if (!g_work.configured) return MPGE_ERR_STATE;
  if (g_work.ended) return MPGE_END_OF_STREAM;
  if (g_work.source.input(g_work.in_buf, g_work.in_len) != 0) {
    g_work.ended = 1;
    int n = lame_encode_flush(g_work.lame, g_work.out_buf, g_work.out_cap);
    return emit(n) ? MPGE_END_OF_STREAM : MPGE_ERR_ENCODE;
  }
  // The samples are little-endian 16-bit, as the host holds them.
  memcpy(g_work.samples, g_work.in_buf, g_work.in_len);
  int n;
  if (g_work.source.channels == 1)
    n = lame_encode_buffer(g_work.lame, g_work.samples, nullptr, (int)g_work.frame_samples,
                           g_work.out_buf, g_work.out_cap);
  else
    n = lame_encode_buffer_interleaved(g_work.lame, g_work.samples, (int)g_work.frame_samples,
                                       g_work.out_buf, g_work.out_cap);
  if (!emit(n)) {
    g_work.ended = 1;
    return MPGE_ERR_ENCODE;
  }
  g_work.frames++;
  return MPGE_OK;
}

MPGE_EXPORT MpgeResult MPGE_closeCoder(void) {
  release_coder();
  return MPGE_OK;
}

MPGE_EXPORT MpgeResult MPGE_endCoder(void) {
  clear_work();
  return MPGE_OK;
}

MPGE_EXPORT MpgeResult MPGE_getUnitStates(uint32_t *frames) {
  if (!frames) return MPGE_ERR_SETTING;
  *frames = g_work.frames;
  return MPGE_OK;
}

MPGE_EXPORT MpgeResult MPGE_processTrack(void) {
  MpgeResult r;
  while ((r = MPGE_processFrame()) == MPGE_OK) {
  }
  MPGE_closeCoder();
  return r == MPGE_END_OF_STREAM ? (MpgeResult)MPGE_OK : r;
}

MPGE_EXPORT MpgeResult MPGE_getVersion(uint32_t *code, char *text) {
  if (code) *code = VERSION_CODE;
  if (text) snprintf(text, MPGE_VERSION_TEXT_SIZE, "1.00 (LAME %s)", get_lame_version());
  return MPGE_OK;
}
