// Movie playback. One movie at a time, from Movie_Open to Movie_Close. The file stays mapped
// for the whole movie because the mixer's thread reads the sound block straight from the view;
// Movie_Close stops and empties channel 0 before it unmaps.
//
// Timing: the frame due is the time since the sound started times the frame rate, capped at
// the last frame. The sound starts when its first frame is heard, not when it is handed to
// the mixer: the output holds several buffers ahead of the speaker, so the clock waits (and no
// frame is shown) until the output can tell when the movie's first sound frame is played. A
// movie without sound, or with no output, counts from its start. A step that finds a later frame due than the one shown decodes only that
// frame and redraws every block that changed in it or in any frame passed over (their masks
// are ORed), so a slow machine drops frames without losing changes.
//
// The header's offsets are checked against the file: the tables must fit, and a frame whose
// bytes lie outside the file ends the movie at that frame, like a frame the decoder refuses.
#include "player/movie/movie.h"

#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "player/audio/mixer.h"
#include "player/audio/output.h"
#include "player/audio/sound.h"
#include "player/audio/stream.h"
#include "player/gfx/planes.h"
#include "player/shell/display.h"

// The playing movie (in memory only: it holds the mapping and host pointers).
struct Movie {
  PlatMapping map;          // file, mapping and view (or the caller's memory)
  int32_t mapped;           // map came from Plat_MapFile
  DmvHeader header;
  uint32_t *frame_offsets;  // frame_count + 1 entries
  uint8_t *masks;           // frame_count + 1 masks; every bit set but for the file's own
  int32_t current_frame;    // -1 before the first frame
  uint32_t start_tick;      // the tick of frame 0: when the sound is heard
  int32_t clock_waiting;    // the sound's first frame has not been placed in time yet
  int32_t open;
};

// A sound the output never places (the output closed before it mixed the sound) lets the
// clock start from the open after this long; normal output latency is well below it.
enum { MOVIE_SOUND_WAIT_MS = 2000, MOVIE_LOOK_MS = 5 };

static Movie s_movie;  // movie lifetime: Movie_Open to Movie_Close

static uint32_t ReadLe32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void Movie_Release(Movie *m) {
  free(m->frame_offsets);
  free(m->masks);
  if (m->mapped) Plat_UnmapFile(&m->map);
  memset(m, 0, sizeof *m);
  m->map.fd = -1;
  m->current_frame = -1;
}

static int Movie_ReadHeader(Movie *m) {
  const uint8_t *p = m->map.data;
  if (m->map.size < DMV_HEADER_SIZE) return 0;
  DmvHeader *h = &m->header;
  h->tag = ReadLe32(p);
  h->type = (int32_t)ReadLe32(p + 4);
  h->frame_count = (int32_t)ReadLe32(p + 8);
  h->frame_rate = (int32_t)ReadLe32(p + 12);
  h->width = (int32_t)ReadLe32(p + 16);
  h->height = (int32_t)ReadLe32(p + 20);
  h->sound_offset = ReadLe32(p + 24);
  h->sound_size = ReadLe32(p + 28);
  if (h->type != DMV_FULL && h->type != DMV_HALF && h->type != DMV_MASKED) return 0;
  if (h->width != DMV_WIDTH || h->height != DMV_HEIGHT) return 0;
  // A rate of 0 or below would never reach the last frame: the movie would not end.
  if (h->frame_rate < 1 || h->frame_count < 0) return 0;
  uint64_t n = (uint64_t)h->frame_count;
  uint64_t tables = 4 * (n + 1) + (h->type == DMV_MASKED ? DMV_MASK_BYTES * n : 0);
  return DMV_HEADER_SIZE + tables <= m->map.size;
}

