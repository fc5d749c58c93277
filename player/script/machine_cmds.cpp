// The machine's own commands: assignment and arithmetic, logic and comparisons, jumps, calls
// and returns, global flags, the pointer, the tick count, the skip lock and the end.
//
// Arithmetic wraps at 32 bits (as the handheld's registers do); a division by 0 gives 0.
#include <cstring>

#include "platform/plat.h"
#include "player/gfx/sprite.h"
#include "player/script/engine_ops.h"
#include "player/script/gamestate.h"
#include "player/script/script.h"
#include "player/script/texts.h"

enum { GO_ON = 1, YIELD = 0 };

// Reads the destination operand and the source value of a two-operand command.
struct Dest {
  int kind;
  int32_t number;
};
static Dest read_dest(void) {
  Dest d;
  d.kind = Scr_ReadArg(&d.number);
  return d;
}

static int cmd_set(void) {
  Dest a = read_dest();
  Scr_Assign(a.kind, a.number, Scr_ReadValue(nullptr));
  return GO_ON;
}

static int32_t wrap_add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
static int32_t wrap_sub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
static int32_t wrap_mul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
static int32_t safe_div(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return wrap_sub(0, a);  // INT32_MIN / -1 wraps instead of trapping
  return a / b;                        // truncated towards zero
}

static int arith(int32_t (*op)(int32_t, int32_t)) {
  Dest a = read_dest();
  int32_t b = Scr_ReadValue(nullptr);
  Scr_Assign(a.kind, a.number, op(Scr_Value(a.kind, a.number), b));
  return GO_ON;
}
static int cmd_add(void) { return arith(wrap_add); }
static int cmd_sub(void) { return arith(wrap_sub); }
static int cmd_mul(void) { return arith(wrap_mul); }
static int cmd_div(void) { return arith(safe_div); }

static int cmd_or(void) {
  int32_t a = Scr_ReadValue(nullptr), b = Scr_ReadValue(nullptr);
  g_game.regs[0] = (a != 0 || b != 0);
  return GO_ON;
}
static int cmd_and(void) {
  int32_t a = Scr_ReadValue(nullptr), b = Scr_ReadValue(nullptr);
  g_game.regs[0] = (a != 0 && b != 0);
  return GO_ON;
}

static int compare(int (*test)(int32_t, int32_t)) {
  Dest a = read_dest();
  int32_t b = Scr_ReadValue(nullptr), c = Scr_ReadValue(nullptr);
  Scr_Assign(a.kind, a.number, test(b, c));
  return GO_ON;
}
static int t_eq(int32_t b, int32_t c) { return b == c; }
static int t_ne(int32_t b, int32_t c) { return b != c; }
static int t_le(int32_t b, int32_t c) { return b <= c; }
static int t_ge(int32_t b, int32_t c) { return b >= c; }
static int t_lt(int32_t b, int32_t c) { return b < c; }
static int t_gt(int32_t b, int32_t c) { return b > c; }
static int cmd_eq(void) { return compare(t_eq); }
static int cmd_ne(void) { return compare(t_ne); }
static int cmd_le(void) { return compare(t_le); }
static int cmd_ge(void) { return compare(t_ge); }
static int cmd_lt(void) { return compare(t_lt); }
static int cmd_gt(void) { return compare(t_gt); }

// ---- Jumps, calls, returns -----------------------------------------------------------------

static int cmd_jump(void) {
  int32_t target;
  if (Scr_ReadArg(&target) == SCR_INDEX) g_game.pc = target;
  return YIELD;  // a loop closed by this jump takes one game step per round
}

static int cond_jump(int when_nonzero) {
  int32_t a = Scr_ReadValue(nullptr);
  int32_t target;
  int kind = Scr_ReadArg(&target);
  if (kind == SCR_INDEX && ((a != 0) == (when_nonzero != 0))) g_game.pc = target;
  return GO_ON;
}
static int cmd_jumpif(void) { return cond_jump(1); }
static int cmd_jumpifnot(void) { return cond_jump(0); }

// A depth read from a damaged save is brought back into 0..8 before it is used.
static int32_t depth(void) {
  if (g_game.call_depth < 0) g_game.call_depth = 0;
  if (g_game.call_depth > GS_CALL_DEPTH) g_game.call_depth = GS_CALL_DEPTH;
  return g_game.call_depth;
}

// Pushes a return frame unless all 8 are in use (the call then becomes a plain jump).
static void push_frame(const char *script) {
  int32_t d = depth();
  if (d >= GS_CALL_DEPTH) return;
  CallFrame *f = &g_game.calls[d];
  memset(f->script, 0, sizeof f->script);
  strncpy(f->script, script, sizeof f->script - 1);
  f->return_pc = g_game.pc;
  g_game.call_depth = d + 1;
}

static int cmd_call(void) {
  int32_t target;
  Scr_ReadArg(&target);  // the number as read, whatever its kind
  push_frame("");
  g_game.pc = target;
  return GO_ON;
}

