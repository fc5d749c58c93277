// Wave output device with three drivers (sdl, null, capture) behind one queue and one thread.
// See platform/waveout.h for the pacing rules. One device is open at a time; its record is a
// process-wide global because it holds a mutex, a condition variable and the thread.
#include "platform/leaks.h"
#include "platform/waveout.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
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
  void (*watch)(WaveDev *d);        // optional: at every turn of the device thread, unlocked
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
  // Pacing by the tick counter: frame pace_base is heard at tick pace_t0 (the open for
  // "null" and "capture"; for "sdl", the moment it lost its device or found none).
  int pacing;               // the buffers are played along the tick counter now
  uint32_t pace_t0;
  uint64_t pace_base;
  SDL_AudioDeviceID sdl_id;
  int sdl_live;                // SDL's thread takes the sound through Sdl_Pull (under lock)
  int sdl_lost;                // the device went away: look for one again now and then
  uint32_t sdl_retry_tick;     // when to look next
  uint32_t sdl_device_frames;  // the device's period in frames
  uint32_t sdl_offset;         // bytes of the front buffer already handed to SDL
  uint32_t sdl_last_pull;      // tick of the last request from SDL's thread
  int sdl_anchored;            // a request came: the two fields below are set
  uint64_t sdl_anchor_pos;     // the first frame given in it
  uint32_t sdl_anchor_tick;    // and the tick at which that frame is heard
  FILE *file;               // capture
  uint64_t data_bytes;      // capture: PCM bytes in the file
};

// Process lifetime, one device at a time; never destroyed, so that a process ending through
// exit() while the device is open (the X connection lost, say) does not abort on its thread.
static WaveDev &g_dev = *new WaveDev();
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
  uint32_t elapsed = Plat_Ticks() - d->pace_t0;
  if (elapsed >= 0x80000000u) return 0;
  uint64_t end = d->frames_played + WaveDev_Frames(d, h) - d->pace_base;
  return (uint64_t)elapsed * d->fmt.rate >= end * 1000u;
}

