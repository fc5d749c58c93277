// Display and input backends: a table of functions chosen at start-up. The SDL2 backend shows
// the frame buffer upright in a landscape window and turns keyboard, mouse and game controller
// into window messages; the headless backend has no window, runs on the virtual clock and takes
// its input from a script file. Both save the picture as a landscape PNG.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/window.h"

struct VideoOptions {
  int scale;               // SDL: window size as this many times the picture, 1..16; 0 = none
                           // asked (the remembered window size, else 3); reduced to fit
  int picture_scale;       // SDL: 0 = the largest whole scale that fits the window, 1..16 = this
                           // scale (or the largest that fits, if less)
  int window_w, window_h;  // SDL: remembered window size in screen pixels (0 = none)
  int fullscreen;          // SDL: start in fullscreen
  int scale_mode;          // SDL: VIDEO_SCALE_INTEGER, _FIT or _STRETCH
  int rotate;              // SDL: the picture turned clockwise by 0, 90, 180 or 270 degrees
  const char *input_path;  // headless: input script, or null
  uint32_t clock_step;     // headless: virtual ms added at every message peek
  uint32_t run_for;        // headless: ask the window to close at this virtual time (0 = never)
};

// How the picture fills a window or screen larger than it: the largest whole scale, centred
// on black; the largest size of the same shape (whole-number prescale with nearest-neighbour,
// then linear to the final size, so pixel edges stay sharp); or the whole drawable.
enum { VIDEO_SCALE_INTEGER = 0, VIDEO_SCALE_FIT = 1, VIDEO_SCALE_STRETCH = 2, VIDEO_SCALE_MODES = 3 };
// The name of a scale mode as player.conf writes it ("integer", "fit", "stretch"), and back
// (-1 for a name that is none).
const char *Video_ScaleModeName(int mode);
int Video_ScaleModeFromName(const char *name);

struct VideoBackend {
  const char *name;
  // 1 when the backend can run here; on 0 it leaves nothing open.
  int (*init)(const VideoOptions *opt);
  void (*term)(void);
  // Called at every message peek: turns host events into posted messages and shows a changed
  // frame buffer. May idle briefly when nothing happened.
  void (*pump)(WndHandle main_window);
  void (*show)(int visible);
  // Optional (null in the headless backend): the window's state as Video_WindowState gives.
  int (*window_state)(int *w, int *h, int *fullscreen);
};

// Called first, before any thread starts: settles what the backends take from the environment.
void Video_Prepare(void);
// Starts the named backend ("sdl" or "headless"). When SDL cannot open a window although a
// display is there (DISPLAY or WAYLAND_DISPLAY set, or a DRM device), stderr (and an error box
// where one can be shown) names the driver and the cause and 0 is returned: the player never
// goes on invisibly. Only with no display at all does the headless backend start instead, and
// a line on stderr says so. 1 on success.
int Video_Start(const char *name, const VideoOptions *opt);
// 1 when this machine has a display the SDL backend should be able to open.
int Video_DisplayExpected(void);
void Video_Stop(void);
const VideoBackend *Video_Current(void);  // null when none runs
void Video_SetMainWindow(WndHandle window);
// Pumps the running backend (Wnd_PeekMessage calls this).
void Video_Pump(void);
// Tests: a function called at every pump before the backend's (null = none).
void Video_SetPumpHook(void (*hook)(void));
void Video_ShowWindow(int visible);

// Holds back every present until the game has drawn its first picture (1 = hold, the state
// after Video_Start; 0 = show from now on).
void Video_Hold(int hold);
// The player has nothing to do before this tick (Plat_Ticks) unless an event arrives: the
// next pump may wait for an event until then. Holds for the next pump only.
void Video_IdleUntil(uint32_t tick);

// What the window is like now, for the host settings: its size in screen pixels while
// windowed (the size it comes back to when fullscreen) and whether it is fullscreen. 0 when
// no window is shown (headless).
int Video_WindowState(int *w, int *h, int *fullscreen);
// The scale mode the window shows now (F8 cycles it); -1 when no window is shown.
int Video_ScaleMode(void);
// 1 once the backend has failed at something the run was asked to do (a screenshot line of
// the input script that could not be written); the player then ends with a non-zero status.
int Video_RunFailed(void);
// Prints the keyboard map (one table serves the window and this text).
void Video_PrintKeys(FILE *f);

// Writes the frame buffer, turned upright, as a 320 x 240 RGB PNG (host path), replacing
// the file safely. 1 on success.
int Video_SavePng(const char *host_path);
// Saves a screenshot under a new name tovan-<date>-<time>-<n>.png in the user's pictures
// folder (tovan/ in it), never over an existing file; the path goes into out. 1 on success.
int Video_SaveScreenshot(char *out, size_t cap);
// Puts UTF-8 text on the desktop's clipboard. 0 where there is none (headless, no window
// system) or it refused.
int Video_SetClipboardText(const char *utf8);
// The frame buffer, turned upright, as 320 x 240 landscape RGB565 values (row-major).
void Video_ReadLandscape(uint16_t *out);

// For backends: whether presents are held back, and the idle tick named for this pump (1 when
// one was named; taking it clears it).
int Video_IsHeld(void);
int Video_TakeIdleDeadline(uint32_t *tick);

// ---- Backends --------------------------------------------------------------------------------
extern const VideoBackend g_video_sdl;
extern const VideoBackend g_video_headless;

// SDL: reads back what the window shows (after the next present) as 320 x 240 RGB565, sampling
// the centre of every scaled pixel. 1 on success.
int SdlVideo_ReadWindow(uint16_t *out);
// SDL: shows the pending frame at once (tests).
void SdlVideo_PresentNow(void);
// SDL: how many times the window has been presented since the start (tests).
uint32_t SdlVideo_PresentCount(void);
// SDL: where the picture lies in the window's drawable, in real pixels, and at what scale.
struct SdlPictureRect {
  int out_w, out_h;  // the drawable
  int x, y, scale;   // top-left corner of the picture and its whole scale (0 when the picture
                     // is scaled by another factor: fit or stretch)
  int w, h;          // the picture's size on screen (turned, when rotated)
};
int SdlVideo_PictureRect(SdlPictureRect *out);  // 1 while a window exists
void SdlVideo_PrintKeys(FILE *f);
void SdlVideo_Prepare(void);
// SDL: why the last start failed ("the x11 video driver ...: cause"); "" when it did not, or
// when SDL found no display at all.
const char *SdlVideo_FailReason(void);
// SDL: shows a failed start's text in an error box where the video driver could still show one.
void SdlVideo_ShowFailure(const char *text);
int SdlVideo_ScaleMode(void);  // -1 without a window
// SDL: the renderer path the window draws with, as --timing names it ("" without a window).
const char *SdlVideo_PathName(void);

// Headless: the number of input-script lines not yet carried out.
int HeadlessVideo_PendingLines(void);
int HeadlessVideo_Failed(void);  // a screenshot line could not be written
