// The display: the connection to the game API, the flush that turns the landscape picture a
// quarter turn into the portrait frame buffer while blending the message-window layer over it,
// and the whole-screen clear, save and restore.
//
// Landscape pixel (x, y), x 0..319 to the right and y 0..239 downward, lives at
//   frame buffer + (319 - x) * y pitch + y * x pitch
// (frame-buffer column y, row 319 - x), with both pitches used as the game API reports them,
// signs included. Every routine that writes the frame buffer ends the drawing access before it
// returns.
#pragma once
#include <cstdint>

#include "platform/gapi.h"

// Read once after the display opened (Disp_ReadProperties).
extern GapiDisplayProperties g_disp_props;
extern GapiKeyList g_disp_keys;
// Drawing accesses ended since start (every Disp_End that held a pointer): whoever drew, the
// flush, a movie frame or a menu.
extern uint32_t g_disp_frames;

int Disp_Open(WndHandle window);  // the game API's result (0 = failure)
void Disp_Close(void);
int Disp_OpenInput(void);         // the game API's result
void Disp_ReadProperties(void);
uint8_t *Disp_Begin(void);        // the held frame-buffer pointer, or null
void Disp_End(void);
void Disp_Clear(void);            // all 320 x 240 positions black
void Disp_Suspend(void);
void Disp_Resume(void);
// Copies the dirty rectangle (player/gfx/planes.h) to the frame buffer and empties it; keeps
// it when no drawing access can be had.
void Disp_Flush(void);
// All 320 x 240 positions out of / into a row-major landscape buffer of PLANE_PIXELS values.
// 0 when no drawing access could be had.
int Disp_SaveScreen(uint16_t *out);
int Disp_RestoreScreen(const uint16_t *in);