// Loads script name at its command 0, or at label when one is given. A failed load leaves the
// program counter at -1 and the step loop then ends the program.
static void enter_script(const char *name, const char *label) {
  char copy[SCR_NAME_MAX + 1];
  strncpy(copy, name, SCR_NAME_MAX);
  copy[SCR_NAME_MAX] = 0;
  g_game.pc = 0;
  Scr_Load(copy, label);
}

static int cmd_callscript(void) {
  const char *name;
  if (!Scr_ReadString(&name)) return GO_ON;
  char current[GS_NAME32 + 1];
  memcpy(current, g_game.script_name, GS_NAME32);
  current[GS_NAME32] = 0;
  push_frame(current);
  enter_script(name, nullptr);
  return GO_ON;
}

static int cmd_calllabel(void) {
  const char *name, *label;
  int have_name = Scr_ReadString(&name);
  int have_label = Scr_ReadString(&label);
  // Both must be strings: a label that is a number (or missing) does nothing, rather than
  // entering the other script at its command 0.
  if (!have_name || !have_label) return GO_ON;
  char label_copy[SCR_LABEL_NAME + 1];
  strncpy(label_copy, label, SCR_LABEL_NAME);
  label_copy[SCR_LABEL_NAME] = 0;
  char current[GS_NAME32 + 1];
  memcpy(current, g_game.script_name, GS_NAME32);
  current[GS_NAME32] = 0;
  push_frame(current);
  enter_script(name, label_copy);
  return GO_ON;
}

static int cmd_goto(void) {
  const char *name;
  if (Scr_ReadString(&name)) enter_script(name, nullptr);
  return GO_ON;
}

// The scenario has returned from its outermost script: the title comes back, with the game
// state (variables, flags) left as it is.
static void scenario_to_title(void) {
  Snd_StopBgm(0);
  memset(g_game.bgm_name, 0, sizeof g_game.bgm_name);
  g_game.bgm_loop = 0;
  g_game.pc = 0;
  Spr_ClearAll();
  Spr_LoadChoiceFrame();
  Msg_Expand(g_txt_scenario_names[0], g_game.save_label, (int)sizeof g_game.save_label);
  if (!Scr_Load("TITLE", nullptr)) g_game.pc = -1;
}

static int cmd_return(void) {
  int32_t d = depth();
  if (d == 0) {
    scenario_to_title();
    return GO_ON;
  }
  CallFrame *f = &g_game.calls[d - 1];
  g_game.call_depth = d - 1;
  g_game.pc = f->return_pc;
  char name[GS_NAME32 + 1];
  memcpy(name, f->script, GS_NAME32);
  name[GS_NAME32] = 0;
  memset(f, 0, sizeof *f);
  if (name[0] && !Scr_Load(name, nullptr)) g_game.pc = -1;
  return GO_ON;
}

// ---- Flags, pointer, ticks, skip lock, end -------------------------------------------------

static int cmd_flag(void) {
  int32_t a = Scr_ReadValue(nullptr);
  if (Scr_ArgCount() == 2)
    Flag_Set(a, Scr_ReadValue(nullptr) != 0);
  else
    g_game.regs[0] = Flag_Get(a);
  return YIELD;
}

static int cmd_pointer(void) {
  int32_t a = Scr_ReadValue(nullptr);
  int x = 0, y = 0;
  if (a == 11 || a == 12) {
    Inp_GetPointer(&x, &y);
    g_game.regs[0] = a == 11 ? x : y;
  }
  return GO_ON;
}

static int cmd_ticks(void) {
  uint32_t now = Plat_Ticks();
  if (Scr_ArgCount() == 1) now -= (uint32_t)Scr_ReadValue(nullptr);
  g_game.regs[0] = (int32_t)now;
  return YIELD;
}

static int cmd_skiplock(void) {
  g_game.skip_lock = Scr_ReadValue(nullptr) == 0 ? 1 : 0;
  return GO_ON;
}

static int cmd_end(void) {
  g_game.pc = -1;  // the step loop finds no command and ends the program at once
  return GO_ON;
}

const ScrCommand g_scr_machine_commands[] = {
    {2, cmd_set},        {8, cmd_add},        {9, cmd_sub},          {10, cmd_mul},
    {11, cmd_div},       {16, cmd_or},        {17, cmd_and},         {32, cmd_eq},
    {40, cmd_eq},        {46, cmd_eq},        {33, cmd_ne},          {41, cmd_ne},
    {47, cmd_ne},        {34, cmd_le},        {42, cmd_le},          {35, cmd_ge},
    {43, cmd_ge},        {36, cmd_lt},        {44, cmd_lt},          {37, cmd_gt},
    {45, cmd_gt},        {48, cmd_jump},      {49, cmd_jumpif},      {50, cmd_jumpifnot},
    {51, cmd_call},      {52, cmd_callscript}, {53, cmd_calllabel},  {54, cmd_goto},
    {61, cmd_return},    {147, cmd_flag},     {150, cmd_pointer},    {151, cmd_ticks},
    {152, cmd_skiplock}, {252, cmd_end},
};
const int g_scr_machine_command_count =
    (int)(sizeof(g_scr_machine_commands) / sizeof(g_scr_machine_commands[0]));
