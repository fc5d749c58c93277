// Script commands of text and interaction: messages, the speaker, the save label, choices,
// buttons, the tap-jump target, the message window, waits and the load menu.
//
// Every handler returns 1 to go on with the next command in the same step or 0 to end it.
#include <cstring>

#include "player/gfx/gfx.h"
#include "player/gfx/sprite.h"
#include "player/audio/sound.h"
#include "player/gfx/message.h"
#include "player/shell/input.h"
#include "player/script/cmd_util.h"
#include "player/script/gameflow.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/script/script.h"
#include "player/script/texts.h"
#include "player/system/sysmenu.h"

// ---- Messages -------------------------------------------------------------------------------

static int cmd_message(void) {
  if (!Win_IsShown()) return GO_ON;  // nothing is shown while the window is hidden
  const char *text;
  int32_t mark = Scr_ReadMark();  // of this command, before anything else is selected
  if (Scr_ReadString(&text)) Msg_Append(text, mark);  // read flag, skip flag, text mode
  Game_Checkpoint();
  return YIELD;
}

static int cmd_speaker(void) {
  const char *text;
  if (Scr_ReadString(&text)) Msg_SetSpeaker(text);
  return GO_ON;
}

static int cmd_save_label(void) {
  if (Scr_ReadValue(nullptr) == 0)
    Msg_Expand(g_txt_scenario_names[0], g_game.save_label, (int)sizeof g_game.save_label);
  return YIELD;
}

static int cmd_window_show(void) {
  Win_Show();
  return GO_ON;
}
static int cmd_window_hide(void) {
  Win_Hide();
  return GO_ON;
}

// ---- Choices --------------------------------------------------------------------------------

// Appends a choice; a list already holding four keeps them and drops the new one.
static void add_choice(const char *text, int32_t target) {
  int k = g_game.choice_count;
  if (k < 0 || k >= GS_CHOICE_COUNT) return;
  Msg_Expand(text, g_game.choice_text[k], GS_CHOICE_TEXT_SIZE);
  g_game.choice_target[k] = target;
  g_game.choice_count = k + 1;
}

static int cmd_choices_show(void) {
  Game_ShowChoices();
  Game_Checkpoint();
  return YIELD;
}

static int cmd_choices_list(void) {
  Scr_ReadValue(nullptr);  // A and B are read and not used
  Scr_ReadValue(nullptr);
  g_game.choice_count = 0;
  for (int i = 2; i < Scr_ArgCount(); i++) {
    const char *text;
    if (!Scr_ReadString(&text)) return YIELD;  // a wrong argument: nothing is shown
    add_choice(text, -1);
  }
  return cmd_choices_show();
}

static int cmd_choices_clear(void) {
  g_game.choice_count = 0;
  return GO_ON;
}

static int cmd_choice_add(void) {
  const char *text;
  int is_str = Scr_ReadString(&text);
  int32_t target;
  if (!is_str || Scr_ReadArg(&target) != SCR_INDEX) return YIELD;
  add_choice(text, target);
  return GO_ON;
}

// ---- Buttons --------------------------------------------------------------------------------

static int cmd_buttons_clear(void) {
  memset(g_game.buttons, 0, sizeof g_game.buttons);
  g_game.redraw_deferred = 1;
  return GO_ON;
}

static int cmd_button_define(void) {
  int32_t v[6];
  for (int32_t &x : v) x = Scr_ReadValue(nullptr);
  if (v[0] < 0 || v[0] >= GS_BUTTON_COUNT) return GO_ON;
  Button &b = g_game.buttons[v[0]];
  b.x = v[1] >> 1;  // script coordinates are 640 x 480
  b.y = v[2] >> 1;
  b.w = v[3] >> 1;
  b.h = v[4] >> 1;
  b.sprite_id = v[5];
  Spr_Show(v[5], 0, 0);
  return GO_ON;
}

static int cmd_button_target(void) {
  int32_t a = Scr_ReadValue(nullptr);
  int32_t target;
  Scr_ReadArg(&target);
  if (a >= 0 && a < GS_BUTTON_COUNT) g_game.buttons[a].target = target;
  return GO_ON;
}

