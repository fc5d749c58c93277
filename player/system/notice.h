// Notices of the desktop port drawn over the picture: a short line of text that goes away by
// itself (quick save and load) and the marker of auto mode. Both are drawn with the game's own
// font on a darkened band straight into the frame buffer after the display flush, so they never
// touch the planes or the window layer the game draws in; whenever a flush is about to cover
// one of them, or one changes or goes away, its rectangle is marked dirty first, so the flush
// puts the picture under it back and the notice is drawn again over a clean picture.
#pragma once
#include <cstdint>

enum { NOTICE_MS = 1500 };  // how long a notice stays

// Shows a notice (Shift-JIS, at most 63 bytes kept) for NOTICE_MS from now.
void Notice_Show(const char *text);
// The auto-mode marker on (1) or off (0).
void Notice_SetMarker(int on);
// The shell calls these around every display flush of the game loop.
void Notice_BeforeFlush(void);
void Notice_AfterFlush(void);
// Text of the notice on screen, or "" (tests).
const char *Notice_Text(void);
// Forgets both (start-up and tests).
void Notice_Reset(void);
