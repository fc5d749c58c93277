// Wave output over the platform's wave device. The callback runs on the device's thread;
// Open, Close and Restart run on the main thread. g_out_lock orders the callback's check of a
// buffer's data pointer against Close making the buffers inert, so once Close has nulled them
// no callback refills or requeues a buffer, and the memory is freed only after the device is
// closed.
#include "player/audio/output.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/plat.h"
#include "platform/waveout.h"
#include "player/audio/mixer.h"

struct WaveOutState {  // process lifetime; in-memory only
  WaveDev *device;
  uint8_t *memory;  // the buffers back to back
  int32_t frames_per_buffer;
  uint32_t buffer_bytes;
  int32_t buffer_count;  // WAVEOUT_BUFFERS, or what the desktop device asks for
  WaveDevHeader headers[WAVEOUT_MAX_BUFFERS];
  int32_t is_open;
  int32_t last_rate, last_channels;
  // The mixer's frame count when the first refill since the open began: that refill went to
  // the device right after the silent buffers. Under g_out_lock.
  int32_t filled;
  uint64_t mix_base;
};

static WaveOutState g_out;
static std::mutex g_out_lock;

enum { WAVEOUT_CLOSE_ATTEMPTS = 10, WAVEOUT_CLOSE_WAIT_MS = 500 };

static uint32_t WaveOut_WantedCap(int32_t rate, int32_t channels) {
  int stereo = channels == 2;
  if (rate == 11025) return stereo ? WAVEDEV_CAP_11K_STEREO : WAVEDEV_CAP_11K_MONO;
  if (rate == 44100) return stereo ? WAVEDEV_CAP_44K_STEREO : WAVEDEV_CAP_44K_MONO;
  return stereo ? WAVEDEV_CAP_22K_STEREO : WAVEDEV_CAP_22K_MONO;
}

static int WaveOut_FindDevice(uint32_t cap) {
  int n = WaveDev_Count();
  for (int i = 0; i < n; i++) {
    WaveDevCaps caps;
    if (WaveDev_GetCaps(i, &caps) && (caps.formats & cap)) return i;
  }
  return -1;
}

int WaveOut_Open(int32_t rate, int32_t channels) {
  if (g_out.is_open) return 1;
  uint32_t cap = WaveOut_WantedCap(rate, channels);
  int id = WaveOut_FindDevice(cap);
  if (id < 0 && cap != WAVEDEV_CAP_22K_STEREO) id = WaveOut_FindDevice(WAVEDEV_CAP_22K_STEREO);
  if (id < 0) return 1;
  // The last parameters survive a failed open so that a later restart can try again.
  int32_t last_rate = g_out.last_rate, last_channels = g_out.last_channels;
  memset(&g_out, 0, sizeof g_out);
  g_out.last_rate = last_rate;
  g_out.last_channels = last_channels;
  // The handheld's four buffers of 2304 frames, unless the device mixes closer to the speaker
  // (the desktop: a few small buffers). The mixer gives the same samples either way: every
  // size is a multiple of its fade step.
  uint32_t frames = WAVEOUT_FRAMES, count = WAVEOUT_BUFFERS;
  if (!WaveDev_BufferLayout((uint32_t)rate, &frames, &count) || frames == 0 || count == 0 ||
      count > WAVEOUT_MAX_BUFFERS || frames > WAVEOUT_FRAMES || frames % MIX_FADE_FRAMES != 0) {
    frames = WAVEOUT_FRAMES;
    count = WAVEOUT_BUFFERS;
  }
  g_out.frames_per_buffer = (int32_t)frames;
  g_out.buffer_bytes = frames * 4;
  g_out.buffer_count = (int32_t)count;
  g_out.memory = (uint8_t *)calloc(count, g_out.buffer_bytes);
  if (!g_out.memory) return 1;
  for (uint32_t j = 0; j < count; j++) {
    g_out.headers[j].data = g_out.memory + (size_t)j * g_out.buffer_bytes;
    g_out.headers[j].length = g_out.buffer_bytes;
    g_out.headers[j].user = (uintptr_t)j;
  }
  WaveDevFormat fmt = {};
  fmt.format_tag = WAVEDEV_FORMAT_PCM;
  fmt.channels = (uint16_t)channels;
  fmt.rate = (uint32_t)rate;
  fmt.avg_bytes_per_sec = (uint32_t)rate * 4;
  fmt.block_align = 4;
  fmt.bits = 16;
  g_out.device = WaveDev_Open(id, &fmt, WaveOut_Callback, 0);
  if (!g_out.device) {
    free(g_out.memory);
    g_out.memory = nullptr;
    return 1;
  }
  for (int j = 0; j < g_out.buffer_count; j++) {
    WaveDev_Prepare(g_out.device, &g_out.headers[j]);
    WaveDev_Write(g_out.device, &g_out.headers[j]);
  }
  g_out.last_rate = rate;
  g_out.last_channels = channels;
  g_out.is_open = 1;
  return 0;
}

void WaveOut_Callback(WaveDev *dev, uint32_t msg, uintptr_t instance, WaveDevHeader *hdr, uintptr_t extra) {
  (void)instance;
  (void)extra;
  if (msg != WAVEDEV_MSG_DONE || !hdr) return;
  std::lock_guard<std::mutex> lock(g_out_lock);
  WaveDev_Unprepare(dev, hdr);
  if (!hdr->data) return;
  if (!g_out.filled) {
    g_out.mix_base = Mix_FramesMixed();
    g_out.filled = 1;
  }
  Mix_Fill((int16_t *)hdr->data, (uint32_t)g_out.frames_per_buffer);
  WaveDev_Prepare(dev, hdr);
  WaveDev_Write(dev, hdr);
}

void WaveOut_Close(void) {
  if (!g_out.is_open) return;
  // Everything due by now is played first, so on a virtual clock the output (and a capture of
  // it) reaches the moment of the close however far the device's thread had got.
  WaveDev_Sync();
  {
    std::lock_guard<std::mutex> lock(g_out_lock);
    for (int j = 0; j < g_out.buffer_count; j++) {
      WaveDev_Unprepare(g_out.device, &g_out.headers[j]);  // fails while queued; ignored
      g_out.headers[j].data = nullptr;
    }
  }
  WaveDev_Pause(g_out.device);
  WaveDev_Reset(g_out.device);
  for (int attempt = 0; attempt < WAVEOUT_CLOSE_ATTEMPTS; attempt++) {
    if (WaveDev_Close(g_out.device)) break;
    Plat_Sleep(WAVEOUT_CLOSE_WAIT_MS);
  }
  free(g_out.memory);
  g_out.memory = nullptr;
  g_out.device = nullptr;
  g_out.is_open = 0;
}

void WaveOut_Restart(void) {
  WaveOut_Close();
  if (g_out.last_rate) WaveOut_Open(g_out.last_rate, g_out.last_channels);
}

int WaveOut_IsOpen(void) { return g_out.is_open; }

int WaveOut_HeardTick(uint64_t mix_frame, uint32_t *tick) {
  if (!g_out.is_open) return 0;
  uint64_t position;
  {
    std::lock_guard<std::mutex> lock(g_out_lock);
    if (!g_out.filled || mix_frame < g_out.mix_base) return 0;  // mixed before this open
    position = (uint64_t)g_out.buffer_count * (uint32_t)g_out.frames_per_buffer + (mix_frame - g_out.mix_base);
  }
  return WaveDev_HeardTick(position, tick);
}

void WaveOut_Sync(void) { WaveDev_Sync(); }
