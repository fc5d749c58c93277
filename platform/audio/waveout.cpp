// Wave output device with three drivers (sdl, null, capture) behind one queue and one thread.
// See platform/waveout.h for the pacing rules. One device is open at a time; its record is a
// process-wide global because it holds a mutex, a condition variable and the thread.
#include "platform/waveout.h"

#include <SDL.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/plat.h"

struct WaveDriver {
  const char *name;
  int paced;                        // follows Plat_Ticks; WaveDev_Sync waits for it
  int opens_on_thread;              // open runs first thing on the device thread, so a slow
                                    // sound system does not hold up the player's start
  int (*open)(WaveDev *d);          // 1 on success
  int (*due)(WaveDev *d, const WaveDevHeader *h);  // may the next buffer be played now? (locked)
  void (*play)(WaveDev *d, const WaveDevHeader *h);  // outside the lock, on the device thread
  void (*close)(WaveDev *d);
};

struct WaveDev {
  const WaveDriver *drv;
  WaveDevFormat fmt;
  WaveDevCallback cb;
  uintptr_t instance;
  std::mutex lock;
  std::condition_variable cv;
  std::deque<WaveDevHeader *> queue;
  std::thread thread;
  int is_open, stop, paused, busy;
  uint32_t t0;              // tick of the open
  uint64_t frames_played;   // frames handed back as played since the open
  SDL_AudioDeviceID sdl_id;
  uint32_t sdl_device_frames;  // frames SDL's device holds beyond its queue
  int sdl_anchored;            // a buffer reached SDL: the two fields below are set
  uint64_t sdl_anchor_pos;     // its first frame's position
  uint32_t sdl_anchor_tick;    // and the tick at which that frame is heard
  FILE *file;               // capture
  uint64_t data_bytes;      // capture: PCM bytes in the file
};

static WaveDev g_dev;  // process lifetime; one device at a time
static char g_driver[16];
static char g_capture_path[1024] = "capture.wav";
static uint32_t g_caps_mask;
// Capture files already begun by this process, so that a reopen appends (suspend/resume).
static char g_capture_begun[1024];
static WaveDevFormat g_capture_fmt;

void WaveDev_Configure(const char *driver, const char *capture_path) {
  snprintf(g_driver, sizeof g_driver, "%s", driver ? driver : "");
  if (capture_path && capture_path[0]) snprintf(g_capture_path, sizeof g_capture_path, "%s", capture_path);
}

void WaveDev_SetCapsMask(uint32_t formats) { g_caps_mask = formats; }

static char g_device_name[256];

void WaveDev_SetDeviceName(const char *name) {
  snprintf(g_device_name, sizeof g_device_name, "%s", name ? name : "");
}

int WaveDev_CanCapture(const char *host_path) {
  FILE *f = host_path && host_path[0] ? fopen(host_path, "wb") : nullptr;
  if (!f) {
    fprintf(stderr, "player: cannot write the sound capture %s: %s\n", host_path ? host_path : "",
            host_path && host_path[0] ? strerror(errno) : "no file named");
    return 0;
  }
  fclose(f);
  return 1;
}

// ---- Pacing by the tick counter (null, capture) ---------------------------------------------

static uint32_t WaveDev_Frames(const WaveDev *d, const WaveDevHeader *h) {
  return d->fmt.block_align ? h->length / d->fmt.block_align : 0;
}

// Due once the tick counter has reached the end of this buffer's stretch of sound. A tick
// before the open (a clock set back) counts as no time at all.
static int Paced_Due(WaveDev *d, const WaveDevHeader *h) {
  uint32_t elapsed = Plat_Ticks() - d->t0;
  if (elapsed >= 0x80000000u) return 0;
  uint64_t end = d->frames_played + WaveDev_Frames(d, h);
  return (uint64_t)elapsed * d->fmt.rate >= end * 1000u;
}

static int Null_Open(WaveDev *) { return 1; }
static void Null_Play(WaveDev *, const WaveDevHeader *) {}
static void Null_Close(WaveDev *) {}

// ---- Capture ---------------------------------------------------------------------------------

static void Capture_PutU32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

static void Capture_WriteHeader(WaveDev *d) {
  uint8_t h[44];
  uint32_t data = d->data_bytes > 0xFFFFFFD3u ? 0xFFFFFFD3u : (uint32_t)d->data_bytes;
  memcpy(h, "RIFF", 4);
  Capture_PutU32(h + 4, 36 + data);
  memcpy(h + 8, "WAVEfmt ", 8);
  Capture_PutU32(h + 16, 16);
  h[20] = 1, h[21] = 0;
  h[22] = (uint8_t)d->fmt.channels, h[23] = 0;
  Capture_PutU32(h + 24, d->fmt.rate);
  Capture_PutU32(h + 28, d->fmt.rate * d->fmt.block_align);
  h[32] = (uint8_t)d->fmt.block_align, h[33] = 0;
  h[34] = 16, h[35] = 0;
  memcpy(h + 36, "data", 4);
  Capture_PutU32(h + 40, data);
  fseek(d->file, 0, SEEK_SET);
  fwrite(h, 1, sizeof h, d->file);
  fseek(d->file, 0, SEEK_END);
}

