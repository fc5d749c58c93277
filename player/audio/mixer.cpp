// The software mixer.
//
// Numeric ranges: samples are taken as int32 in -32768..32767 (8-bit data as (byte - 128) * 256);
// gains are 16..1024 (256 = unity), so one scaled sample fits in 26 bits and the sum of all 16
// channels in the 32-bit accumulator never overflows. Decimation sums weights in 1/512 units
// (step < 512), interpolation blends in 1/256 units (step >= 256); both stay below 2^25.
//
// Locking: g_mix_lock is held by Mix_Fill for a whole call and by every channel operation, so a
// channel is never changed while it is being rendered and Mix_Fill sees flags, gain and routines
// consistently. The decoders run inside Mix_Fill and Mix_Load, under the lock.
#include "player/audio/mixer.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "player/audio/codec.h"
#include "player/audio/output.h"

static Mixer *g_mixer;  // process lifetime: Mix_Create to Mix_Destroy
static std::mutex g_mix_lock;
// Frames Mix_Fill has produced since the process started (silence too), and for each channel
// the place in that sequence of the first frame of its current sound, or -1 while it has not
// been mixed yet. Under g_mix_lock.
static uint64_t g_mixed_frames;
static int64_t g_start_frame[MIX_CHANNELS] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                              -1, -1, -1, -1, -1, -1, -1, -1};

// floor(256 * 2^(index / 4)) for index -16..8.
static const int32_t k_index_gain[MIX_MAX_INDEX - MIX_MIN_INDEX + 1] = {
    16,  19,  22,  26,  32,  38,  45,  53,  64,  76,  90,  107, 128,
    152, 181, 215, 256, 304, 362, 430, 512, 608, 724, 861, 1024};

static int32_t Mix_ClampIndex(int32_t index) {
  if (index < MIX_MIN_INDEX) return MIX_MIN_INDEX;
  if (index > MIX_MAX_INDEX) return MIX_MAX_INDEX;
  return index;
}

int32_t Mix_IndexGain(int32_t index) { return k_index_gain[Mix_ClampIndex(index) - MIX_MIN_INDEX]; }

// ---- Conversion routines -------------------------------------------------------------------
// 4 source formats x 3 rate relations x 4 destination kinds = 48 routines, expanded from one
// template per relation so that format, rate relation and gain are fixed per routine.

enum { FMT_S16_MONO, FMT_S16_STEREO, FMT_U8_MONO, FMT_U8_STEREO, FMT_COUNT };
enum { REL_COPY, REL_DECIMATE, REL_INTERPOLATE, REL_COUNT };
enum { KIND_GAIN, KIND_UNITY, KIND_STORE, KIND_ADD };

static inline int32_t Mix_S16(const uint8_t *p) {
  int16_t v;
  memcpy(&v, p, 2);  // the host is little-endian, like the data
  return v;
}
static inline int32_t Mix_U8(const uint8_t *p) { return ((int32_t)p[0] - 128) * 256; }

template <int F> struct MixSrc;
template <> struct MixSrc<FMT_S16_MONO> {
  enum { BYTES = 2 };
  static inline void Get(const uint8_t *p, int32_t &l, int32_t &r) { l = r = Mix_S16(p); }
};
template <> struct MixSrc<FMT_S16_STEREO> {
  enum { BYTES = 4 };
  static inline void Get(const uint8_t *p, int32_t &l, int32_t &r) {
    l = Mix_S16(p);
    r = Mix_S16(p + 2);
  }
};
template <> struct MixSrc<FMT_U8_MONO> {
  enum { BYTES = 1 };
  static inline void Get(const uint8_t *p, int32_t &l, int32_t &r) { l = r = Mix_U8(p); }
};
template <> struct MixSrc<FMT_U8_STEREO> {
  enum { BYTES = 2 };
  static inline void Get(const uint8_t *p, int32_t &l, int32_t &r) {
    l = Mix_U8(p);
    r = Mix_U8(p + 1);
  }
};