// From now on the device plays along the tick counter, starting with what is left of the front
// buffer (`offset_frames` of it were played already).
static void Paced_StartHere(WaveDev *d, uint32_t offset_frames) {
  d->pacing = 1;
  d->pace_t0 = Plat_Ticks();
  d->pace_base = d->frames_played + offset_frames;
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

static const WaveDriver *WaveDev_Driver(void);

// ---- SDL -------------------------------------------------------------------------------------
//
// SDL's audio thread asks for sound a device period at a time (Sdl_Pull): it is taken from the
// front of the queue, and every buffer used up is handed back at once, on that thread, to be
// refilled and queued again. The sound mixed ahead of the device is therefore the queued
// buffers, a few tens of ms on the desktop (WaveDev_BufferLayout), and a request that finds
// nothing queued (an underrun) gets silence and is counted.
//
// The device thread watches the device: when SDL reports it stopped (unplugged, the sound
// server gone, a firmware sleep), the device is closed and the buffers go on being played
// along the tick counter, silently, so that the game's sound clock keeps running; every
// SDL_RETRY_MS the thread tries to open a device again, and once one opens, sound goes on from
// the queue as it stands (nothing piled up while away, so no burst). Without any device at the
// open, the buffers are played along the tick counter from the start.

enum {
  SDL_BUFFER_FRAMES = 288,  // a multiple of the mixer's fade step and a divisor of 2304
  SDL_DEFAULT_AHEAD_MS = 20,
  SDL_MAX_BUFFERS = 32,
  SDL_MIN_PERIOD = 128, SDL_MAX_PERIOD = 4096,
  SDL_WATCH_MS = 250,       // how often the device thread looks whether the device is there
  SDL_RETRY_MS = 1000,      // and, without one, tries to open one
};

static int g_ahead_ms;  // 0 = SDL_DEFAULT_AHEAD_MS
static std::atomic<uint32_t> g_underruns{0}, g_lost{0}, g_reopened{0};
static std::atomic<uint32_t> g_period{0};

void WaveDev_SetAheadMs(int ms) { g_ahead_ms = ms > 0 ? ms : 0; }

static uint32_t Sdl_BufferCount(uint32_t rate) {
  uint64_t ahead = (uint64_t)(g_ahead_ms ? g_ahead_ms : SDL_DEFAULT_AHEAD_MS) * rate / 1000;
  uint64_t n = (ahead + SDL_BUFFER_FRAMES - 1) / SDL_BUFFER_FRAMES;
  return n < 2 ? 2 : n > SDL_MAX_BUFFERS ? (uint32_t)SDL_MAX_BUFFERS : (uint32_t)n;
}

// The device period asked of SDL: the largest power of two within half the queue, so that the
// queue always holds what one request takes.
static uint32_t Sdl_PeriodWanted(uint32_t rate) {
  uint32_t half = Sdl_BufferCount(rate) * SDL_BUFFER_FRAMES / 2, p = SDL_MIN_PERIOD;
  while (p * 2 <= half && p * 2 <= SDL_MAX_PERIOD) p *= 2;
  return p;
}

// ALSA reports every failed look for a card on stderr by itself, eight lines before SDL has
// said anything; the player says in one line that it plays without sound. The handler set here
// belongs to the one copy of the library that SDL loads too.
typedef void (*AlsaErrorHandler)(const char *file, int line, const char *function, int err,
                                 const char *fmt, ...);
static void Sdl_AlsaSilent(const char *, int, const char *, int, const char *, ...) {}

static void Sdl_QuietAlsa(void) {
  static int done;
  if (done++) return;
  void *lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return;  // no ALSA here: nothing to quieten
  typedef int (*SetHandlerFn)(AlsaErrorHandler);
  SetHandlerFn set = (SetHandlerFn)dlsym(lib, "snd_lib_error_set_handler");
  if (set) set(Sdl_AlsaSilent);
  // The library stays loaded, so the handler outlives SDL's own loads and unloads of it.
}

// A machine without a sound device plays the game silently; one line on stderr says so, once.
static void Sdl_SaySilent(const char *why) {
  static int said;
  if (said++) return;
  fprintf(stderr, "player: no sound device (%s); playing without sound\n", why);
}

static void Sdl_Pull(void *user, Uint8 *stream, int len) {
  WaveDev *d = (WaveDev *)user;
  std::unique_lock<std::mutex> lk(d->lock);
  uint32_t now = Plat_Ticks(), align = d->fmt.block_align;
  if (!d->sdl_live || d->paused || d->stop || align == 0) {
    memset(stream, 0, (size_t)len);
    return;
  }
  // A request later than the device's buffer lasts means the device ran dry in between.
  uint32_t period_ms = (uint32_t)((uint64_t)d->sdl_device_frames * 1000 / d->fmt.rate);
  if (d->sdl_anchored && now - d->sdl_last_pull > 2 * period_ms + 10) g_underruns++;
  d->sdl_last_pull = now;
  // What is given now is heard once the period the device is playing has played.
  d->sdl_anchor_pos = d->frames_played + d->sdl_offset / align;
  d->sdl_anchor_tick = now + period_ms;
  d->sdl_anchored = 1;
  while (len > 0) {
    if (!d->sdl_live || d->paused || d->stop || d->queue.empty()) {
      if (d->sdl_live && !d->paused && !d->stop) g_underruns++;
      memset(stream, 0, (size_t)len);
      return;
    }
    WaveDevHeader *h = d->queue.front();
    uint32_t n = h->length - d->sdl_offset;
    if (n > (uint32_t)len) n = (uint32_t)len;
    if (n) memcpy(stream, h->data + d->sdl_offset, n);  // an empty buffer may have no data
    stream += n;
    len -= (int)n;
    d->sdl_offset += n;
    if (d->sdl_offset < h->length) continue;
    d->queue.pop_front();
    d->sdl_offset = 0;
    d->frames_played += WaveDev_Frames(d, h);
    h->flags = (h->flags & ~(uint32_t)WAVEDEV_HDR_QUEUED) | WAVEDEV_HDR_DONE;
    d->busy = 1;
    lk.unlock();
    d->cb(d, WAVEDEV_MSG_DONE, d->instance, h, 0);  // refills and queues it again
    lk.lock();
    d->busy = 0;  // (nobody waits for it: WaveDev_Sync does not wait for "sdl")
  }
}

// SDL before 2.0.18 or so (Debian 11's 2.0.14, many handheld firmwares') opens a device only
// when its audio part was started through SDL_InitSubSystem, which it tells by that count, and
// says "Audio subsystem is not initialized". Such an SDL is recognised at the first refused
// open; from then on the audio part is started that way (only this thread touches its count).
static int g_sdl_counted, g_sdl_needs_count;

static int Sdl_AudioStart(void) {
  g_sdl_counted = g_sdl_needs_count;
  return g_sdl_counted ? SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 : SDL_AudioInit(nullptr) == 0;
}

static void Sdl_AudioStop(void) {
  if (g_sdl_counted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  else SDL_AudioQuit();
  g_sdl_counted = 0;
}

static SDL_AudioDeviceID Sdl_OpenAudio(const char *name, const SDL_AudioSpec *want,
                                       SDL_AudioSpec *have) {
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, want, have, 0);
  if (!id && !g_sdl_counted && !SDL_WasInit(SDL_INIT_AUDIO) &&
      strstr(SDL_GetError(), "not initialized")) {
    SDL_AudioQuit();
    g_sdl_needs_count = 1;
    if (!Sdl_AudioStart()) return 0;
    id = SDL_OpenAudioDevice(name, 0, want, have, 0);
  }
  return id;
}

// Starts SDL's audio part (by itself, not through SDL_InitSubSystem, whose counts the main
// thread keeps, where SDL allows) and opens the device; runs on the device thread, unlocked.
// `say` = report a failure on stderr.
static int Sdl_OpenDeviceIn(WaveDev *d, int say) {
  Sdl_QuietAlsa();
  if (!Sdl_AudioStart()) {
    if (say) Sdl_SaySilent(SDL_GetError());
    return 0;
  }
  SDL_AudioSpec want, have;
  memset(&want, 0, sizeof want);
  want.freq = (int)d->fmt.rate;
  want.format = AUDIO_S16LSB;
  want.channels = (Uint8)d->fmt.channels;
  want.samples = (Uint16)Sdl_PeriodWanted(d->fmt.rate);
  want.callback = Sdl_Pull;
  want.userdata = d;
  SDL_AudioDeviceID id = Sdl_OpenAudio(g_device_name[0] ? g_device_name : nullptr, &want, &have);
  if (!id && g_device_name[0]) {
    if (say) fprintf(stderr, "player: no sound device named %s; trying the default device\n", g_device_name);
    g_device_name[0] = 0;
    id = Sdl_OpenAudio(nullptr, &want, &have);
  }
  if (!id) {
    if (say) Sdl_SaySilent(SDL_GetError());
    Sdl_AudioStop();
    return 0;
  }
  g_period = have.samples;
  {
    std::lock_guard<std::mutex> lk(d->lock);
    d->sdl_id = id;
    d->sdl_device_frames = have.samples;
    d->sdl_offset = 0;
    d->sdl_anchored = 0;
    d->sdl_live = 1;
    d->sdl_lost = 0;
    d->pacing = 0;
  }
  SDL_PauseAudioDevice(id, 0);
  return 1;
}

// The sound driver's libraries keep what they allocate (see platform/leaks.h).
static int Sdl_OpenDevice(WaveDev *d, int say) {
  Plat_ForeignBegin();
  int ok = Sdl_OpenDeviceIn(d, say);
  Plat_ForeignEnd();
  return ok;
}

// The first open, on the device thread. Without a device the buffers play along the clock.
static int Sdl_Open(WaveDev *d) {
  if (Sdl_OpenDevice(d, 1)) return 1;
  std::lock_guard<std::mutex> lk(d->lock);
  Paced_StartHere(d, 0);
  return 0;
}

static void Sdl_CloseDevice(SDL_AudioDeviceID id) {
  Plat_ForeignBegin();
  SDL_CloseAudioDevice(id);  // waits for a request in progress
  Sdl_AudioStop();
  Plat_ForeignEnd();
}

// Called unlocked on the device thread at every turn of its loop.
static void Sdl_Watch(WaveDev *d) {
  SDL_AudioDeviceID id;
  int live, lost;
  uint32_t retry;
  {
    std::lock_guard<std::mutex> lk(d->lock);
    id = d->sdl_id, live = d->sdl_live, lost = d->sdl_lost, retry = d->sdl_retry_tick;
  }
  if (live) {
    if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) return;
    {
      std::lock_guard<std::mutex> lk(d->lock);
      d->sdl_live = 0;
      d->sdl_id = 0;
      d->sdl_lost = 1;
      d->sdl_retry_tick = Plat_Ticks() + SDL_RETRY_MS;
      // What is left of the front buffer plays along the clock, like everything after it.
      Paced_StartHere(d, d->fmt.block_align ? d->sdl_offset / d->fmt.block_align : 0);
      d->sdl_offset = 0;
    }
    g_lost++;
    fprintf(stderr, "player: the sound device went away; playing without sound until one is back\n");
    Sdl_CloseDevice(id);
    return;
  }
  if (!lost || (int32_t)(Plat_Ticks() - retry) < 0) return;
  if (Sdl_OpenDevice(d, 0)) {
    g_reopened++;
    fprintf(stderr, "player: sound device back\n");
    return;
  }
  std::lock_guard<std::mutex> lk(d->lock);
  d->sdl_retry_tick = Plat_Ticks() + SDL_RETRY_MS;
}