static int Capture_Open(WaveDev *d) {
  d->data_bytes = 0;
  int append = strcmp(g_capture_begun, g_capture_path) == 0 &&
               memcmp(&g_capture_fmt, &d->fmt, sizeof d->fmt) == 0;
  d->file = append ? fopen(g_capture_path, "r+b") : nullptr;
  if (d->file && fseek(d->file, 0, SEEK_END) == 0) {
    long size = ftell(d->file);
    d->data_bytes = size > 44 ? (uint64_t)(size - 44) : 0;
  } else {
    if (d->file) fclose(d->file);
    d->file = fopen(g_capture_path, "w+b");
    if (!d->file) return 0;
  }
  Capture_WriteHeader(d);
  snprintf(g_capture_begun, sizeof g_capture_begun, "%s", g_capture_path);
  g_capture_fmt = d->fmt;
  return 1;
}

static void Capture_Play(WaveDev *d, const WaveDevHeader *h) {
  d->data_bytes += fwrite(h->data, 1, h->length, d->file);
}

static void Capture_Close(WaveDev *d) {
  if (!d->file) return;
  Capture_WriteHeader(d);
  fclose(d->file);
  d->file = nullptr;
}

// ---- SDL -------------------------------------------------------------------------------------

// A machine without a sound device plays the game silently; one line on stderr says so, once.
static void Sdl_SaySilent(const char *why) {
  static int said;
  if (said++) return;
  fprintf(stderr, "player: no sound device (%s); playing without sound\n", why);
}

// Runs on the device thread. The audio part of SDL is started by itself (not through
// SDL_InitSubSystem, whose counts the main thread keeps); until the device is open no buffer
// is due, and when none can be opened the buffers stay queued and the game plays silently.
static int Sdl_Open(WaveDev *d) {
  if (SDL_AudioInit(nullptr) != 0) {
    Sdl_SaySilent(SDL_GetError());
    return 0;
  }
  SDL_AudioSpec want, have;
  memset(&want, 0, sizeof want);
  want.freq = (int)d->fmt.rate;
  want.format = AUDIO_S16LSB;
  want.channels = (Uint8)d->fmt.channels;
  want.samples = 1024;
  d->sdl_id = SDL_OpenAudioDevice(g_device_name[0] ? g_device_name : nullptr, 0, &want, &have, 0);
  if (!d->sdl_id && g_device_name[0]) {
    fprintf(stderr, "player: no sound device named %s; trying the default device\n", g_device_name);
    g_device_name[0] = 0;
    d->sdl_id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }
  if (!d->sdl_id) {
    Sdl_SaySilent(SDL_GetError());
    SDL_AudioQuit();
    return 0;
  }
  d->sdl_device_frames = have.samples;
  SDL_PauseAudioDevice(d->sdl_id, 0);
  return 1;
}

// SDL keeps at most one buffer ahead of the speaker, so the four buffers stay the latency.
static int Sdl_Due(WaveDev *d, const WaveDevHeader *h) {
  return d->sdl_id && SDL_GetQueuedAudioSize(d->sdl_id) <= h->length;
}

// The buffer's first frame is heard once what SDL holds queued and the device's own buffer
// have played.
static void Sdl_Play(WaveDev *d, const WaveDevHeader *h) {
  uint32_t ahead = SDL_GetQueuedAudioSize(d->sdl_id) / d->fmt.block_align + d->sdl_device_frames;
  uint32_t tick = Plat_Ticks() + (uint32_t)((uint64_t)ahead * 1000 / d->fmt.rate);
  SDL_QueueAudio(d->sdl_id, h->data, h->length);
  std::lock_guard<std::mutex> lk(d->lock);
  d->sdl_anchor_pos = d->frames_played;  // counted after the play
  d->sdl_anchor_tick = tick;
  d->sdl_anchored = 1;
}

static void Sdl_Close(WaveDev *d) {
  if (!d->sdl_id) return;  // never opened
  SDL_CloseAudioDevice(d->sdl_id);
  d->sdl_id = 0;
  SDL_AudioQuit();
}

static const WaveDriver k_drivers[] = {
    {"sdl", 0, 1, Sdl_Open, Sdl_Due, Sdl_Play, Sdl_Close},
    {"null", 1, 0, Null_Open, Paced_Due, Null_Play, Null_Close},
    {"capture", 1, 0, Capture_Open, Paced_Due, Capture_Play, Capture_Close},
};

