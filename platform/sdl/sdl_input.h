// Between the SDL window (sdl_video.cpp) and its input (sdl_input.cpp): keyboard and game
// controllers turned into the window messages of the actions (platform/actions.h).
#pragma once
#include <SDL.h>

#include "platform/window.h"

// The window's own actions (fullscreen, screenshot), carried out on a press.
void SdlVideo_WindowAction(WndHandle w, int code);

// Start and end of a window: nothing held, no pad open.
void SdlInput_Start(void);
void SdlInput_Stop(void);
// One host event: 1 when it was a key or game-controller event (handled here).
int SdlInput_Event(WndHandle w, const SDL_Event *e);
// Repeats of the pad's held directions that are due.
void SdlInput_Pump(WndHandle w);
// How many ms from now the next repeat is due (at most cap).
uint32_t SdlInput_WaitCap(uint32_t cap);