static int Movie_ReadTables(Movie *m) {
  size_t n = (size_t)m->header.frame_count;
  m->frame_offsets = (uint32_t *)malloc(4 * (n + 1));
  m->masks = (uint8_t *)malloc(DMV_MASK_BYTES * (n + 1));
  if (!m->frame_offsets || !m->masks) return 0;
  const uint8_t *p = m->map.data + DMV_HEADER_SIZE;
  for (size_t i = 0; i <= n; i++) m->frame_offsets[i] = ReadLe32(p + 4 * i);
  memset(m->masks, 0xFF, DMV_MASK_BYTES * (n + 1));
  if (m->header.type == DMV_MASKED) memcpy(m->masks, p + 4 * (n + 1), DMV_MASK_BYTES * n);
  return 1;
}

// The sound block plays from the view in place; one that does not fit the file is missing,
// and the movie plays silent (channel 0 is emptied either way: the movie's sound replaces the
// music).
// 1 when the sound plays.
static int Movie_StartSound(const Movie *m) {
  const DmvHeader *h = &m->header;
  uint64_t end = (uint64_t)h->sound_offset + h->sound_size;
  if (h->sound_size == 0 || end > m->map.size) {
    Mix_Unload(SND_BGM_CHANNEL);
    return 0;
  }
  StreamDesc desc;
  memset(&desc, 0, sizeof desc);
  desc.kind = STREAM_MEMORY;
  desc.data = m->map.data + h->sound_offset;
  desc.size = h->sound_size;
  Mix_Load(SND_BGM_CHANNEL, &g_stream_ops, &desc);
  Mix_Play(SND_BGM_CHANNEL, 0, 0);
  return (Mix_ChannelFlags(SND_BGM_CHANNEL) & CH_PLAYING) != 0;
}

// Starts the movie whose bytes m->map holds.
static int Movie_Start(Movie *m) {
  if (!Movie_ReadHeader(m) || !Movie_ReadTables(m)) {
    Movie_Release(m);
    return 0;
  }
  m->current_frame = -1;
  Jpg_Reset();
  int sound = Movie_StartSound(m);
  m->start_tick = Plat_Ticks();
  m->clock_waiting = sound && WaveOut_IsOpen();
  m->open = 1;
  return 1;
}

int Movie_Open(const char *path) {
  Movie_Close();
  Movie *m = &s_movie;
  if (!path || !Plat_MapFile(path, &m->map)) {
    Movie_Release(m);
    return 0;
  }
  m->mapped = 1;
  return Movie_Start(m);
}

int Movie_OpenMemory(const uint8_t *data, size_t size) {
  Movie_Close();
  Movie *m = &s_movie;
  if (!data) return 0;
  m->map.data = data;  // not mapped: nothing to unmap
  m->map.size = size;
  return Movie_Start(m);
}

void Movie_Close(void) {
  Jpg_Reset();
  Movie *m = &s_movie;
  if (m->open) {
    // Emptying the channel (not only stopping it) leaves nothing in the mixer that points into
    // the view once it is unmapped.
    Mix_Stop(SND_BGM_CHANNEL, 0);
    Mix_Unload(SND_BGM_CHANNEL);
  }
  Movie_Release(m);
}

int Movie_CurrentFrame(void) { return s_movie.open ? s_movie.current_frame : -1; }

// The frame due after elapsed ms (0 or more), capped at the last frame; -1 for an empty movie.
// Whole frames per second go in 64-bit integers (the same as 32 bits wherever those do not
// overflow, and no wrap after half an hour); thousandths in double precision.
static int32_t Movie_FrameDue(const DmvHeader *h, int32_t elapsed) {
  int64_t f;
  if (h->frame_rate < DMV_RATE_MILLI)
    f = (int64_t)elapsed * h->frame_rate / 1000;
  else
    f = (int64_t)(((h->frame_rate * 0.001) * elapsed) * 0.001);
  if (f >= h->frame_count) f = (int64_t)h->frame_count - 1;
  return (int32_t)f;
}

// Time since frame 0's tick; negative before it and while the sound's start is not known.
static int32_t Movie_Elapsed(Movie *m) {
  uint32_t now = Plat_Ticks();
  if (m->clock_waiting) {
    uint32_t heard;
    if (Snd_HeardTick(SND_BGM_CHANNEL, &heard)) {
      m->start_tick = heard;
      m->clock_waiting = 0;
    } else if ((int32_t)(now - m->start_tick) >= MOVIE_SOUND_WAIT_MS) {
      m->clock_waiting = 0;  // counts from the open
    } else {
      return -1;
    }
  }
  return (int32_t)(now - m->start_tick);
}