static const WaveDriver *WaveDev_Driver(void) {
  const char *name = g_driver[0] ? g_driver : Plat_IsVirtualClock() ? "null" : "sdl";
  for (const WaveDriver &d : k_drivers)
    if (strcmp(d.name, name) == 0) return &d;
  return nullptr;
}

// ---- Device ----------------------------------------------------------------------------------

int WaveDev_Count(void) { return WaveDev_Driver() ? 1 : 0; }

int WaveDev_GetCaps(int id, WaveDevCaps *out) {
  const WaveDriver *drv = WaveDev_Driver();
  if (id != 0 || !drv || !out) return 0;
  memset(out, 0, sizeof *out);
  snprintf(out->name, sizeof out->name, "%s", drv->name);
  out->formats = g_caps_mask ? g_caps_mask : 0xFFF;
  out->channels = 2;
  return 1;
}

// The device thread sleeps until the front buffer can be due, and no longer than
// WAVEDEV_WAIT_MAX_MS; with nothing queued it sleeps until a buffer is written or the device
// closes (both wake it), looking again every WAVEDEV_IDLE_MS all the same.
enum { WAVEDEV_WAIT_MAX_MS = 100, WAVEDEV_SDL_WAIT_MIN_MS = 2, WAVEDEV_IDLE_MS = 1000 };

// How long the front buffer h, not due yet, still waits, in ms (at least 1). Called locked.
static uint32_t WaveDev_WaitMs(WaveDev *d, const WaveDevHeader *h) {
  uint64_t ms;
  if (d->drv->paced) {
    // On the virtual clock time moves in jumps made by the main thread, so look often.
    if (Plat_IsVirtualClock()) return 1;
    uint32_t elapsed = Plat_Ticks() - d->t0;
    if (elapsed >= 0x80000000u || d->fmt.rate == 0) return WAVEDEV_WAIT_MAX_MS;  // clock set back
    uint64_t end = d->frames_played + WaveDev_Frames(d, h);
    uint64_t due_ms = (end * 1000u + d->fmt.rate - 1) / d->fmt.rate;  // first tick it is due
    ms = due_ms > elapsed ? due_ms - elapsed : 1;
  } else {
    // SDL: until its queue has played down to one buffer. SDL takes sound from its queue a
    // device buffer at a time, so the wait is not cut finer than a couple of ms.
    if (!d->sdl_id || d->fmt.rate == 0 || d->fmt.block_align == 0) return WAVEDEV_WAIT_MAX_MS;
    uint32_t queued = SDL_GetQueuedAudioSize(d->sdl_id);
    uint64_t excess = queued > h->length ? (uint64_t)(queued - h->length) / d->fmt.block_align : 0;
    ms = excess * 1000u / d->fmt.rate;
    if (ms < WAVEDEV_SDL_WAIT_MIN_MS) ms = WAVEDEV_SDL_WAIT_MIN_MS;
  }
  return ms < WAVEDEV_WAIT_MAX_MS ? (uint32_t)ms : (uint32_t)WAVEDEV_WAIT_MAX_MS;
}

static void WaveDev_ThreadMain(WaveDev *d) {
  if (d->drv->opens_on_thread) d->drv->open(d);  // a failure leaves every buffer undue
  std::unique_lock<std::mutex> lk(d->lock);
  while (!d->stop) {
    if (d->paused || d->queue.empty()) {
      d->cv.wait_for(lk, std::chrono::milliseconds(WAVEDEV_IDLE_MS));
      continue;
    }
    WaveDevHeader *h = d->queue.front();
    if (!d->drv->due(d, h)) {
      d->cv.wait_for(lk, std::chrono::milliseconds(WaveDev_WaitMs(d, h)));
      continue;
    }
    d->queue.pop_front();
    d->busy = 1;
    lk.unlock();
    d->drv->play(d, h);
    lk.lock();
    d->frames_played += WaveDev_Frames(d, h);
    h->flags = (h->flags & ~(uint32_t)WAVEDEV_HDR_QUEUED) | WAVEDEV_HDR_DONE;
    lk.unlock();
    d->cb(d, WAVEDEV_MSG_DONE, d->instance, h, 0);
    lk.lock();
    d->busy = 0;
    d->cv.notify_all();
  }
}