static int cmd_buttons_start(void) {
  g_game.redraw_deferred = 0;
  g_choice_cursor = -1;
  g_mode = MODE_BUTTONS;
  Gfx_Compose();
  Gfx_CopyRect(PLANE_DISPLAY, PLANE_SCENE, 0, 0, SCREEN_W, SCREEN_H);
  Gfx_MarkDirty(0, 0, SCREEN_W, SCREEN_H);
  return YIELD;
}

static int button_active(int i) {
  return i >= 0 && i < GS_BUTTON_COUNT && g_game.buttons[i].target != 0;
}

// One poll of the buttons for scripts with a loop of their own; no sprite changes.
static int cmd_buttons_poll(void) {
  int32_t a_num, b_num;
  int a_kind = Scr_ReadArg(&a_num);
  int b_kind = Scr_ReadArg(&b_num);
  g_game.redraw_deferred = 0;
  int click = Inp_TakeClick();
  int dir = Inp_TakeDirection();
  if (dir == 1 || dir == 2) {
    int step = dir == 1 ? -1 : 1;
    int from = g_choice_cursor >= 0 && g_choice_cursor < GS_BUTTON_COUNT
                   ? g_choice_cursor : (step > 0 ? -1 : GS_BUTTON_COUNT);
    int found = -1;
    for (int i = 1; i <= GS_BUTTON_COUNT && found < 0; i++) {
      int b = ((from + step * i) % GS_BUTTON_COUNT + GS_BUTTON_COUNT) % GS_BUTTON_COUNT;
      if (button_active(b)) found = b;
    }
    g_choice_cursor = found;
    if (found >= 0) Inp_SetPointer(g_game.buttons[found].x, g_game.buttons[found].y);
  }
  int x = 0, y = 0;
  Inp_GetPointer(&x, &y);
  g_choice_cursor = -1;
  for (int i = 0; i < GS_BUTTON_COUNT; i++) {
    const Button &b = g_game.buttons[i];
    if (b.target != 0 && b.x <= x && x < (int64_t)b.x + b.w && b.y <= y && y < (int64_t)b.y + b.h) {
      g_choice_cursor = i;
      break;
    }
  }
  Scr_Assign(a_kind, a_num, g_choice_cursor);
  Scr_Assign(b_kind, b_num, click != 1);
  return YIELD;
}

// ---- Tap jump, waits, load menu ---------------------------------------------------------------

static int cmd_tap_jump(void) {
  if (Scr_ArgCount() < 1) {
    g_game.tap_jump = 0;
    return YIELD;
  }
  int32_t target;
  if (Scr_ReadArg(&target) == SCR_INDEX) g_game.tap_jump = target + 1;
  return YIELD;
}

static int cmd_wait(void) {
  Game_StartTimer((uint32_t)Scr_ReadValue(nullptr));
  return YIELD;
}

// The load menu at the pointer (the title screen's "load" button); the game stays frozen while
// it is open.
static int cmd_load_menu(void) {
  int x, y;
  Inp_GetPointer(&x, &y);
  SysMenu_OpenLoad(x, y);
  return YIELD;
}

static int cmd_nothing(void) { return YIELD; }

const ScrCommand g_cmd_text_commands[] = {
    {65, cmd_speaker},        {71, cmd_save_label},     {72, cmd_choices_show},
    {73, cmd_choices_list},   {99, cmd_load_menu},      {112, cmd_buttons_clear},
    {114, cmd_button_define}, {115, cmd_button_target}, {116, cmd_buttons_start},
    {119, cmd_buttons_poll},  {120, cmd_choices_clear}, {121, cmd_choice_add},
    {126, cmd_tap_jump},      {128, cmd_message},       {129, cmd_window_show},
    {130, cmd_window_hide},   {144, cmd_wait},          {234, cmd_nothing},
};
const int g_cmd_text_command_count = (int)(sizeof g_cmd_text_commands / sizeof g_cmd_text_commands[0]);
