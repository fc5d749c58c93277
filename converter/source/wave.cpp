// Sound records and the wave converter. A ".WPN" payload names where its format record and
// its sample data lie; Wpn_ToWave rebuilds an ordinary RIFF wave from them (repeating very
// short sample data 10000 times) and Wave_Convert walks that wave's chunks, decodes ADPCM,
// mixes down to mono and resamples to 22050 Hz with an integer accumulator. Every offset and
// length taken from a record or a chunk is checked against the bytes at hand.
#include <cstdlib>
#include <cstring>

#include "converter/app/conv.h"
#include "converter/app/strings.h"
#include "converter/source/wave.h"

static uint32_t Wave_U32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint16_t Wave_U16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
static void Wave_Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static int Wave_Inside(uint32_t size, uint32_t offset, uint64_t len) {
  return offset <= size && len <= size - offset;
}

static void Wave_FreeInput(WaveJob *job) {
  free(job->input);
  job->input = nullptr;
  job->input_len = 0;
}

int Wpn_ToWave(WaveJob *job) {
  const uint8_t *in = job->input;
  uint32_t len = job->input_len;
  if (!in || len < WPN_HEADER_SIZE) {
    Conv_ErrorBox(STR_WAVE_NO_FMT);
    Wave_FreeInput(job);
    return 0;
  }
  uint32_t fmt_off = Wave_U32(in + 16);
  uint32_t data_off = Wave_U32(in + 28);
  uint32_t data_len = Wave_U32(in + 32);
  // The format record: its first 16 bytes, and for ADPCM the extra length and extra bytes.
  int extra = 0;
  int ok = Wave_Inside(len, fmt_off, 16);
  if (ok && Wave_U16(in + fmt_off) != WAVE_FORMAT_PCM) {
    ok = Wave_Inside(len, fmt_off, 18);
    if (ok) extra = (int16_t)Wave_U16(in + fmt_off + 16);
    ok = ok && extra >= 0 && Wave_Inside(len, fmt_off, 18 + (uint64_t)extra);
  }
  if (!ok) {
    Conv_ErrorBox(STR_WAVE_NO_FMT);
    Wave_FreeInput(job);
    return 0;
  }
  if (!Wave_Inside(len, data_off, data_len)) {
    Conv_ErrorBox(STR_WAVE_NO_DATA);
    Wave_FreeInput(job);
    return 0;
  }
  uint32_t repeat = data_len < WAVE_REPEAT_BELOW ? WAVE_REPEAT_COUNT : 1;
  uint64_t rebuilt_len = (uint64_t)data_len * repeat;
  uint64_t total = rebuilt_len + (uint64_t)extra + 46;
  uint8_t *wave = total <= UINT32_MAX ? (uint8_t *)calloc((size_t)total, 1) : nullptr;
  if (!wave) {  // the pass reports it
    Wave_FreeInput(job);
    return 0;
  }
  memcpy(wave, "RIFF", 4);
  Wave_Put32(wave + 4, (uint32_t)(total - 8));
  memcpy(wave + 8, "WAVE", 4);
  memcpy(wave + 12, in + 12, 4);  // format-chunk tag
  memcpy(wave + 16, in + 20, 4);  // format-chunk length
  memcpy(wave + 20, in + fmt_off, 16);
  if (extra > 0 || Wave_U16(in + fmt_off) != WAVE_FORMAT_PCM) {
    wave[36] = (uint8_t)extra;
    wave[37] = (uint8_t)(extra >> 8);
    memcpy(wave + 38, in + fmt_off + 18, (size_t)extra);
  }
  uint8_t *data_chunk = wave + 38 + extra;
  memcpy(data_chunk, in + 24, 4);  // data-chunk tag
  Wave_Put32(data_chunk + 4, (uint32_t)rebuilt_len);
  for (uint32_t r = 0; r < repeat; r++)
    memcpy(data_chunk + 8 + (size_t)r * data_len, in + data_off, data_len);
  free(job->input);
  job->input = wave;
  job->input_len = (uint32_t)total;
  job->target_rate = WAVE_TARGET_RATE;
  job->volume = 1000;
  int result = Wave_Convert(job);
  Wave_FreeInput(job);
  return result;
}

