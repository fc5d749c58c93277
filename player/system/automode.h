// Auto mode of the desktop port: pages turn by themselves. A page waits until it is typed out
// and every voice has ended, then for a pause of auto_pause_ms + auto_pause_per_char_ms for
// each character of the page (host settings, 2000 and 100 by default); then it turns as if
// tapped. The port's auto key turns the mode on and off; any tap or other key ends it. A small
// marker shows while it is on.
#pragma once
#include <cstdint>

void Auto_Toggle(void);
void Auto_Stop(void);
int Auto_IsOn(void);
// Called by the page wait at every step: 1 when the page is to turn now.
int Auto_PageTurnDue(void);
// Called when the page wait ends however it ended: the next page's clock starts afresh.
void Auto_PageEnded(void);
// The pause after a page of this many characters, in ms.
uint32_t Auto_PauseMs(int chars);
// The port's faster (1) and slower (0) keys: the pause moves to the next of the steps in
// AUTO_PACE_STEPS (the part per character in proportion, 1/20 of it), a notice shows the new
// pause, and player.conf keeps it. Auto mode stays as it was. Returns the new pause in ms.
enum { AUTO_PACE_STEPS = 8 };
extern const int g_auto_pace_ms[AUTO_PACE_STEPS];
int Auto_ChangePace(int faster);
