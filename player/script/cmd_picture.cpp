// Script commands of pictures: redraw control, transitions, flash and shake, the rule image,
// the background, sprites, the colour tone and movies. Positions and rectangles from scripts
// are in a 640 x 480 space; the sprite operations halve them.
#include <cstdio>
#include <cstring>

#include "common/names.h"
#include "player/gfx/fx.h"
#include "player/gfx/gfx.h"
#include "player/gfx/sprite.h"
#include "player/movie/movie.h"
#include "player/shell/shell.h"
#include "player/audio/sound.h"
#include "player/gfx/message.h"
#include "player/shell/input.h"
#include "player/script/cmd_util.h"
#include "player/script/gameflow.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/script/script.h"


// Handlers for picture commands, reached by number through the table at the end, which
// Cmd_Register hands to the script machine. A handler reads its arguments in script order, stores
// what a saved game must bring back in g_game, calls the graphics, sprite, effect or movie module,
// and returns GO_ON or YIELD. Commands that make a sprite leave its id in register 0 or in a
// script variable, where later commands find it. The redraw_deferred flag ties several of them
// together: while it is set, sprites can change without ending the step.
void Cmd_CopyName(char *dst, const char *src, int cap) {
  // With no room at all dst stays untouched, without even a terminator.
  if (cap <= 0) return;
  Name_UpperCopy(dst, src, cap);
}

// The number of an (n) argument, whatever its kind.
static int32_t read_number(void) {
  int32_t n;
  Scr_ReadArg(&n);
  return n;
}

// ---- Redraw, effects --------------------------------------------------------------------------

static int cmd_defer_redraw(void) {
  // Stays set across commands until a transition, a background or a button command clears it.
  g_game.redraw_deferred = 1;
  return GO_ON;
}

static int cmd_transition(void) {
  int32_t effect = Scr_ReadValue(nullptr);
  int32_t ms = Scr_ReadValue(nullptr);
  // The scene is composed before the effect starts, so sprite changes made while redraw was
  // deferred are in the new picture.
  Gfx_Compose();
  Fx_Start(effect, ms);
  g_game.redraw_deferred = 0;
  return YIELD;
}

static int cmd_flash(void) {
  // Declarators run left to right, so r, g and b match the script's order; reads placed directly
  // in the call's argument list would have no fixed order.
  int32_t r = Scr_ReadValue(nullptr), g = Scr_ReadValue(nullptr), b = Scr_ReadValue(nullptr);
  Fx_Flash(r, g, b);
  return YIELD;
}

static int cmd_shake(void) {
  int32_t v[4];
  for (int32_t &x : v) x = Scr_ReadValue(nullptr);
  Fx_Shake(v[0], v[1], v[2], v[3]);
  return YIELD;
}

static int cmd_rule_image(void) {
  read_number();  // read and not used
  const char *name;
  if (Scr_ReadString(&name)) {
    // strncpy leaves no terminator when the name fills the field, so the last byte is set by hand.
    // Unlike the background name, this one is not upper-cased.
    strncpy(g_game.rule_name, name, sizeof g_game.rule_name - 1);
    g_game.rule_name[sizeof g_game.rule_name - 1] = 0;
  }
  return YIELD;
}

static int cmd_background(void) {
  int32_t code = Scr_ReadValue(nullptr);
  const char *name;
  if (!Scr_ReadString(&name)) return YIELD;
  int32_t effect = Scr_ReadValue(nullptr);
  int32_t ms = Scr_ReadValue(nullptr);
  // Name and alignment go into the game state because Game_FinishLoad sets the background again
  // from them.
  Cmd_CopyName(g_game.bg_name, name, (int)sizeof g_game.bg_name);
  g_game.redraw_deferred = 0;
  // The units digit is the horizontal alignment, the rest the vertical: code 12 gives 2 and 1.
  g_game.bg_h_align = code % 10;
  g_game.bg_v_align = code / 10;
  Gfx_SetBackground(g_game.bg_name, g_game.bg_h_align, g_game.bg_v_align);
  Gfx_Compose();
  Fx_Start(effect, ms);
  return YIELD;
}

// ---- Sprites ----------------------------------------------------------------------------------

static int cmd_sprite_show_var(void) {
  // The argument is a variable's number; the sprite id is that variable's value.
  int32_t id = Var_Get(read_number());
  int32_t visible = Scr_ReadValue(nullptr), fade = Scr_ReadValue(nullptr);
  Spr_Show(id, visible, fade);
  return g_game.redraw_deferred ? GO_ON : YIELD;
}

static int cmd_sprite_load_var(void) {
  int32_t var = read_number();
  const char *name;
  if (!Scr_ReadString(&name)) return YIELD;
  Scr_ReadValue(nullptr);  // read and not used
  // The variable's old value goes into the load and the new id replaces it. A wrong name argument
  // returns earlier and leaves the variable alone.
  Var_Set(var, Spr_Load(name, 1, Var_Get(var)));
  return GO_ON;
}

static int cmd_sprite_place_var(void) {
  int32_t id = Var_Get(read_number());
  Scr_ReadValue(nullptr);  // not used
  int32_t x = Scr_ReadValue(nullptr), y = Scr_ReadValue(nullptr);
  Spr_SetPos(id, x, y);
  Spr_Show(id, 1, 0);
  return YIELD;
}

static int cmd_sprite_load_top(void) {
  const char *name;
  if (Scr_ReadString(&name)) g_game.regs[0] = Spr_Load(name, 3, 0);
  return GO_ON;
}