static inline int16_t Mix_Clip16(int32_t v) {
  return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

template <int K> struct MixDst;
template <> struct MixDst<KIND_GAIN> {
  typedef int16_t T;
  static inline void Put(T *d, int32_t l, int32_t r, int32_t g) {
    d[0] = Mix_Clip16((l * g) >> 8);
    d[1] = Mix_Clip16((r * g) >> 8);
  }
};
template <> struct MixDst<KIND_UNITY> {
  typedef int16_t T;
  static inline void Put(T *d, int32_t l, int32_t r, int32_t) {
    d[0] = Mix_Clip16(l);
    d[1] = Mix_Clip16(r);
  }
};
template <> struct MixDst<KIND_STORE> {
  typedef int32_t T;
  static inline void Put(T *d, int32_t l, int32_t r, int32_t g) {
    d[0] = l * g;
    d[1] = r * g;
  }
};
template <> struct MixDst<KIND_ADD> {
  typedef int32_t T;
  static inline void Put(T *d, int32_t l, int32_t r, int32_t g) {
    d[0] += l * g;
    d[1] += r * g;
  }
};

// Plain copy: the frame count is known up front, so it is one counted loop.
template <int F, int K>
static typename MixDst<K>::T *Mix_Copy(MixChannel *ch, typename MixDst<K>::T *d,
                                       typename MixDst<K>::T *end) {
  uint32_t room = (uint32_t)((end - d) / 2);
  uint32_t n = ch->frames_left < room ? ch->frames_left : room;
  const uint8_t *p = ch->read_ptr;
  const int32_t g = ch->gain;
  for (uint32_t i = 0; i < n; i++) {
    int32_t l, r;
    MixSrc<F>::Get(p, l, r);
    MixDst<K>::Put(d, l, r, g);
    p += MixSrc<F>::BYTES;
    d += 2;
  }
  ch->read_ptr = p;
  ch->frames_left -= n;
  return d;
}

// Decimation (out_rate < rate): each output sample is the mean of the source samples it
// covers, weighted in 1/512 units; phase is what is left of the current output sample.
template <int F, int K>
static typename MixDst<K>::T *Mix_Decimate(MixChannel *ch, typename MixDst<K>::T *d,
                                           typename MixDst<K>::T *end) {
  const uint8_t *p = ch->read_ptr;
  uint32_t left = ch->frames_left;
  const int32_t step = ch->step, g = ch->gain;
  int32_t phase = ch->phase, al = ch->acc_l, ar = ch->acc_r;
  while (left > 0 && d < end) {
    int32_t l, r;
    MixSrc<F>::Get(p, l, r);
    p += MixSrc<F>::BYTES;
    left--;
    if (phase > step) {
      phase -= step;
      al += step * l;
      ar += step * r;
    } else {
      MixDst<K>::Put(d, (al + phase * l) >> 9, (ar + phase * r) >> 9, g);
      d += 2;
      int32_t rest = step - phase;
      al = rest * l;
      ar = rest * r;
      phase = 512 - rest;
    }
  }
  ch->read_ptr = p;
  ch->frames_left = left;
  ch->phase = phase;
  ch->acc_l = al;
  ch->acc_r = ar;
  return d;
}

// Interpolation (out_rate > rate): each source frame gives one sample blended with the one
// before, then the source frame is held while phase stays at or above 256. A call that begins
// in the middle of the held samples (phase >= 256) continues them first, so where the output
// buffer happens to end never changes the sound.
template <int F, int K>
static typename MixDst<K>::T *Mix_Interpolate(MixChannel *ch, typename MixDst<K>::T *d,
                                              typename MixDst<K>::T *end) {
  const uint8_t *p = ch->read_ptr;
  uint32_t left = ch->frames_left;
  const int32_t step = ch->step, g = ch->gain;
  int32_t phase = ch->phase, pl = ch->acc_l, pr = ch->acc_r;
  while (d < end) {
    if (phase < 256) {
      if (left == 0) break;
      int32_t l, r;
      MixSrc<F>::Get(p, l, r);
      p += MixSrc<F>::BYTES;
      left--;
      MixDst<K>::Put(d, (pl * phase + l * (256 - phase)) >> 8, (pr * phase + r * (256 - phase)) >> 8,
                     g);
      d += 2;
      pl = l;
      pr = r;
      phase += step - 256;
    }
    while (phase >= 256 && d < end) {
      phase -= 256;
      MixDst<K>::Put(d, pl, pr, g);
      d += 2;
    }
    if (left == 0 && phase < 256) break;
  }
  ch->read_ptr = p;
  ch->frames_left = left;
  ch->phase = phase;
  ch->acc_l = pl;
  ch->acc_r = pr;
  return d;
}

#define MIX_ROW(F, K) {Mix_Copy<F, K>, Mix_Decimate<F, K>, Mix_Interpolate<F, K>}
#define MIX_FORMATS(K) \
  {MIX_ROW(FMT_S16_MONO, K), MIX_ROW(FMT_S16_STEREO, K), MIX_ROW(FMT_U8_MONO, K), MIX_ROW(FMT_U8_STEREO, K)}
static const MixDirectFn k_gain_routines[FMT_COUNT][REL_COUNT] = MIX_FORMATS(KIND_GAIN);
static const MixDirectFn k_unity_routines[FMT_COUNT][REL_COUNT] = MIX_FORMATS(KIND_UNITY);
static const MixAccFn k_store_routines[FMT_COUNT][REL_COUNT] = MIX_FORMATS(KIND_STORE);
static const MixAccFn k_add_routines[FMT_COUNT][REL_COUNT] = MIX_FORMATS(KIND_ADD);
#undef MIX_FORMATS
#undef MIX_ROW

// ---- Render passes ---------------------------------------------------------------------------

// Called when a decode gave nothing: loops back to data_start, or ends the channel.
// Returns 1 when the channel stops here.
static int Mix_AtStreamEnd(MixChannel *ch) {
  if (ch->loop) {
    ch->bytes_left = ch->data_len;
    if (ch->ops.seek(ch->src, ch->data_start, 0) == ch->data_start) return 0;
    ch->flags |= CH_ERROR;
  } else {
    ch->flags |= CH_ENDED;
  }
  ch->flags &= ~CH_PLAYING;
  return 1;
}

// Refills the decoded block; returns 0 when the channel has stopped.
static int Mix_Refill(MixChannel *ch) {
  ch->read_ptr = ch->buffer;
  ch->frames_left = ch->decode(ch, ch->buffer);
  if (ch->frames_left) return 1;
  if (Mix_AtStreamEnd(ch)) return 0;
  ch->frames_left = ch->decode(ch, ch->buffer);
  if (ch->frames_left) return 1;
  ch->flags &= ~CH_PLAYING;
  ch->flags |= CH_ENDED;
  return 0;
}

template <typename T, typename Fn>
static T *Mix_RunPass(MixChannel *ch, T *d, uint32_t frames, Fn routine) {
  T *end = d + (size_t)frames * 2;
  while (d < end) {
    if (ch->frames_left > 0) d = routine(ch, d, end);
    if (ch->frames_left == 0 && !Mix_Refill(ch)) break;
  }
  return d;
}

static void Mix_DirectPass(MixChannel *ch, int16_t *d, uint32_t frames) {
  int16_t *end = d + (size_t)frames * 2;
  d = Mix_RunPass(ch, d, frames, ch->direct);
  memset(d, 0, (size_t)(end - d) * sizeof *d);
}

static void Mix_StorePass(MixChannel *ch, int32_t *d, uint32_t frames) {
  int32_t *end = d + (size_t)frames * 2;
  d = Mix_RunPass(ch, d, frames, ch->store);
  memset(d, 0, (size_t)(end - d) * sizeof *d);
}

static void Mix_AddPass(MixChannel *ch, int32_t *d, uint32_t frames) {
  Mix_RunPass(ch, d, frames, ch->add);
}

int Mix_SelectRoutines(MixChannel *ch, int32_t out_rate) {
  if (ch->rate < MIX_MIN_RATE || ch->rate > MIX_MAX_RATE) return 1;
  int fmt;
  if (ch->bits == 16 && ch->channels == 1) fmt = FMT_S16_MONO;
  else if (ch->bits == 16 && ch->channels == 2) fmt = FMT_S16_STEREO;
  else if (ch->bits == 8 && ch->channels == 1) fmt = FMT_U8_MONO;
  else if (ch->bits == 8 && ch->channels == 2) fmt = FMT_U8_STEREO;
  else return 1;
  uint32_t out = (uint32_t)out_rate;
  int rel;
  if (out == ch->rate) {
    rel = REL_COPY;
  } else if (out < ch->rate) {
    rel = REL_DECIMATE;
    ch->step = (int32_t)((out * 512u) / ch->rate);
  } else {
    rel = REL_INTERPOLATE;
    ch->step = (int32_t)((out * 256u) / ch->rate);
  }
  ch->direct_pass = Mix_DirectPass;
  ch->store_pass = Mix_StorePass;
  ch->add_pass = Mix_AddPass;
  ch->direct = ch->gain == MIX_UNITY_GAIN ? k_unity_routines[fmt][rel] : k_gain_routines[fmt][rel];
  ch->store = k_store_routines[fmt][rel];
  ch->add = k_add_routines[fmt][rel];
  return 0;
}

// ---- Gain and fades --------------------------------------------------------------------------

static void Mix_StepGain(MixChannel *ch, uint32_t n) {
  if (ch->flags & CH_FADING) {
    ch->fade_pos += n;
    if (ch->fade_pos >= ch->fade_len) {
      if (ch->fade_out) {
        ch->flags &= ~(CH_PLAYING | CH_FADING);
        ch->gain = 0;
      } else {
        ch->flags &= ~CH_FADING;
        ch->gain = ch->base_gain;
      }
    } else {
      int32_t q = (int32_t)(((uint64_t)ch->fade_pos * (uint32_t)ch->base_gain) / ch->fade_len);
      ch->gain = ch->fade_out ? ch->base_gain - q : q;
    }
  } else {
    ch->gain = ch->base_gain;
  }
  Mix_SelectRoutines(ch, g_mixer->out_rate);
}

static void Mix_ApplyVolume(MixChannel *ch, int32_t index) {
  index = Mix_ClampIndex(index);
  if (ch->set_gain) {
    ch->set_gain(ch, index);
    ch->base_gain = MIX_UNITY_GAIN;
  } else {
    ch->base_gain = Mix_IndexGain(index);
  }
  Mix_StepGain(ch, 0);
}

// A running fade-out is never replaced; a fade-in is replaced only by a fade-out.
static void Mix_StartFade(MixChannel *ch, int32_t rate, int32_t ms, int out) {
  int64_t frames = ((int64_t)rate * ms) / 1000;
  if (frames > 0) {
    if ((ch->flags & CH_FADING) && ch->fade_out >= out) return;
    ch->fade_len = (uint32_t)(frames > 0x7FFFFFFF ? 0x7FFFFFFF : frames);
    ch->fade_pos = 0;
    ch->fade_out = out;
    ch->flags |= CH_FADING;
  } else if (out) {
    ch->flags &= ~CH_PLAYING;
  }
}

// ---- Operations ------------------------------------------------------------------------------

static MixChannel *Mix_Channel(int ch) {
  if (!g_mixer || ch < 0 || ch >= MIX_CHANNELS) return nullptr;
  return &g_mixer->channels[ch];
}

static void Mix_UnloadLocked(MixChannel *c) {
  g_start_frame[c - g_mixer->channels] = -1;
  if (!(c->flags & CH_LOADED)) return;
  c->flags = 0;
  if (c->release) c->release(c);
  if (c->ops.close && c->src) c->ops.close(c->src);
  free(c->buffer);
  c->buffer = nullptr;
  c->src = nullptr;
}

static void Mix_DestroyLocked(void) {
  if (!g_mixer) return;
  for (int i = 0; i < MIX_CHANNELS; i++) Mix_UnloadLocked(&g_mixer->channels[i]);
  free(g_mixer);
  g_mixer = nullptr;
}

void Mix_Create(int32_t rate) {
  WaveOut_Sync();
  std::lock_guard<std::mutex> lock(g_mix_lock);
  Mix_DestroyLocked();
  if (rate < MIX_MIN_RATE || rate > MIX_MAX_RATE) return;
  g_mixer = (Mixer *)calloc(1, sizeof(Mixer));
  if (g_mixer) g_mixer->out_rate = rate;
  for (int64_t &f : g_start_frame) f = -1;
}

void Mix_Destroy(void) {
  WaveOut_Sync();
  std::lock_guard<std::mutex> lock(g_mix_lock);
  Mix_DestroyLocked();
}

// Tries the three container parsers in order, rewinding the stream between them.
// A parser that failed part-way may have set a release function; drop what it left.
static void Mix_ResetFormat(MixChannel *c) {
  if (c->release) c->release(c);
  c->release = nullptr;
  c->decoder = nullptr;
  c->decode = nullptr;
  c->set_gain = nullptr;
}

// Tries the three container parsers in order, rewinding the stream between them.
static int Mix_Identify(MixChannel *c) {
  if (Wav_Parse(c) == 0) return 1;
  Mix_ResetFormat(c);
  if (c->ops.seek(c->src, 0, 0) != 0) return 0;
  if (Mp3_ParseRaw(c) == 0) return 1;
  Mix_ResetFormat(c);
  if (c->ops.seek(c->src, 0, 0) != 0) return 0;
  if (ExSe_Parse(c) == 0) return 1;
  Mix_ResetFormat(c);
  return 0;
}

void Mix_Load(int ch, const StreamOps *ops, const StreamDesc *desc) {
  WaveOut_Sync();
  std::lock_guard<std::mutex> lock(g_mix_lock);
  MixChannel *c = Mix_Channel(ch);
  if (!c) return;
  Mix_UnloadLocked(c);
  if (!ops || !ops->read || !ops->seek) return;
  memset(c, 0, sizeof *c);
  c->ops = *ops;
  if (ops->open) c->src = ops->open(desc, ch);
  int ok = Mix_Identify(c) && c->decode && c->block_frames > 0 && c->block_bytes > 0;
  if (ok) ok = Mix_SelectRoutines(c, g_mixer->out_rate) == 0;
  if (ok) {
    c->phase = (uint32_t)g_mixer->out_rate < c->rate ? 512 : 0;
    c->acc_l = c->acc_r = 0;
    uint64_t p = (uint64_t)c->block_frames * (c->bits / 8) * (uint32_t)c->channels;
    uint64_t total = p + (uint64_t)(uint32_t)c->block_bytes + 64;
    c->buffer = total < 0x40000000u ? (uint8_t *)malloc((size_t)total) : nullptr;
    ok = c->buffer != nullptr;
    if (ok) c->in_buf = c->buffer + ((p + 31) & ~(uint64_t)15);
  }
  if (!ok) {
    Mix_ResetFormat(c);
    if (ops->close && c->src) ops->close(c->src);
    memset(c, 0, sizeof *c);
    return;
  }
  Mix_ApplyVolume(c, g_mixer->volume_index[ch]);
  c->flags = CH_LOADED;
}

void Mix_Unload(int ch) {
  WaveOut_Sync();
  std::lock_guard<std::mutex> lock(g_mix_lock);
  MixChannel *c = Mix_Channel(ch);
  if (c) Mix_UnloadLocked(c);
}

void Mix_Play(int ch, int loop, int32_t fade_ms) {
  WaveOut_Sync();
  std::lock_guard<std::mutex> lock(g_mix_lock);
  MixChannel *c = Mix_Channel(ch);
  if (!c || !(c->flags & CH_LOADED)) return;
  c->loop = loop;
  if (c->flags & CH_PLAYING) return;
  c->flags |= CH_PLAYING;
  g_start_frame[ch] = -1;  // the next fill mixes it from its first frame
  Mix_StartFade(c, g_mixer->out_rate, fade_ms, 0);
}

void Mix_Stop(int ch, int32_t fade_ms) {
  WaveOut_Sync();
  std::lock_guard<std::mutex> lock(g_mix_lock);
  MixChannel *c = Mix_Channel(ch);
  if (c) Mix_StartFade(c, g_mixer->out_rate, fade_ms, 1);
}

int Mix_IsPlaying(int ch) {
  WaveOut_Sync();  // the answer then depends only on the tick counter, also on a virtual clock
  std::lock_guard<std::mutex> lock(g_mix_lock);
  MixChannel *c = Mix_Channel(ch);
  return c && (c->flags & CH_PLAYING) ? 1 : 0;
}

void Mix_SetVolume(int ch, int32_t index) {
  WaveOut_Sync();
  std::lock_guard<std::mutex> lock(g_mix_lock);
  MixChannel *c = Mix_Channel(ch);
  if (!c) return;
  g_mixer->volume_index[ch] = index;
  Mix_ApplyVolume(c, index);
}

int32_t Mix_ChannelFlags(int ch) {
  std::lock_guard<std::mutex> lock(g_mix_lock);
  MixChannel *c = Mix_Channel(ch);
  return c ? c->flags : 0;
}

int32_t Mix_ChannelGain(int ch) {
  std::lock_guard<std::mutex> lock(g_mix_lock);
  MixChannel *c = Mix_Channel(ch);
  return c ? c->gain : 0;
}

int Mix_GetChannel(int ch, MixChannel *out) {
  std::lock_guard<std::mutex> lock(g_mix_lock);
  MixChannel *c = Mix_Channel(ch);
  if (!c || !out) return 0;
  *out = *c;
  return 1;
}

// ---- Mixing ----------------------------------------------------------------------------------

static void Mix_FillLocked(int16_t *out, uint32_t frames) {
  Mixer *m = g_mixer;
  while (frames > 0) {
    int playing = 0, fading = 0;
    for (int i = 0; i < MIX_CHANNELS; i++) {
      int32_t f = m->channels[i].flags;
      if (f & CH_PLAYING) {
        playing++;
        if (f & CH_FADING) fading++;
      }
    }
    if (playing == 0) break;
    uint32_t chunk = frames;
    if (playing >= 2 && chunk >= MIX_CHUNK_FRAMES) chunk = MIX_CHUNK_FRAMES;
    if (fading > 0) {
      if (chunk > MIX_FADE_FRAMES) chunk = MIX_FADE_FRAMES;
      for (int i = 0; i < MIX_CHANNELS; i++)
        if (m->channels[i].flags & CH_FADING) Mix_StepGain(&m->channels[i], chunk);
    }
    int first = 0;
    while (first < MIX_CHANNELS && !(m->channels[first].flags & CH_PLAYING)) first++;
    if (first == MIX_CHANNELS) break;
    frames -= chunk;
    if (playing == 1) {
      MixChannel *c = &m->channels[first];
      c->direct_pass(c, out, chunk);
    } else {
      MixChannel *c = &m->channels[first];
      c->store_pass(c, m->accumulator, chunk);
      for (int i = first + 1; i < MIX_CHANNELS; i++) {
        MixChannel *o = &m->channels[i];
        if (o->flags & CH_PLAYING) o->add_pass(o, m->accumulator, chunk);
      }
      for (uint32_t k = 0; k < chunk * 2; k++) {
        int32_t v = m->accumulator[k];
        out[k] = v >= 0x800000 ? 32767 : v < -0x800000 ? -32768 : (int16_t)(v >> 8);
      }
    }
    out += (size_t)chunk * 2;
  }
  memset(out, 0, (size_t)frames * 4);
}

int Mix_Fill(int16_t *out, uint32_t frames) {
  if (!out) return 0;
  std::lock_guard<std::mutex> lock(g_mix_lock);
  if (!g_mixer) {
    memset(out, 0, (size_t)frames * 4);
    g_mixed_frames += frames;
    return 0;
  }
  for (int i = 0; i < MIX_CHANNELS; i++)
    if ((g_mixer->channels[i].flags & CH_PLAYING) && g_start_frame[i] < 0)
      g_start_frame[i] = (int64_t)g_mixed_frames;
  Mix_FillLocked(out, frames);
  g_mixed_frames += frames;
  return 0;
}

uint64_t Mix_FramesMixed(void) {
  std::lock_guard<std::mutex> lock(g_mix_lock);
  return g_mixed_frames;
}

int Mix_ChannelStartFrame(int ch, uint64_t *frame) {
  WaveOut_Sync();  // on a virtual clock the answer then depends only on the tick counter
  std::lock_guard<std::mutex> lock(g_mix_lock);
  MixChannel *c = Mix_Channel(ch);
  if (!c || g_start_frame[ch] < 0) return 0;
  if (frame) *frame = (uint64_t)g_start_frame[ch];
  return 1;
}