// One chunk of the wave: its tag, body offset and length (the length as stored, which may
// run past the end of the wave).
struct WaveChunk {
  const uint8_t *tag;
  uint32_t body;
  uint32_t len;
  uint64_t next;
};

static int Wave_ChunkAt(const uint8_t *w, uint32_t size, uint64_t pos, WaveChunk *c) {
  if (pos > size || size - pos < 8) return 0;
  c->tag = w + pos;
  c->len = Wave_U32(w + pos + 4);
  c->body = (uint32_t)pos + 8;
  c->next = (uint64_t)c->body + c->len;
  return 1;
}

// The first chunk tagged tag at or after pos.
static int Wave_FindChunk(const uint8_t *w, uint32_t size, uint64_t pos, const char *tag,
                          WaveChunk *c) {
  while (Wave_ChunkAt(w, size, pos, c)) {
    if (memcmp(c->tag, tag, 4) == 0) return 1;
    pos = c->next;
  }
  return 0;
}

// Fills the decoder record from a format chunk body (head_len bytes of it are read as the
// record's first fields).
static void Wave_FillDecoder(AdpcmDecoder *dec, const uint8_t *f, int head_len) {
  memset(dec, 0, sizeof *dec);
  dec->format_tag = Wave_U16(f);
  dec->channels = Wave_U16(f + 2);
  dec->rate = Wave_U32(f + 4);
  dec->byte_rate = Wave_U32(f + 8);
  dec->block_align = Wave_U16(f + 12);
  dec->bits = Wave_U16(f + 14);
  dec->extra_len = (int16_t)Wave_U16(f + 16);
  if (head_len >= 20) dec->samples_per_block = Wave_U16(f + 18);
}

// Decodes the ADPCM data chunk that follows the format chunk (after at most one "fact"
// chunk). Returns the decoded block and its length, or null.
static uint8_t *Wave_DecodeAdpcm(const uint8_t *w, uint32_t size, const WaveChunk *fmt, int tag,
                                 uint32_t *out_len) {
  const uint8_t *f = w + fmt->body;
  AdpcmDecoder dec;
  if (tag == WAVE_FORMAT_MSADPCM) {
    if (!Wave_Inside(size, fmt->body, 22)) return nullptr;
    Wave_FillDecoder(&dec, f, 20);
    int count = Wave_U16(f + 20);
    if (count > MSADPCM_MAX_COEFS || !Wave_Inside(size, fmt->body, 22 + 4 * (uint64_t)count))
      return nullptr;
    dec.coef_count = count;
    for (int i = 0; i < count; i++) {
      dec.coef[i][0] = (int16_t)Wave_U16(f + 22 + 4 * i);
      dec.coef[i][1] = (int16_t)Wave_U16(f + 24 + 4 * i);
    }
  } else {
    if (!Wave_Inside(size, fmt->body, 18)) return nullptr;
    Wave_FillDecoder(&dec, f, 18);
  }
  WaveChunk c;
  if (!Wave_ChunkAt(w, size, fmt->next, &c)) return nullptr;
  if (memcmp(c.tag, "fact", 4) == 0 && !Wave_ChunkAt(w, size, c.next, &c)) return nullptr;
  if (memcmp(c.tag, "data", 4) != 0) return nullptr;
  dec.data = w + c.body;
  dec.data_len = c.len <= size - c.body ? c.len : size - c.body;
  uint8_t *pcm = tag == WAVE_FORMAT_MSADPCM ? MsAdpcm_Decode(&dec) : ImaAdpcm_Decode(&dec);
  *out_len = dec.total;
  return pcm;
}

// Resampler state: integer accumulator and phase against the source rate.
struct WaveResampler {
  int64_t acc;
  int64_t phase;
  int64_t rate;
  double gain;
  uint8_t *out;
  uint32_t out_len;
  uint32_t pos;
};

static void Wave_Emit(WaveResampler *r, int64_t x) {
  double y = (double)x * r->gain;
  int64_t v = (int64_t)y;  // truncates toward zero
  if (v < -32768) v = -32768;
  if (v > 32767) v = 32767;
  if (r->out_len - r->pos < 2) return;
  r->out[r->pos] = (uint8_t)(v & 0xff);
  r->out[r->pos + 1] = (uint8_t)((v >> 8) & 0xff);
  r->pos += 2;
}

