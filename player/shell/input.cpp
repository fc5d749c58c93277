// The input latches. Each latch holds one kind and the tick count when it was set; taking it
// clears it, and a latch older than 200 ms (unsigned difference, so the counter may wrap)
// reads as nothing. The left key starts skip mode; every other key, tap or button ends it. The
// desktop's skip key skips while it is held.
#include "player/shell/input.h"

#include "platform/plat.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/script/script.h"

// Process lifetime, cleared by Inp_Reset.
static int s_pointer_x, s_pointer_y;
static int s_click_kind;
static uint32_t s_click_time;
static int s_dir_kind;
static uint32_t s_dir_time;
static int s_skip;

void Inp_Reset(void) {
  s_pointer_x = s_pointer_y = 0;
  s_click_kind = s_dir_kind = 0;
  s_click_time = s_dir_time = 0;
  s_skip = 0;
}

void Inp_SetPointer(int x, int y) {
  s_pointer_x = x;
  s_pointer_y = y;
}

void Inp_ButtonDown(void) { s_skip = 0; }

// A set tap-jump target takes the click instead of the latch.
static void PrimaryOrJump(int kind) {
  if (g_game.tap_jump > 0) {
    Scr_TapJump();
    return;
  }
  s_click_kind = kind;
  s_click_time = Plat_Ticks();
}

void Inp_Click(int kind) {
  s_skip = 0;
  PrimaryOrJump(kind);
}

void Inp_LatchClick(int kind) {
  s_click_kind = kind;
  s_click_time = Plat_Ticks();
}

void Inp_Direction(int dir) {
  s_skip = 0;
  if (dir == INP_LEFT && g_mode != MODE_CHOICE) {
    if (!g_game.skip_lock) s_skip = 1;
    if (g_game.tap_jump > 0) Scr_TapJump();
    return;
  }
  if (dir == INP_RIGHT && g_mode == MODE_PAGE_WAIT) {
    PrimaryOrJump(INP_PRIMARY);
    return;
  }
  s_dir_kind = dir;
  s_dir_time = Plat_Ticks();
}

void Inp_SkipKey(int down) {
  s_skip = 0;
  if (!down || g_mode == MODE_CHOICE) return;
  if (!g_game.skip_lock) s_skip = 1;
  if (g_game.tap_jump > 0) Scr_TapJump();
}

static int Take(int *kind, uint32_t stamp) {
  int k = *kind;
  *kind = 0;
  return (uint32_t)(Plat_Ticks() - stamp) < INP_EXPIRY_MS ? k : 0;
}

int Inp_TakeClick(void) { return Take(&s_click_kind, s_click_time); }
int Inp_TakeDirection(void) { return Take(&s_dir_kind, s_dir_time); }

void Inp_GetPointer(int *x, int *y) {
  if (x) *x = s_pointer_x;
  if (y) *y = s_pointer_y;
}

int Inp_IsSkipping(void) {
  if (g_game.skip_lock) {
    s_skip = 0;
    return 0;
  }
  return s_skip;
}

void Inp_SetSkip(int on) { s_skip = on ? 1 : 0; }
