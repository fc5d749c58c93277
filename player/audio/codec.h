// Sound formats: the container parsers Mix_Load tries in order (RIFF "WAVE"/"RMP3", bare MPEG
// audio with an optional ID3v2 tag, the "ExSE" container of the effect bank), their decoders
// (PCM, IMA ADPCM, Microsoft ADPCM, MPEG audio) and the binding of the MPEG decoder overlay
// Morvasku.ovl. Parsers run inside Mix_Load under the mixer lock; they read only through the
// channel's stream and check every read. Each returns 0 on success, nonzero on failure.
#pragma once
#include <cstdint>

struct MixChannel;

int Wav_Parse(MixChannel *ch);
int Mp3_ParseRaw(MixChannel *ch);
int ExSe_Parse(MixChannel *ch);

// Loads the overlay beside the program; without it every MPEG sound fails to load.
void Mp3_LoadOverlay(void);
void Mp3_FreeOverlay(void);
int Mp3_OverlayLoaded(void);

enum {
  MP3_MAX_FRAME_BYTES = 1744,  // input block of one MPEG frame, header included
  // Fields of the overlay's decoder instance, read as 32-bit integers at these offsets.
  MP3_INST_CHANNELS = 12,
  MP3_INST_FRAME_BYTES = 48,
  MP3_INST_SAMPLES = 52,  // per channel per frame
  MP3_INST_RATE = 64,
  MP3_INST_MIN_SIZE = 68,
};

// Shared by the parsers: exact reads and absolute seeks through the channel's stream (1 = ok).
int Codec_ReadExact(MixChannel *ch, void *dst, uint32_t n);
int Codec_SeekTo(MixChannel *ch, int32_t offset);
// MPEG audio at stream offset `offset`: creates the overlay's decoder from the first frame
// header there and sets the channel's format and decoder. Returns 0 on success.
int Mp3_SetupAt(MixChannel *ch, int32_t offset);