// While SDL takes the sound itself, nothing is due on the device thread.
static int Sdl_Due(WaveDev *d, const WaveDevHeader *h) { return d->pacing && Paced_Due(d, h); }

static void Sdl_Close(WaveDev *d) {
  SDL_AudioDeviceID id;
  {
    std::lock_guard<std::mutex> lk(d->lock);
    id = d->sdl_id;
    d->sdl_id = 0;
    d->sdl_live = 0;
  }
  if (id) Sdl_CloseDevice(id);  // none when it never opened or went away
}

int WaveDev_BufferLayout(uint32_t rate, uint32_t *frames, uint32_t *count) {
  const WaveDriver *drv = WaveDev_Driver();
  // The null device on the real clock stands in for a sound card that is not there (a desktop
  // without sound, --audio null): it runs as far ahead as a real device would, so that nothing
  // (the opening movie's first picture follows the heard sound) waits for a deep queue to play.
  // On the virtual clock, and for the capture, the handheld's layout stays.
  int null_real = drv && strcmp(drv->name, "null") == 0 && !Plat_IsVirtualClock();
  if (!drv || (drv->paced && !null_real) || rate == 0) return 0;
  if (frames) *frames = SDL_BUFFER_FRAMES;
  if (count) *count = Sdl_BufferCount(rate);
  return 1;
}