int Movie_ShowFrame(const FrameTarget *target) {
  Movie *m = &s_movie;
  if (!m->open) return -1;
  int32_t elapsed = Movie_Elapsed(m);
  if (elapsed < 0) return 0;
  int32_t last = m->header.frame_count - 1;
  int32_t f = Movie_FrameDue(&m->header, elapsed);
  if (f == m->current_frame) return f == last ? -1 : 0;

  uint8_t mask[DMV_MASK_BYTES];
  memset(mask, 0, sizeof mask);
  for (int32_t i = m->current_frame + 1; i <= f; i++) {
    const uint8_t *src = m->masks + (size_t)i * DMV_MASK_BYTES;
    for (int b = 0; b < DMV_MASK_BYTES; b++) mask[b] |= src[b];
  }
  m->current_frame = f;

  uint32_t from = m->frame_offsets[f], to = m->frame_offsets[f + 1];
  if (from > to || to > m->map.size) return -1;
  if (!Jpg_Decode(m->map.data + from, to - from)) return -1;
  if (m->header.type == DMV_HALF) {
    if (!Jpg_OutputDoubled(target)) return -1;
  } else {
    Jpg_OutputMasked(target, mask);
  }
  return f < last ? 1 : -1;
}

// The tick of frame n: the first whole ms at which Movie_FrameDue gives n.
static uint32_t Movie_FrameTick(const Movie *m, int32_t n) {
  const DmvHeader *h = &m->header;
  uint64_t ms;
  if (h->frame_rate < DMV_RATE_MILLI)
    ms = ((uint64_t)n * 1000 + (uint64_t)h->frame_rate - 1) / (uint64_t)h->frame_rate;
  else
    ms = ((uint64_t)n * 1000000 + (uint64_t)h->frame_rate - 1) / (uint64_t)h->frame_rate;
  return m->start_tick + (uint32_t)ms;
}

int Movie_NextTick(uint32_t *tick) {
  Movie *m = &s_movie;
  if (!m->open || !tick) return 0;
  uint32_t now = Plat_Ticks();
  // Until the output tells when the sound is heard, look again soon (it knows within a refill).
  if (Movie_Elapsed(m) < 0) {
    *tick = now + MOVIE_LOOK_MS;
    return 1;
  }
  if (m->current_frame >= m->header.frame_count - 1) {
    *tick = now;  // over: the step ends it
    return 1;
  }
  *tick = Movie_FrameTick(m, m->current_frame + 1);
  return 1;
}

int Movie_Step(void) {
  Movie *m = &s_movie;
  if (!m->open) return 1;
  // The scene's changes stay off the screen while the movie plays, as on every pass before.
  Gfx_ResetDirty();
  int32_t elapsed = Movie_Elapsed(m);
  if (elapsed < 0) return 0;  // the sound's start is not known yet: nothing to show
  // Drawing access only when a new frame is due: a step that shows nothing new ends no draw,
  // so the loop may wait for the next frame.
  int32_t f = Movie_FrameDue(&m->header, elapsed);
  if (f == m->current_frame) return f == m->header.frame_count - 1 ? 1 : 0;
  uint8_t *fb = Disp_Begin();
  if (!fb) {
    // No drawing access (the display is suspended): nothing is shown, but the movie still
    // ends when its time is over.
    return f >= m->header.frame_count - 1;
  }
  // Landscape (x, y) lives at frame-buffer column y, row 319 - x (player/shell/display.h).
  FrameTarget t;
  t.x_step = -(intptr_t)g_disp_props.y_pitch;
  t.y_step = (intptr_t)g_disp_props.x_pitch;
  t.origin = fb + (intptr_t)(SCREEN_W - 1) * g_disp_props.y_pitch;
  int r = Movie_ShowFrame(&t);
  Disp_End();
  Gfx_ResetDirty();
  return r < 0 ? 1 : 0;
}
