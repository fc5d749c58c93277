// Display and input backends: a table of functions chosen at start-up. The SDL2 backend shows
// the frame buffer upright in a landscape window and turns keyboard, mouse and game controller
// into window messages; the headless backend has no window, runs on the virtual clock and takes
// its input from a script file. Both save the picture as a landscape PNG.
#pragma once
#include <cstdint>

#include "platform/window.h"

struct VideoOptions {
  int scale;               // SDL: integer window scale, 1..16
  int fullscreen;          // SDL: start in fullscreen
  const char *input_path;  // headless: input script, or null
  uint32_t clock_step;     // headless: virtual ms added at every message peek
  uint32_t run_for;        // headless: ask the window to close at this virtual time (0 = never)
};

struct VideoBackend {
  const char *name;
  // 1 when the backend can run here; on 0 it leaves nothing open.
  int (*init)(const VideoOptions *opt);
  void (*term)(void);
  // Called at every message peek: turns host events into posted messages and shows a changed
  // frame buffer. May idle briefly when nothing happened.
  void (*pump)(WndHandle main_window);
  void (*show)(int visible);
};

// Starts the named backend ("sdl" or "headless"). When SDL cannot open a display, the headless
// backend starts instead and a line on stderr says so. 1 on success.
int Video_Start(const char *name, const VideoOptions *opt);
void Video_Stop(void);
const VideoBackend *Video_Current(void);  // null when none runs
void Video_SetMainWindow(WndHandle window);
// Pumps the running backend (Wnd_PeekMessage calls this).
void Video_Pump(void);
void Video_ShowWindow(int visible);

// Writes the frame buffer, turned upright, as a 320 x 240 RGB PNG (host path). 1 on success.
int Video_SavePng(const char *host_path);
// The frame buffer, turned upright, as 320 x 240 landscape RGB565 values (row-major).
void Video_ReadLandscape(uint16_t *out);

// ---- Backends --------------------------------------------------------------------------------
extern const VideoBackend g_video_sdl;
extern const VideoBackend g_video_headless;

// SDL: reads back what the window shows (after the next present) as 320 x 240 RGB565, sampling
// the centre of every scaled pixel. 1 on success.
int SdlVideo_ReadWindow(uint16_t *out);
// SDL: shows the pending frame at once (tests).
void SdlVideo_PresentNow(void);

// Headless: the number of input-script lines not yet carried out.
int HeadlessVideo_PendingLines(void);
