// Script machine: operand evaluation, variables, flags, the step loop and dispatch by opcode,
// checkpoints, reset and the tap jump.
//
// Ranges: variables 0..2047, registers 0..6 (scripts reach 0 and 1 only), global flags
// 0..2047, read flags 0..2129919. Anything outside reads 0 and is never written.
#include <cstring>

#include "common/formats.h"
#include "player/gfx/fx.h"
#include "player/script/engine_ops.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/script/script.h"
#include "player/system/save.h"

// Game lifetime: reset at start-up and at the title; saved and loaded whole.
GameState g_game;
GameState g_checkpoint;

int g_mode = MODE_SCRIPT;
int g_next_mode = -1;

// ---- Operands ------------------------------------------------------------------------------

int32_t Var_Get(int32_t n) { return n >= 0 && n < GS_VAR_COUNT ? g_game.vars[n] : 0; }
void Var_Set(int32_t n, int32_t value) {
  if (n >= 0 && n < GS_VAR_COUNT) g_game.vars[n] = value;
}

int32_t Scr_Value(int kind, int32_t number) {
  switch (kind) {
    case SCR_DCT: return number;
    case SCR_ACT: return number == 0 || number == 1 ? g_game.regs[number] : 0;
    case SCR_VAL:
    case SCR_IVAL: return Var_Get(number);
    default: return 0;
  }
}

void Scr_Assign(int kind, int32_t number, int32_t value) {
  if (kind == SCR_ACT && (number == 0 || number == 1))
    g_game.regs[number] = value;
  else if (kind == SCR_VAL || kind == SCR_IVAL)
    Var_Set(number, value);
}

// ---- Flags ---------------------------------------------------------------------------------

static int bit_get(const uint8_t *bits, int32_t n) { return (bits[n >> 3] >> (n & 7)) & 1; }

int Flag_Get(int32_t n) {
  return n >= 0 && n < FLAG_COUNT ? bit_get(g_save.global_flags, n) : 0;
}
void Flag_Set(int32_t n, int on) {
  if (n < 0 || n >= FLAG_COUNT) return;
  uint8_t mask = (uint8_t)(1u << (n & 7));
  if (on)
    g_save.global_flags[n >> 3] |= mask;
  else
    g_save.global_flags[n >> 3] &= (uint8_t)~mask;
}
int Read_Get(int32_t n) {
  return n >= 0 && n < READ_FLAG_COUNT ? bit_get(g_save.read_flags, n) : 0;
}
void Read_Set(int32_t n) {
  if (n >= 0 && n < READ_FLAG_COUNT) g_save.read_flags[n >> 3] |= (uint8_t)(1u << (n & 7));
}

// ---- Command table -------------------------------------------------------------------------

static ScrHandler s_dispatch[SCR_OPCODE_LIMIT];
static int s_dispatch_ready;

static void install(const ScrCommand *table, int count) {
  for (int i = 0; i < count; i++)
    if (table[i].opcode >= 0 && table[i].opcode < SCR_OPCODE_LIMIT)
      s_dispatch[table[i].opcode] = table[i].handler;
}

// The machine's own commands go in first, so that a group registered later may replace them.
static void ensure_dispatch(void) {
  if (s_dispatch_ready) return;
  s_dispatch_ready = 1;
  install(g_scr_machine_commands, g_scr_machine_command_count);
}

void Scr_AddCommands(const ScrCommand *table, int count) {
  ensure_dispatch();
  install(table, count);
}

ScrHandler Scr_Handler(int opcode) {
  ensure_dispatch();
  return opcode >= 0 && opcode < SCR_OPCODE_LIMIT ? s_dispatch[opcode] : nullptr;
}

// ---- Step ----------------------------------------------------------------------------------

int Scr_Step(void) {
  if (g_game.pc < 0) return 0;
  // A script that loops without ever yielding would hold the player in one step forever; past
  // this many commands the step ends and the next one goes on where this one stopped, so the
  // window, the menu and quitting keep working.
  for (int ran = 0; ran < SCR_STEP_COMMAND_LIMIT; ran++) {
    if (!Scr_Select()) return 0;
    g_game.pc++;
    ScrHandler h = Scr_Handler(Scr_Opcode());
    if (!h || !h()) return 1;  // an opcode without a handler is skipped and ends the step
  }
  return 1;
}

void Game_Checkpoint(void) { memcpy(&g_checkpoint, &g_game, sizeof g_game); }

void Game_Reset(void) {
  memset(&g_game, 0, sizeof g_game);
  memcpy(g_game.names, Save_Names(), sizeof g_game.names);
  Game_Checkpoint();
}

void Scr_TapJump(void) {
  if (g_game.tap_jump <= 0) return;  // no target: a tap is an ordinary click
  memset(g_game.voice_names, 0, sizeof g_game.voice_names);
  memset(g_game.voice_loop, 0, sizeof g_game.voice_loop);
  Snd_StopVoice(-1);
  Fx_Finish();
  (void)Inp_TakeClick();  // taking the click empties the latch
  g_game.pc = g_game.tap_jump - 1;
  g_mode = MODE_SCRIPT;
}