static void Wave_Feed(WaveResampler *r, int64_t v) {
  int64_t s = r->rate, rest = WAVE_TARGET_RATE;
  if (r->phase + rest >= s) {
    Wave_Emit(r, (v * (s - r->phase) + r->acc) / s);
    rest -= s - r->phase;
    r->phase = 0;
    r->acc = 0;
    while (rest >= s) {
      Wave_Emit(r, v);
      rest -= s;
    }
  }
  r->acc += v * rest;
  r->phase += rest;
}

static int Wave_Fail(const char *message) {
  Conv_ErrorBox(message);
  return 0;
}

int Wave_Convert(WaveJob *job) {
  const uint8_t *w = job->input;
  uint32_t size = job->input_len;
  double gain = job->volume * 0.001;
  if (!w || size < 12 || memcmp(w, "RIFF", 4) != 0 || memcmp(w + 8, "WAVE", 4) != 0) return 0;
  WaveChunk fmt;
  if (!Wave_FindChunk(w, size, 12, "fmt ", &fmt) || !Wave_Inside(size, fmt.body, 16))
    return Wave_Fail(STR_WAVE_NO_FMT);
  const uint8_t *f = w + fmt.body;
  int tag = Wave_U16(f);
  int channels = Wave_U16(f + 2);
  uint32_t rate = Wave_U32(f + 4);
  int bits = Wave_U16(f + 14);
  // No channels or a rate of 0 cannot be resampled.
  if (channels == 0 || rate == 0) return Wave_Fail(STR_WAVE_NO_FMT);

  const uint8_t *samples = nullptr;
  uint8_t *decoded = nullptr;
  uint32_t count = 0;
  if (tag == WAVE_FORMAT_PCM) {
    WaveChunk data;
    if (!Wave_FindChunk(w, size, fmt.next, "data", &data)) return Wave_Fail(STR_WAVE_NO_DATA);
    samples = w + data.body;
    count = data.len <= size - data.body ? data.len : size - data.body;
  } else if (tag == WAVE_FORMAT_MSADPCM || tag == WAVE_FORMAT_IMAADPCM) {
    decoded = Wave_DecodeAdpcm(w, size, &fmt, tag, &count);
    if (!decoded) return Wave_Fail(STR_WAVE_NO_FMT);
    samples = decoded;
    bits = 16;
  } else {
    return Wave_Fail(STR_WAVE_NO_FMT);
  }

  int sample_bytes = bits == 8 ? 1 : 2;
  uint32_t frames = count / sample_bytes / channels;
  double scaled = (2.0 * frames / rate) * WAVE_TARGET_RATE;
  if (scaled > WAVE_MAX_OUTPUT) {
    free(decoded);
    return Wave_Fail(STR_WAVE_NO_MEMORY);
  }
  uint32_t out_len = ((uint32_t)scaled + 16 + 3) & ~3u;
  uint8_t *out = (uint8_t *)calloc(out_len, 1);
  if (!out) {
    free(decoded);
    return Wave_Fail(STR_WAVE_NO_MEMORY);
  }

  WaveResampler r = {};
  r.rate = rate;
  r.gain = gain;
  r.out = out;
  r.out_len = out_len;
  // Stereo frames are mixed; any other channel count reads one sample per frame.
  int step = channels == 2 ? 2 : 1;
  const uint8_t *p = samples;
  for (uint32_t i = 0; i < frames; i++, p += step * sample_bytes) {
    int64_t v;
    if (sample_bytes == 1)
      v = channels == 2 ? (int64_t)(p[0] - 128 + p[1] - 128) * 128 : (int64_t)(p[0] - 128) * 256;
    else if (channels == 2)
      v = ((int64_t)(int16_t)Wave_U16(p) + (int16_t)Wave_U16(p + 2)) / 2;
    else
      v = (int16_t)Wave_U16(p);
    Wave_Feed(&r, v);
  }
  if (r.phase != 0) Wave_Emit(&r, r.acc / r.phase);
  free(decoded);
  job->out_pcm = out;
  job->out_len = out_len;
  return 1;
}
