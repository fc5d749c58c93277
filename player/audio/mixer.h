// Software mixer: 16 channels, each decoding its own stream block by block, converted to the
// output rate, scaled by a gain with optional linear fades and mixed into interleaved stereo
// 16-bit frames. Mix_Fill runs on the wave-output thread; every other operation runs on the main
// thread; one mixer lock makes them mutually exclusive.
//
// The records hold host pointers and are never stored, so their pointer fields are as wide as
// the host's pointers.
#pragma once
#include <cstdint>

#include "player/audio/stream.h"

enum {
  MIX_CHANNELS = 16,
  MIX_CHUNK_FRAMES = 2048,  // accumulator size when two or more channels play
  MIX_FADE_FRAMES = 144,    // fades advance in steps of at most this many frames
  MIX_MIN_RATE = 8000,
  MIX_MAX_RATE = 48000,
  MIX_UNITY_GAIN = 256,
  MIX_MIN_INDEX = -16,
  MIX_MAX_INDEX = 8,
};

enum {
  CH_LOADED = 1,
  CH_PLAYING = 2,
  CH_ERROR = 4,   // the loop seek failed
  CH_ENDED = 8,   // the data ran out
  CH_FADING = 16,
};

struct MixChannel;
// Decodes the next block into dst (the channel's buffer); returns frames, 0 = no more data.
typedef uint32_t (*MixDecodeFn)(MixChannel *ch, uint8_t *dst);
typedef void (*MixReleaseFn)(MixChannel *ch);
typedef void (*MixSetGainFn)(MixChannel *ch, int32_t index);
// Conversion routines: convert from read_ptr into [dst, end) and return the new dst.
typedef int16_t *(*MixDirectFn)(MixChannel *ch, int16_t *dst, int16_t *end);
typedef int32_t *(*MixAccFn)(MixChannel *ch, int32_t *dst, int32_t *end);
// Render passes: produce `frames` frames at dst, refilling from the decoder as needed.
typedef void (*MixDirectPassFn)(MixChannel *ch, int16_t *dst, uint32_t frames);
typedef void (*MixAccPassFn)(MixChannel *ch, int32_t *dst, uint32_t frames);

struct MixChannel {
  uint8_t *in_buf;           // scratch for one undecoded block, inside buffer
  const uint8_t *read_ptr;   // next decoded frame
  uint32_t frames_left;      // decoded frames not yet consumed
  int32_t step;              // resampling step (1/512 for decimation, 1/256 for interpolation)
  int32_t phase;
  int32_t acc_l, acc_r;      // decimation sums, or the previous sample when interpolating
  void *src;                 // stream handle
  StreamOps ops;
  void *decoder;             // decoder state (the PCM decoder keeps its byte shift here)
  MixDecodeFn decode;
  MixReleaseFn release;
  MixSetGainFn set_gain;     // decoder-side gain; when set the mixer's base gain stays 256
  MixDirectPassFn direct_pass;
  MixDirectFn direct;
  MixAccPassFn store_pass;
  MixAccFn store;
  MixAccPassFn add_pass;
  MixAccFn add;
  uint32_t rate;
  int32_t channels;          // 1 or 2
  uint32_t bits;             // 8 or 16 in buffer (the parsers use it for the coded width first)
  int32_t block_bytes;       // undecoded bytes per block
  uint32_t block_frames;     // decoded frames per block at most
  int32_t loop;
  int32_t data_start;        // loop point
  uint32_t data_len;         // 0xFFFFFFFF when unknown
  uint32_t bytes_left;
  uint8_t *buffer;           // decoded frames followed by in_buf
  int32_t base_gain;
  int32_t gain;              // after fading
  int32_t fade_out;
  uint32_t fade_pos;
  uint32_t fade_len;
  int32_t flags;
};

struct Mixer {
  MixChannel channels[MIX_CHANNELS];
  int32_t out_rate;
  int32_t volume_index[MIX_CHANNELS];
  int32_t accumulator[MIX_CHUNK_FRAMES * 2];
};

void Mix_Create(int32_t rate);
void Mix_Destroy(void);
void Mix_Load(int ch, const StreamOps *ops, const StreamDesc *desc);
void Mix_Unload(int ch);
void Mix_Play(int ch, int loop, int32_t fade_ms);
void Mix_Stop(int ch, int32_t fade_ms);
int Mix_IsPlaying(int ch);
void Mix_SetVolume(int ch, int32_t index);
int Mix_Fill(int16_t *out, uint32_t frames);
// Frames produced by Mix_Fill since the process started, silence included.
uint64_t Mix_FramesMixed(void);
// 1 when the sound last started on channel ch has been mixed from its first frame (whether
// it still plays or not): *frame is where that frame lies in the sequence Mix_FramesMixed
// counts. 0 before the first fill after Mix_Play, and after Mix_Load or Mix_Unload.
int Mix_ChannelStartFrame(int ch, uint64_t *frame);

// Gain of a volume index (clamped to -16..8): floor(256 * 2^(index / 4)).
int32_t Mix_IndexGain(int32_t index);
// A snapshot of a channel's flags, 0 without a mixer; for diagnostics and tests.
int32_t Mix_ChannelFlags(int ch);
// A snapshot of a channel's current (faded) gain, 0 without a mixer.
int32_t Mix_ChannelGain(int ch);
// Copies a channel's record (taken under the lock); 0 without a mixer or for a bad number.
int Mix_GetChannel(int ch, MixChannel *out);

// Routine selection (also used by the parsers' callers inside Mix_Load): sets step, the three
// passes and the three conversion routines from the channel's rate, format and gain. Returns
// nonzero (and changes nothing) for a source rate outside 8000..48000 or an unknown format.
int Mix_SelectRoutines(MixChannel *ch, int32_t out_rate);
