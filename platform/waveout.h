// Wave output device: a pull model in the manner of a waveform-audio interface. The caller
// queues prepared buffers; a thread of the layer plays them in order and, when one has been
// played, hands it back through the buffer-done callback on that thread, where the caller
// refills and queues it again.
//
// Drivers (chosen with WaveDev_Configure before opening):
//   "sdl"     SDL audio. SDL's audio thread takes the sound from the front of the queue a device
//             period at a time; a buffer counts as played once it has been taken whole, and is
//             handed back on that thread. A device that goes away is closed and looked for
//             again every second; meanwhile, and when there is no device at all, the buffers
//             are played silently along Plat_Ticks as "null" plays them.
//   "null"    plays nothing; buffers are consumed at the pace of Plat_Ticks, so at real-time
//             pace on the real clock and following the virtual clock in headless runs.
//   "capture" like "null", and writes every buffer it plays to a 16-bit PCM WAV file.
// Without a choice the layer takes "null" while the virtual clock is on, else "sdl".
//
// Pacing of "null" and "capture": the device keeps its own timeline starting at the tick of
// WaveDev_Open. The n-th buffer is played (and handed back) once Plat_Ticks has reached the end
// of its stretch of sound, i.e. t0 + (frames of buffers 0..n) * 1000 / rate ms. A capture file
// therefore holds the sound exactly as a listener would hear it along the tick counter: sample
// s of the file belongs to tick t0 + s * 1000 / rate. Because the layer's thread may run late,
// WaveDev_Sync lets the main thread wait until every buffer due by the current tick has been
// played; the player calls it before each mixer operation, so on the virtual clock a sound
// started at tick t lands at the same place in the capture on every run. Reopening the same
// capture path in one process appends to the file (the time the device was closed is absent
// from it); the WAV header is brought up to date at every close.
#pragma once
#include <cstdint>

enum {
  WAVEDEV_MSG_DONE = 0x3BD,  // buffer-done message
  WAVEDEV_FORMAT_PCM = 1,
};

// Capability bits of the 16-bit formats, by rate and channel count.
enum {
  WAVEDEV_CAP_11K_MONO = 0x4,
  WAVEDEV_CAP_11K_STEREO = 0x8,
  WAVEDEV_CAP_22K_MONO = 0x40,
  WAVEDEV_CAP_22K_STEREO = 0x80,
  WAVEDEV_CAP_44K_MONO = 0x400,
  WAVEDEV_CAP_44K_STEREO = 0x800,
};

// Header flags kept by the layer.
enum { WAVEDEV_HDR_DONE = 1, WAVEDEV_HDR_PREPARED = 2, WAVEDEV_HDR_QUEUED = 16 };

struct WaveDevFormat {
  uint16_t format_tag;  // WAVEDEV_FORMAT_PCM
  uint16_t channels;    // 1 or 2
  uint32_t rate;
  uint32_t avg_bytes_per_sec;
  uint16_t block_align;
  uint16_t bits;  // 16
  uint16_t extra_size;
};

struct WaveDevCaps {
  char name[32];
  uint32_t formats;  // WAVEDEV_CAP_ bits
  uint16_t channels;
};

struct WaveDevHeader {
  uint8_t *data;
  uint32_t length;  // bytes
  uintptr_t user;
  uint32_t flags;   // WAVEDEV_HDR_ bits, kept by the layer
};

struct WaveDev;
typedef void (*WaveDevCallback)(WaveDev *dev, uint32_t msg, uintptr_t instance, WaveDevHeader *hdr,
                                uintptr_t extra);

// driver: "sdl", "null" or "capture" (null/empty = the default); capture_path: the WAV file
// the capture driver writes (a host path; default "capture.wav").
void WaveDev_Configure(const char *driver, const char *capture_path);
// The SDL output device to open by name; null or "" = the system's default device.
void WaveDev_SetDeviceName(const char *name);
// 1 when the capture file can be written (it is created, empty); otherwise a line on stderr
// says why and 0 is returned, so a run never plays on with its capture silently lost.
int WaveDev_CanCapture(const char *host_path);
int WaveDev_Count(void);                          // number of output devices
int WaveDev_GetCaps(int id, WaveDevCaps *out);    // 1 on success
// Opens device id; null when the id, the format or the driver fails. One device at a time.
WaveDev *WaveDev_Open(int id, const WaveDevFormat *fmt, WaveDevCallback cb, uintptr_t instance);
int WaveDev_Prepare(WaveDev *dev, WaveDevHeader *hdr);    // 1 on success
int WaveDev_Unprepare(WaveDev *dev, WaveDevHeader *hdr);  // 0 while the buffer is queued
int WaveDev_Write(WaveDev *dev, WaveDevHeader *hdr);      // queues a prepared buffer; 1 on success
int WaveDev_Pause(WaveDev *dev);
int WaveDev_Reset(WaveDev *dev);  // hands every queued buffer back through the callback, unplayed
int WaveDev_Close(WaveDev *dev);  // 0 (and stays open) while buffers are queued
// Waits until the open "null"/"capture" device has played every buffer due by the current
// tick; returns at once for "sdl" or when nothing is open. Never call it from the callback.
void WaveDev_Sync(void);
// The tick at which frame `position` of the sound queued on the open device since WaveDev_Open
// (buffers counted in the order they were queued) is heard, or was: 1 and *tick, or 0 when
// not known (nothing open; "sdl" before its first buffer reached SDL). "null" and "capture"
// hear frame p at t0 + p * 1000 / rate, as their pacing says; "sdl" counts from the last buffer
// it handed to SDL, what SDL still held queued before it and the device's own buffer.
int WaveDev_HeardTick(uint64_t position, uint32_t *tick);
// The buffers the open driver wants circulating: 1 and their frames and number for "sdl"
// (small buffers, about WaveDev_SetAheadMs of sound in all); 0 for "null" and "capture", which
// keep the caller's own layout.
int WaveDev_BufferLayout(uint32_t rate, uint32_t *frames, uint32_t *count);
// How much sound "sdl" keeps queued ahead of the device, in ms (0 = the default, 20).
void WaveDev_SetAheadMs(int ms);
// What the "sdl" driver has met since the process started.
struct WaveDevStats {
  uint32_t underruns;  // requests of the device that found no sound ready, or came so late
                       // that the device must have run dry
  uint32_t lost;       // times the device went away
  uint32_t reopened;   // times a device was found again after that
  uint32_t period;     // the last device's period in frames (0 = none opened)
  int live;            // a device plays the sound now
};
void WaveDev_GetStats(WaveDevStats *out);
// Tests: the capability bits every device reports (0 = all), to reach the format fallback.
void WaveDev_SetCapsMask(uint32_t formats);