WaveDev *WaveDev_Open(int id, const WaveDevFormat *fmt, WaveDevCallback cb, uintptr_t instance) {
  const WaveDriver *drv = WaveDev_Driver();
  if (id != 0 || !drv || !fmt || !cb || g_dev.is_open) return nullptr;
  if (fmt->format_tag != WAVEDEV_FORMAT_PCM || fmt->bits != 16 || (fmt->channels != 1 && fmt->channels != 2) ||
      fmt->rate < 1000 || fmt->rate > 192000 || fmt->block_align != fmt->channels * 2)
    return nullptr;
  WaveDev *d = &g_dev;
  d->drv = drv;
  d->fmt = *fmt;
  d->cb = cb;
  d->instance = instance;
  d->queue.clear();
  d->stop = d->paused = d->busy = 0;
  d->frames_played = 0;
  d->file = nullptr;
  d->sdl_id = 0;
  d->sdl_anchored = 0;
  if (!drv->opens_on_thread && !drv->open(d)) return nullptr;
  d->t0 = Plat_Ticks();
  d->is_open = 1;
  d->thread = std::thread(WaveDev_ThreadMain, d);
  return d;
}

int WaveDev_Prepare(WaveDev *d, WaveDevHeader *h) {
  if (d != &g_dev || !d->is_open || !h || !h->data) return 0;
  std::lock_guard<std::mutex> lk(d->lock);
  h->flags |= WAVEDEV_HDR_PREPARED;
  return 1;
}

int WaveDev_Unprepare(WaveDev *d, WaveDevHeader *h) {
  if (d != &g_dev || !d->is_open || !h) return 0;
  std::lock_guard<std::mutex> lk(d->lock);
  if (h->flags & WAVEDEV_HDR_QUEUED) return 0;
  h->flags &= ~(uint32_t)WAVEDEV_HDR_PREPARED;
  return 1;
}

int WaveDev_Write(WaveDev *d, WaveDevHeader *h) {
  if (d != &g_dev || !d->is_open || !h) return 0;
  std::lock_guard<std::mutex> lk(d->lock);
  if (!(h->flags & WAVEDEV_HDR_PREPARED) || (h->flags & WAVEDEV_HDR_QUEUED) || !h->data) return 0;
  h->flags = (h->flags & ~(uint32_t)WAVEDEV_HDR_DONE) | WAVEDEV_HDR_QUEUED;
  d->queue.push_back(h);
  d->cv.notify_all();
  return 1;
}

int WaveDev_Pause(WaveDev *d) {
  if (d != &g_dev || !d->is_open) return 0;
  std::lock_guard<std::mutex> lk(d->lock);
  d->paused = 1;
  return 1;
}

int WaveDev_Reset(WaveDev *d) {
  if (d != &g_dev || !d->is_open) return 0;
  std::deque<WaveDevHeader *> back;
  {
    std::lock_guard<std::mutex> lk(d->lock);
    back.swap(d->queue);
    for (WaveDevHeader *h : back) h->flags = (h->flags & ~(uint32_t)WAVEDEV_HDR_QUEUED) | WAVEDEV_HDR_DONE;
  }
  for (WaveDevHeader *h : back) d->cb(d, WAVEDEV_MSG_DONE, d->instance, h, 0);
  return 1;
}

int WaveDev_Close(WaveDev *d) {
  if (d != &g_dev || !d->is_open) return 0;
  {
    std::lock_guard<std::mutex> lk(d->lock);
    if (!d->queue.empty()) return 0;
    d->stop = 1;
    d->cv.notify_all();
  }
  if (d->thread.joinable()) d->thread.join();
  {
    // A callback that was running while we stopped may have queued its buffer again; the
    // device is gone, so the buffer is simply no longer queued.
    std::lock_guard<std::mutex> lk(d->lock);
    for (WaveDevHeader *h : d->queue) h->flags &= ~(uint32_t)WAVEDEV_HDR_QUEUED;
    d->queue.clear();
  }
  d->drv->close(d);
  d->is_open = 0;
  return 1;
}

int WaveDev_HeardTick(uint64_t position, uint32_t *tick) {
  WaveDev *d = &g_dev;
  std::lock_guard<std::mutex> lk(d->lock);
  if (!d->is_open || !tick || d->fmt.rate == 0) return 0;
  if (d->drv->paced) {
    *tick = d->t0 + (uint32_t)(position * 1000 / d->fmt.rate);
    return 1;
  }
  if (!d->sdl_anchored) return 0;
  int64_t frames = (int64_t)(position - d->sdl_anchor_pos);
  *tick = d->sdl_anchor_tick + (uint32_t)(int32_t)(frames * 1000 / (int64_t)d->fmt.rate);
  return 1;
}

void WaveDev_Sync(void) {
  WaveDev *d = &g_dev;
  if (!d->is_open || !d->drv->paced || std::this_thread::get_id() == d->thread.get_id()) return;
  std::unique_lock<std::mutex> lk(d->lock);
  while (d->is_open && !d->stop &&
         (d->busy || (!d->paused && !d->queue.empty() && d->drv->due(d, d->queue.front()))))
    d->cv.wait_for(lk, std::chrono::milliseconds(1));
}
