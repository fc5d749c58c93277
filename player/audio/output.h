// Wave output: buffers of stereo frames circulate between the device and the mixer; each
// played buffer is refilled from Mix_Fill on the device's thread and queued again. Four buffers
// of 2304 frames (418 ms at 22050 Hz) on the paced devices ("null", "capture"); on the desktop's
// sound device a few buffers of 288 frames, so that a sound started now is heard some tens of
// ms later (platform/waveout.h, WaveDev_BufferLayout).
#pragma once
#include <cstdint>

struct WaveDev;
struct WaveDevHeader;

enum {
  WAVEOUT_BUFFERS = 4, WAVEOUT_FRAMES = 2304, WAVEOUT_BUFFER_BYTES = WAVEOUT_FRAMES * 4,
  WAVEOUT_MAX_BUFFERS = 32,
};

int WaveOut_Open(int32_t rate, int32_t channels);  // 0 on success, 1 on failure
void WaveOut_Close(void);
void WaveOut_Restart(void);
void WaveOut_Callback(WaveDev *dev, uint32_t msg, uintptr_t instance, WaveDevHeader *hdr, uintptr_t extra);
int WaveOut_IsOpen(void);
// The tick at which the mixer's frame mix_frame (counted as Mix_FramesMixed counts) is heard:
// the refills follow the silent buffers of the open on the device in order. 0 when unknown (closed,
// not yet mixed for this output, or the device cannot tell yet).
int WaveOut_HeardTick(uint64_t mix_frame, uint32_t *tick);
// Lets the output catch up with the tick counter before a mixer change (see platform/waveout.h).
void WaveOut_Sync(void);
