// The two ADPCM decoders of the wave converter. Both decode whole blocks only (a partial last
// block is dropped) and first check that the format's block layout fits its block alignment,
// so no block is read past its end.
//
// Microsoft ADPCM block: per channel a predictor index, then per channel the delta, sample 1
// and sample 2 (16-bit each): 7 bytes a channel; then 4-bit codes, high nibble first, channels
// in turn. IMA ADPCM block: per channel a 4-byte header (first sample, step index, unused),
// then groups of 4 bytes a channel holding 8 codes each, low nibble first.
#include <cstdlib>
#include <cstring>

#include "common/adpcm.h"
#include "converter/source/wave.h"

static int Adpcm_S16(const uint8_t *p) { return (int16_t)(uint16_t)(p[0] | p[1] << 8); }

static void Adpcm_Put(uint8_t *out, size_t index, int v) {
  out[2 * index] = (uint8_t)(v & 0xff);
  out[2 * index + 1] = (uint8_t)((v >> 8) & 0xff);
}

static int Adpcm_Clamp(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// ---- Microsoft ADPCM ----------------------------------------------------------------------

// A damaged stream can keep tripling the delta; it is held below this bound, which no sound
// coded from 16-bit samples reaches, so the arithmetic cannot overflow.
enum { MSADPCM_CHANNEL_HEADER = 7, MSADPCM_MAX_CHANNELS = 256, MSADPCM_MAX_DELTA = 1 << 24 };

// The block layout of the format fits its alignment, and the coefficients its record.
static int MsAdpcm_FormatFits(const AdpcmDecoder *dec) {
  int k = dec->channels;
  uint32_t a = dec->block_align, spb = dec->samples_per_block;
  if (k < 1 || k > MSADPCM_MAX_CHANNELS || spb < 2) return 0;
  if (dec->coef_count < 1 || dec->coef_count > MSADPCM_MAX_COEFS) return 0;
  uint64_t need = (uint64_t)MSADPCM_CHANNEL_HEADER * k + ((uint64_t)(spb - 2) * k + 1) / 2;
  return a != 0 && need <= a;
}

int MsAdpcm_DecodeBlock(AdpcmDecoder *dec) {
  int k = dec->channels;
  uint32_t a = dec->block_align;
  if (!MsAdpcm_FormatFits(dec) || !dec->block ||
      dec->block_len < (uint64_t)dec->samples_per_block * k * 2)
    return 0;
  if (dec->block_offset > dec->data_len || a > dec->data_len - dec->block_offset) return 0;
  const uint8_t *p = dec->data + dec->block_offset;
  int pred[MSADPCM_MAX_CHANNELS], delta[MSADPCM_MAX_CHANNELS];
  int s1[MSADPCM_MAX_CHANNELS], s2[MSADPCM_MAX_CHANNELS];
  for (int c = 0; c < k; c++) {
    pred[c] = p[c];
    if (pred[c] >= dec->coef_count) return 0;
    delta[c] = Adpcm_S16(p + k + 2 * c);
    s1[c] = Adpcm_S16(p + 3 * k + 2 * c);
    s2[c] = Adpcm_S16(p + 5 * k + 2 * c);
    Adpcm_Put(dec->block, c, s2[c]);
    Adpcm_Put(dec->block, k + c, s1[c]);
  }
  const uint8_t *codes = p + MSADPCM_CHANNEL_HEADER * k;
  size_t count = (size_t)dec->samples_per_block * k - 2 * (size_t)k;
  for (size_t i = 0; i < count; i++) {
    int c = (int)(i % k);
    int code = i & 1 ? codes[i >> 1] & 15 : codes[i >> 1] >> 4;
    int signed_code = code >= 8 ? code - 16 : code;
    int64_t prediction =
        ((int64_t)s1[c] * dec->coef[pred[c]][0] + (int64_t)s2[c] * dec->coef[pred[c]][1]) >> 8;
    int64_t sum = prediction + (int64_t)signed_code * delta[c];
    int value = sum < -32768 ? -32768 : sum > 32767 ? 32767 : (int)sum;
    delta[c] = (int)(((int64_t)ADPCM_MS_ADAPT[code] * delta[c]) >> 8);
    if (delta[c] < 16) delta[c] = 16;
    if (delta[c] > MSADPCM_MAX_DELTA) delta[c] = MSADPCM_MAX_DELTA;
    s2[c] = s1[c];
    s1[c] = value;
    Adpcm_Put(dec->block, 2 * (size_t)k + i, value);
  }
  return 1;
}

uint8_t *MsAdpcm_Decode(AdpcmDecoder *dec) {
  dec->total = 0;
  int k = dec->channels;
  uint32_t a = dec->block_align, spb = dec->samples_per_block;
  if (!MsAdpcm_FormatFits(dec)) return nullptr;
  uint32_t blocks = dec->data_len / a;
  uint64_t block_bytes = (uint64_t)spb * k * 2;
  if (blocks * block_bytes > WAVE_MAX_OUTPUT) return nullptr;
  uint8_t *out = (uint8_t *)calloc(blocks * block_bytes + 1, 1);
  if (!out) return nullptr;
  for (uint32_t b = 0; b < blocks; b++) {
    dec->block_offset = b * a;
    dec->block = out + b * block_bytes;
    dec->block_len = (uint32_t)block_bytes;
    if (!MsAdpcm_DecodeBlock(dec)) {
      free(out);
      dec->block = nullptr;
      dec->total = 0;
      return nullptr;
    }
    dec->total += (uint32_t)block_bytes;
  }
  dec->block = nullptr;
  return out;
}

// ---- IMA ADPCM ----------------------------------------------------------------------------

enum { IMA_CHANNEL_HEADER = 4, IMA_MAX_INDEX = ADPCM_IMA_MAX_INDEX };

// Decodes one code of a channel, updating its sample and step index.
static int Ima_Step(int code, int *sample, int *index) {
  int step = ADPCM_IMA_STEPS[*index];
  *index += ADPCM_IMA_INDEX_ADJUST[code & 7];
  if (*index < 0) *index = 0;
  if (*index > IMA_MAX_INDEX) *index = IMA_MAX_INDEX;
  int diff = (step * (2 * (code & 7) + 1)) >> 3;
  *sample = Adpcm_Clamp(code & 8 ? *sample - diff : *sample + diff);
  return *sample;
}

uint8_t *ImaAdpcm_Decode(AdpcmDecoder *dec) {
  dec->total = 0;
  int k = dec->channels;
  uint32_t a = dec->block_align;
  // A block holds at least each channel's header; the samples per channel follow from the
  // alignment, and every group read lies inside the block.
  if (k < 1 || a == 0 || a / (uint32_t)k < IMA_CHANNEL_HEADER) return nullptr;
  uint32_t per_channel = 2 * (a / (uint32_t)k) - 7;
  uint32_t groups = (per_channel - 1) / 8;
  uint32_t blocks = dec->data_len / a;
  uint64_t block_bytes = (uint64_t)k * per_channel * 2;
  if (blocks * block_bytes > WAVE_MAX_OUTPUT) return nullptr;
  uint8_t *out = (uint8_t *)calloc(blocks * block_bytes + 1, 1);
  if (!out) return nullptr;
  for (uint32_t b = 0; b < blocks; b++) {
    const uint8_t *p = dec->data + (size_t)b * a;
    uint8_t *block = out + b * block_bytes;
    for (int c = 0; c < k; c++) {
      int sample = Adpcm_S16(p + IMA_CHANNEL_HEADER * c);
      int index = p[IMA_CHANNEL_HEADER * c + 2];
      if (index > IMA_MAX_INDEX) index = 0;
      Adpcm_Put(block, c, sample);
      for (uint32_t g = 0; g < groups; g++) {
        const uint8_t *codes = p + IMA_CHANNEL_HEADER * k + ((size_t)g * k + c) * 4;
        for (int j = 0; j < 8; j++) {
          int code = j & 1 ? codes[j >> 1] >> 4 : codes[j >> 1] & 15;
          Adpcm_Put(block, (1 + 8 * (size_t)g + j) * k + c, Ima_Step(code, &sample, &index));
        }
      }
    }
    dec->total += (uint32_t)block_bytes;
  }
  return out;
}