void WaveDev_GetStats(WaveDevStats *out) {
  if (!out) return;
  out->underruns = g_underruns;
  out->lost = g_lost;
  out->reopened = g_reopened;
  out->period = g_period;
  std::lock_guard<std::mutex> lk(g_dev.lock);
  out->live = g_dev.is_open && g_dev.sdl_live;
}

static const WaveDriver k_drivers[] = {
    {"sdl", 0, 1, Sdl_Open, Sdl_Due, Null_Play, Sdl_Close, Sdl_Watch},
    {"null", 1, 0, Null_Open, Paced_Due, Null_Play, Null_Close, nullptr},
    {"capture", 1, 0, Capture_Open, Paced_Due, Capture_Play, Capture_Close, nullptr},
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
enum { WAVEDEV_WAIT_MAX_MS = 100, WAVEDEV_IDLE_MS = 1000 };

// How long the front buffer h, not due yet, still waits, in ms (at least 1). Called locked.
static uint32_t WaveDev_WaitMs(WaveDev *d, const WaveDevHeader *h) {
  uint64_t ms;
  if (d->pacing) {
    // On the virtual clock time moves in jumps made by the main thread, so look often.
    if (Plat_IsVirtualClock()) return 1;
    uint32_t elapsed = Plat_Ticks() - d->pace_t0;
    if (elapsed >= 0x80000000u || d->fmt.rate == 0) return WAVEDEV_WAIT_MAX_MS;  // clock set back
    uint64_t end = d->frames_played + WaveDev_Frames(d, h) - d->pace_base;
    uint64_t due_ms = (end * 1000u + d->fmt.rate - 1) / d->fmt.rate;  // first tick it is due
    ms = due_ms > elapsed ? due_ms - elapsed : 1;
  } else {
    // SDL takes the sound itself; the thread only looks after the device now and then.
    ms = WAVEDEV_WAIT_MAX_MS;
  }
  return ms < WAVEDEV_WAIT_MAX_MS ? (uint32_t)ms : (uint32_t)WAVEDEV_WAIT_MAX_MS;
}

static void WaveDev_ThreadMain(WaveDev *d) {
  if (d->drv->opens_on_thread) d->drv->open(d);  // a failure leaves every buffer undue
  std::unique_lock<std::mutex> lk(d->lock);
  while (!d->stop) {
    if (d->drv->watch) {
      lk.unlock();
      d->drv->watch(d);
      lk.lock();
      if (d->stop) break;
    }
    if (d->paused || d->queue.empty()) {
      d->cv.wait_for(lk, std::chrono::milliseconds(d->drv->watch ? WAVEDEV_WAIT_MAX_MS : WAVEDEV_IDLE_MS));
      continue;
    }
    WaveDevHeader *h = d->queue.front();
    if (!d->drv->due(d, h)) {
      d->cv.wait_for(lk, std::chrono::milliseconds(WaveDev_WaitMs(d, h)));
      continue;
    }
    d->queue.pop_front();
    d->sdl_offset = 0;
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
  d->sdl_live = d->sdl_lost = d->sdl_anchored = 0;
  d->sdl_offset = 0;
  if (!drv->opens_on_thread && !drv->open(d)) return nullptr;
  d->t0 = d->pace_t0 = Plat_Ticks();
  d->pace_base = 0;
  d->pacing = drv->paced;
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
  // The device thread plays the buffers unless SDL's thread takes them itself, which would
  // otherwise wake it at every refill.
  if (!d->sdl_live) d->cv.notify_all();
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
  if (d->pacing) {
    int64_t frames = (int64_t)(position - d->pace_base);
    *tick = d->pace_t0 + (uint32_t)(int32_t)(frames * 1000 / (int64_t)d->fmt.rate);
    return 1;
  }
  if (!d->sdl_live || !d->sdl_anchored) return 0;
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