static int cmd_sprite_delete(void) {
  Spr_Delete(Scr_ReadValue(nullptr));
  return GO_ON;
}

static int cmd_sprite_load_at(void) {
  const char *name;
  // The kind is checked only after the remaining arguments have been read; a name that is no
  // string leaves register 0 as it was.
  int is_str = Scr_ReadString(&name);
  int32_t x = read_number(), y = read_number();
  read_number();  // not used
  int32_t layer_code = read_number();
  if (!is_str) return GO_ON;
  g_game.regs[0] = Spr_Load(name, layer_code == 8 ? 2 : 1, 0);
  Spr_SetPos(g_game.regs[0], x, y);
  return GO_ON;
}

static int cmd_sprite_clone(void) {
  // In order: x, y, the variable holding the source sprite's id, then the four numbers of the
  // source rectangle.
  int32_t v[7];
  for (int32_t &x : v) x = read_number();
  g_game.regs[0] = Spr_Clone(Var_Get(v[2]), 3, 0);
  Spr_SetPos(g_game.regs[0], v[0], v[1]);
  Spr_SetSrcRect(g_game.regs[0], v[3], v[4], v[5], v[6]);
  return GO_ON;
}

static int cmd_sprite_show(void) {
  int32_t id = Scr_ReadValue(nullptr), visible = Scr_ReadValue(nullptr);
  int32_t fade = Scr_ReadValue(nullptr);
  Spr_Show(id, visible, fade);
  return YIELD;
}

static int cmd_sprite_move(void) {
  int32_t v[4];
  for (int32_t &x : v) x = Scr_ReadValue(nullptr);
  g_game.regs[0] = v[0];  // the move's steps find the sprite through register 0
  Spr_Move(v[0], v[1], v[2], v[3]);
  return YIELD;
}

static int cmd_sprite_swap(void) {
  int32_t hide = Scr_ReadValue(nullptr), show = Scr_ReadValue(nullptr);
  Scr_ReadValue(nullptr);  // not used
  // Hiding comes first, so when both ids are the same the sprite ends up visible.
  Spr_Show(hide, 0, 0);
  Spr_Show(show, 1, 0);
  return YIELD;
}

// ---- Tone -------------------------------------------------------------------------------------

static int cmd_tone_on(void) {
  const char *name;
  if (Scr_ReadString(&name)) {
    Gfx_LoadTone(name);
    g_game.tone_on = 1;
  }
  return YIELD;
}

static int cmd_tone_off(void) {
  g_game.tone_on = 0;
  return YIELD;
}

// ---- Movie ------------------------------------------------------------------------------------

// A movie name becomes a file name in the game folder: it may not lead anywhere else.
static int safe_file_name(const char *name) {
  // An empty name is also what remains of one starting with a dot, once cmd_movie has cut the
  // extension.
  if (!name[0]) return 0;
  // These characters lie below 0x40, where no Shift-JIS trail byte falls, so a plain byte search
  // is enough; the backslash needs the walk below.
  if (strchr(name, '/') || strchr(name, ':') || strstr(name, "..")) return 0;
  for (const char *p = name; *p; p++) {
    // Testing p[1] keeps a lone lead byte at the end from carrying the loop past the terminator.
    if (Name_IsLeadByte((unsigned char)*p) && p[1]) {
      p++;  // a trail byte may be 0x5C without being a separator
      continue;
    }
    if (*p == '\\') return 0;
  }
  return 1;
}

static int cmd_movie(void) {
  const char *arg;
  if (!Scr_ReadString(&arg)) return YIELD;
  char name[GS_NAME32];
  Cmd_CopyName(name, arg, (int)sizeof name);
  char *dot = strchr(name, '.');
  // The cut is at the first dot: "op.mpg" becomes "OP" and opens "OP.DMV".
  if (dot) *dot = 0;  // the extension goes
  char path[260];
  // snprintf returns the length the whole path needs, so 259 still fits and 260 means it was cut.
  int fits = snprintf(path, sizeof path, "%s%s.DMV", Sys_ModuleDir(), name) < (int)sizeof path;
  if (fits && safe_file_name(name) && Movie_Open(path)) {
    g_mode = MODE_MOVIE;
  } else {
    // A movie that can't play ends like one that has finished, so the title script still gets its
    // music; the mode is not changed.
    Game_EndMovie();
  }
  return YIELD;
}

// Two numbers, 193 and 227, share the delete handler.
const ScrCommand g_cmd_picture_commands[] = {
    {160, cmd_defer_redraw},      {161, cmd_transition},      {163, cmd_flash},
    {164, cmd_shake},             {166, cmd_rule_image},      {169, cmd_background},
    {178, cmd_sprite_show_var},   {181, cmd_sprite_load_var}, {182, cmd_sprite_place_var},
    {192, cmd_sprite_load_top},   {193, cmd_sprite_delete},   {223, cmd_movie},
    {225, cmd_sprite_load_at},    {226, cmd_sprite_clone},    {227, cmd_sprite_delete},
    {229, cmd_sprite_show},       {230, cmd_sprite_move},     {232, cmd_sprite_swap},
    {1032, cmd_tone_on},          {1033, cmd_tone_off},
};
const int g_cmd_picture_command_count =
    (int)(sizeof g_cmd_picture_commands / sizeof g_cmd_picture_commands[0]);
