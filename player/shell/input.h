// The input model: the pointer position, a click latch, a direction latch and the skip flag.
// The window procedure fills them; the scenario engine takes a click or a direction at most
// once, and only within 200 ms of when it happened.
#pragma once
#include <cstdint>

enum { INP_NONE = 0, INP_PRIMARY = 1, INP_SECONDARY = 2 };  // click kinds
enum { INP_UP = 1, INP_DOWN = 2, INP_LEFT = 3, INP_RIGHT = 4 };  // directions
enum { INP_EXPIRY_MS = 200 };

void Inp_SetPointer(int x, int y);
void Inp_ButtonDown(void);
void Inp_Click(int kind);
void Inp_Direction(int dir);
// Latches a click as the player's own (auto mode): no tap jump, the skip flag stays.
void Inp_LatchClick(int kind);
int Inp_TakeClick(void);
int Inp_TakeDirection(void);
void Inp_GetPointer(int *x, int *y);
int Inp_IsSkipping(void);
// Sets (1) or clears (0) the skip flag: the message window starts skip mode over read text, the
// game flow ends it.
void Inp_SetSkip(int on);
// The desktop's skip key (held: skips): its press starts skip mode as the handheld's left key
// does outside a choice (unless the skip lock is set; a set tap-jump target is taken), its
// release ends it. During a choice the press does nothing.
void Inp_SkipKey(int down);
// Forgets every latch, the pointer and the skip flag (start-up and tests).
void Inp_Reset(void);
