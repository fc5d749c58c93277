// Sound records of the desktop edition (".WPN") and the wave converter: a record is rebuilt
// into an in-memory wave, whose linear PCM, Microsoft ADPCM or IMA ADPCM samples are decoded,
// mixed down to mono and resampled to 16-bit PCM at 22050 Hz.
#pragma once
#include <cstdint>

enum {
  WPN_HEADER_SIZE = 36,
  WAVE_TARGET_RATE = 22050,
  WAVE_FORMAT_PCM = 1,
  WAVE_FORMAT_MSADPCM = 2,
  WAVE_FORMAT_IMAADPCM = 0x11,
  WAVE_REPEAT_BELOW = 1024,   // sample data shorter than this is repeated ...
  WAVE_REPEAT_COUNT = 10000,  // ... this many times
  MSADPCM_MAX_COEFS = 7,
  // Refused as damage: no sound of the desktop edition needs an output block this large.
  WAVE_MAX_OUTPUT = 512 << 20,
};

// One conversion (in memory only, so it holds plain pointers). The caller sets input and
// input_len to the ".WPN" payload (a malloc block) for Wpn_ToWave, or to a whole wave for
// Wave_Convert.
struct WaveJob {
  int target_rate;    // always 22050
  int volume;         // gain in thousandths; always 1000
  uint32_t out_len;   // bytes of out_pcm
  uint32_t input_len;
  uint8_t *out_pcm;   // 16-bit little-endian mono samples, owned by the caller after success
  uint8_t *input;
};

// Decoder record of the two ADPCM decoders (in memory only).
struct AdpcmDecoder {
  const uint8_t *data;      // coded data
  uint32_t data_len;
  uint32_t block_offset;    // start of the block being decoded
  uint8_t *block;           // output of one block ...
  uint32_t block_len;       // ... and its length in bytes
  uint32_t total;           // bytes decoded so far
  uint16_t format_tag;
  uint16_t channels;
  uint32_t rate;
  uint32_t byte_rate;
  uint16_t block_align;
  uint16_t bits;
  int16_t extra_len;
  uint16_t samples_per_block;  // Microsoft ADPCM only
  int coef_count;              // Microsoft ADPCM only
  int16_t coef[MSADPCM_MAX_COEFS][2];
};

// Rebuilds the wave from the ".WPN" payload in job->input (input_len bytes) and converts it.
// The payload and the rebuilt wave are always freed (input is null afterwards); on success the
// caller owns job->out_pcm (job->out_len bytes). Returns 1 or 0.
int Wpn_ToWave(WaveJob *job);
// Converts the wave in job->input to job->out_pcm. Returns 1 or 0 (after showing why).
int Wave_Convert(WaveJob *job);

// Decode dec->data into a new block of 16-bit samples (channels interleaved); the block's
// length is left in dec->total. Null when the format does not fit or a block is damaged.
uint8_t *MsAdpcm_Decode(AdpcmDecoder *dec);
// Decodes the block at dec->block_offset into dec->block. Returns 1 or 0.
int MsAdpcm_DecodeBlock(AdpcmDecoder *dec);
uint8_t *ImaAdpcm_Decode(AdpcmDecoder *dec);
