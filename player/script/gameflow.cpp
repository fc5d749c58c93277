// Game flow: the start-up of the scenario engine and one action of the current game mode per
// pass of the main loop. Nothing here blocks: every wait stays in a mode across steps and
// compares tick counts (unsigned ms; a tick before a start counts as no time).
//
// Modes finish in one way: to the next mode when one is set (it is then cleared), otherwise to
// the script mode.
#include "player/script/gameflow.h"

#include <cstring>

#include "platform/plat.h"
#include "player/gfx/fx.h"
#include "player/gfx/gfx.h"
#include "player/gfx/sprite.h"
#include "player/movie/movie.h"
#include "player/audio/sound.h"
#include "player/gfx/message.h"
#include "player/shell/input.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/script/script.h"
#include "player/system/automode.h"
#include "player/system/backlog.h"
#include "player/system/save.h"
#include "player/system/textout.h"

int g_choice_cursor = -1;

// Timer of MODE_TIMER and MODE_TEXT_PAUSE.
static uint32_t s_timer_ms;
static uint32_t s_timer_start;
// The save slot that the load in progress copies in at MODE_LOADED, or the record of the quick
// slot (s_load_from_record).
static int s_load_slot = -1;
static GameState s_load_record;
static int s_load_from_record;

// Choice geometry: rows of 12 pixels from y = 91, text from x = 55, 6 pixels a byte.
enum { CHOICE_X = 55, CHOICE_Y = 91, CHOICE_ROW = 12, CHOICE_ROW_H = 12 };
enum { DIR_UP = 1, DIR_DOWN = 2 };
enum { CLICK_PRIMARY = 1, CLICK_SECONDARY = 2 };

static void Finish(void) {
  if (g_next_mode == -1) {
    g_mode = MODE_SCRIPT;
  } else {
    g_mode = g_next_mode;
    g_next_mode = -1;
  }
}

static void MarkAll(void) { Gfx_MarkDirty(0, 0, SCREEN_W, SCREEN_H); }

static void SceneToDisplay(void) {
  Gfx_CopyRect(PLANE_DISPLAY, PLANE_SCENE, 0, 0, SCREEN_W, SCREEN_H);
}

// ---- Timer ------------------------------------------------------------------------------------

static void StartTimer(uint32_t ms, int mode) {
  s_timer_ms = ms;
  s_timer_start = Plat_Ticks();
  g_mode = mode;
}

void Game_StartTimer(uint32_t ms) { StartTimer(ms, MODE_TIMER); }
void Game_StartTextPause(uint32_t ms) { StartTimer(ms, MODE_TEXT_PAUSE); }

// 1 when the timer is over. A click (always used up) or skipping ends it at once unless the
// skip lock holds or the timer is one that never ends.
static int TimerOver(void) {
  int click = Inp_TakeClick();
  int skipping = Inp_IsSkipping();
  if ((click || skipping) && !g_game.skip_lock && s_timer_ms != GAME_TIMER_FOREVER) return 1;
  uint32_t elapsed = Plat_Ticks() - s_timer_start;
  if ((int32_t)elapsed < 0) elapsed = 0;  // a tick before the start counts as no time
  return elapsed > s_timer_ms;
}

// ---- Text and page wait -----------------------------------------------------------------------

static void TextStep(void) {
  int from = g_game.text_pos, col = g_game.text_column, line = g_game.text_line;
  int done = Msg_Step();
  if (g_game.text_pos > from) Text_NoteText(from, col, line);  // text starts to be shown
  if (!done) return;  // typing on, or a pause inside the text has started
  Backlog_NotePage();
  g_mode = Msg_TakeNoWait() ? MODE_SCRIPT : MODE_PAGE_WAIT;
}

static void PageWait(void) {
  if (Auto_PageTurnDue()) Inp_LatchClick(INP_PRIMARY);
  if (!Msg_PageEnd()) {
    // A secondary click hid the window: wait for the next click with the window hidden.
    if (!Win_IsShown()) g_mode = MODE_WINDOW_HIDDEN;
    return;
  }
  Auto_PageEnded();
  Backlog_PageTurned();
  Text_NotePageTurned();
  if (g_game.msg_text[0]) g_next_mode = MODE_TEXT;  // the page ended at a page break
  Finish();
}

// ---- Choices ----------------------------------------------------------------------------------

static int ChoiceCount(void) {
  int k = g_game.choice_count;
  return k < 0 ? 0 : k > GS_CHOICE_COUNT ? GS_CHOICE_COUNT : k;
}

static int LongestChoice(void) {
  int longest = 0;
  for (int i = 0; i < ChoiceCount(); i++) {
    int len = (int)strnlen(g_game.choice_text[i], GS_CHOICE_TEXT_SIZE);
    if (len > longest) longest = len;
  }
  return longest;
}

// The row under the pointer, or -1.
static int ChoiceHit(void) {
  int x = 0, y = 0;
  Inp_GetPointer(&x, &y);
  int right = CHOICE_X + 6 * LongestChoice();
  if (!(x > CHOICE_X - 1 && x < right)) return -1;
  for (int i = 0; i < ChoiceCount(); i++)
    if (y >= CHOICE_Y + CHOICE_ROW * i && y < CHOICE_Y + CHOICE_ROW_H + CHOICE_ROW * i) return i;
  return -1;
}

// Applies choice row: its target, or the row number + 1 in register 0 for target -1.
static void PickChoice(int row) {
  int32_t target = g_game.choice_target[row];
  Win_HideChoices();
  g_game.choice_count = 0;
  if (target == -1) g_game.regs[0] = row + 1;
  else g_game.pc = target;
  g_mode = MODE_SCRIPT;
}

static void ChoiceStep(void) {
  int click = Inp_TakeClick();
  if (click == CLICK_SECONDARY) {
    Win_HideChoices();
    g_mode = MODE_CHOICE_HIDDEN;
    return;
  }
  int k = ChoiceCount();
  int dir = Inp_TakeDirection();
  if (dir == DIR_UP || dir == DIR_DOWN) {
    int row = g_choice_cursor + (dir == DIR_UP ? -1 : 1);
    if (dir == DIR_UP && row < 0) row = k - 1;
    if (dir == DIR_DOWN && row >= k) row = 0;
    Inp_SetPointer(CHOICE_X, CHOICE_Y + CHOICE_ROW * row);
  }
  int hit = ChoiceHit();
  if (hit != g_choice_cursor) {
    Win_HighlightChoice(g_choice_cursor, hit);
    g_choice_cursor = hit;
  }
  if (click == CLICK_PRIMARY && hit >= 0) PickChoice(hit);
}

void Game_ShowChoices(void) {
  Win_ShowChoices();
  Text_NoteChoices();
  g_choice_cursor = -1;
  g_mode = MODE_CHOICE;
  Inp_SetSkip(0);
  Inp_SetPointer(0, 0);
  MarkAll();
}

void Game_RedrawWindowAndChoices(int redraw_window) {
  if (redraw_window) Win_Show();
  if (g_mode == MODE_CHOICE) {
    Win_ShowChoices();
    Win_HighlightChoice(-1, g_choice_cursor);
    Inp_SetPointer(CHOICE_X, CHOICE_Y + CHOICE_ROW * g_choice_cursor);
  }
  MarkAll();
}

// ---- Buttons ----------------------------------------------------------------------------------

static int ButtonActive(int i) { return i >= 0 && i < GS_BUTTON_COUNT && g_game.buttons[i].target != 0; }

// The next (dir 1) or previous (dir -1) active button after `from`, wrapping around the table;
// from -1 starts before the first or after the last record. -1 when none is active.
static int NextButton(int from, int dir) {
  int start = from >= 0 ? from : (dir > 0 ? -1 : GS_BUTTON_COUNT);
  for (int i = 1; i <= GS_BUTTON_COUNT; i++) {
    int b = ((start + dir * i) % GS_BUTTON_COUNT + GS_BUTTON_COUNT) % GS_BUTTON_COUNT;
    if (ButtonActive(b)) return b;
  }
  return -1;
}

// The first active button whose rectangle holds the pointer, or -1. Edges are summed in 64 bits:
// a damaged save or a script may hold any rectangle.
static int ButtonHit(void) {
  int x = 0, y = 0;
  Inp_GetPointer(&x, &y);
  for (int i = 0; i < GS_BUTTON_COUNT; i++) {
    const Button &b = g_game.buttons[i];
    if (b.target != 0 && b.x <= x && x < (int64_t)b.x + b.w && b.y <= y && y < (int64_t)b.y + b.h) return i;
  }
  return -1;
}

// Moves the highlight along the table with up and down: the pointer goes to the button's
// top-left corner, and the hit test below switches the highlighted sprites.
static void ButtonDirection(int dir) {
  if (dir != DIR_UP && dir != DIR_DOWN) return;
  int b = NextButton(g_choice_cursor, dir == DIR_UP ? -1 : 1);
  if (b >= 0) {
    Inp_SetPointer(g_game.buttons[b].x, g_game.buttons[b].y);
  } else if (g_choice_cursor >= 0) {
    Spr_Show(g_game.buttons[g_choice_cursor].sprite_id, 0, 0);
    g_choice_cursor = -1;
  }
}

static void ButtonStep(void) {
  int click = Inp_TakeClick();
  ButtonDirection(Inp_TakeDirection());
  int hit = ButtonHit();
  if (hit >= 0 && hit != g_choice_cursor) {
    if (g_choice_cursor >= 0 && g_choice_cursor < GS_BUTTON_COUNT)
      Spr_Show(g_game.buttons[g_choice_cursor].sprite_id, 0, 0);
    g_choice_cursor = hit;
    Spr_Show(g_game.buttons[hit].sprite_id, 1, 0);
  } else if (hit < 0 && g_choice_cursor >= 0) {
    if (g_choice_cursor < GS_BUTTON_COUNT) Spr_Show(g_game.buttons[g_choice_cursor].sprite_id, 0, 0);
    g_choice_cursor = -1;
  }
  if (click == CLICK_PRIMARY && ButtonActive(g_choice_cursor)) {
    g_game.pc = g_game.buttons[g_choice_cursor].target;
    g_mode = MODE_SCRIPT;
  }
}

// ---- Movie ------------------------------------------------------------------------------------

static void MovieStep(void) {
  int click = Inp_TakeClick();
  int skipping = click ? 0 : Inp_IsSkipping();  // the skip lock makes it 0 and clears it
  if (!click && !skipping && !Movie_Step()) return;  // 1 = the movie is over
  Game_EndMovie();
  g_mode = MODE_SCRIPT;
}

void Game_EndMovie(void) {
  Movie_Close();
  if (strcmp(g_game.script_name, "TITLE") == 0) {
    memset(g_game.bgm_name, 0, sizeof g_game.bgm_name);
    strcpy(g_game.bgm_name, "S02");
    g_game.bgm_loop = 1;
    Snd_PlayBgm("S02", 1);
  }
  MarkAll();
}

// ---- Start-up, title, loading -----------------------------------------------------------------

int Sys_Init(void) {
  Cmd_Register();
  if (!Gfx_Init()) return 0;
  Scr_Clear();
  Save_Boot();  // names, system data, Game_Reset (program counter 0)
  if (!Scr_Load("BOOT", nullptr)) return 0;
  Spr_LoadChoiceFrame();
  Inp_SetSkip(0);
  g_fx.duration = -1;
  g_choice_cursor = -1;
  g_next_mode = -1;
  g_mode = MODE_SCRIPT;
  return 1;
}

static void StopAllSound(void) {
  Snd_StopVoice(-1);
  Snd_StopSe(-1, 100);
  Snd_StopBgm(200);
}

// The choice frame is loaded after the reset: the reset empties the sprite table, which would
// otherwise drop the frame and lose its image.
void Game_BackToTitle(void) {
  Game_EndMovie();
  Spr_ClearAll();
  StopAllSound();
  Save_Write();
  Game_Reset();
  Spr_LoadChoiceFrame();
  g_game.pc = 0;
  Scr_Load("TITLE", nullptr);  // a failure has shown its box; the program ends at the next step
  Inp_SetSkip(0);
  g_next_mode = -1;
  g_mode = MODE_SCRIPT;
}

static void BeginLoad(void) {
  Game_EndMovie();
  Win_Hide();
  Spr_ClearAll();
  Inp_SetSkip(0);
  // The old scene's tap jump would take a tap during the fade away from the load; the loaded
  // record brings its own target.
  g_game.tap_jump = 0;
  g_msg.page_started = 0;
  StopAllSound();
  Gfx_Fill(PLANE_SCENE, 0, 0, 0);
  Fx_Start(FX_CROSSFADE, 1000);  // the picture fades to black
  g_next_mode = MODE_LOADED;
}

void Game_BeginLoad(int slot) {
  if (slot < 0 || slot >= SAVE_SLOT_COUNT) return;
  BeginLoad();
  s_load_slot = slot;
  s_load_from_record = 0;
}

void Game_BeginLoadRecord(const GameState *record) {
  if (!record) return;
  BeginLoad();
  memcpy(&s_load_record, record, sizeof s_load_record);
  s_load_from_record = 1;
  s_load_slot = -1;
}

// Restarts the music and the looping sound effects of the loaded record; one-shot effects and
// voices are not restarted.
static void RestartSound(void) {
  if (g_game.bgm_name[0]) Snd_PlayBgm(g_game.bgm_name, g_game.bgm_loop);
  for (int s = 0; s < GS_SE_SLOTS; s++)
    if (g_game.se_names[s][0] && g_game.se_loop[s]) Snd_PlaySe(g_game.se_names[s], s, 1);
}

void Game_FinishLoad(void) {
  // A tap or key of the fade is spent: the loaded page or choice waits for a new one.
  (void)Inp_TakeClick();
  (void)Inp_TakeDirection();
  Save_Write();
  if (s_load_from_record) {
    memcpy(&g_checkpoint, &s_load_record, sizeof g_checkpoint);
    memcpy(&g_game, &g_checkpoint, sizeof g_game);
  } else if (s_load_slot >= 0) {
    Save_FromSlot(s_load_slot);
  }
  s_load_slot = -1;
  s_load_from_record = 0;
  // Names kept in the record are terminated within their fields before anyone reads them.
  g_game.script_name[GS_NAME32 - 1] = 0;
  g_game.bg_name[GS_NAME32 - 1] = 0;
  g_game.bgm_name[GS_NAME32 - 1] = 0;
  for (int s = 0; s < GS_SE_SLOTS; s++) g_game.se_names[s][GS_NAME32 - 1] = 0;
  g_game.msg_text[GS_MSG_TEXT_SIZE - 1] = 0;
  Spr_ReloadAfterLoad();
  char script[GS_NAME32];
  memcpy(script, g_game.script_name, sizeof script);
  Scr_Load(script, nullptr);  // continues at the saved program counter
  RestartSound();
  Gfx_SetBackground(g_game.bg_name, g_game.bg_h_align, g_game.bg_v_align);
  Gfx_Compose();
  SceneToDisplay();
  g_next_mode = -1;
  if (g_game.msg_text[0]) {
    g_mode = MODE_PAGE_WAIT;
    Game_RedrawWindowAndChoices(1);
    Backlog_PageTurned();  // the loaded page is a page of its own in the history
    Backlog_NotePage();
    Text_NoteText(0, 0, 0);
  } else {
    g_choice_cursor = -1;
    g_mode = MODE_CHOICE;
    Game_RedrawWindowAndChoices(0);
    Text_NoteChoices();
  }
}

// ---- The step ---------------------------------------------------------------------------------

int Game_Step(void) {
  switch (g_mode) {
    case MODE_SCRIPT: return Scr_Step();
    case MODE_EFFECT:
      if (Fx_Step()) Finish();
      break;
    case MODE_TIMER:
      if (TimerOver()) Finish();
      break;
    case MODE_PAGE_WAIT: PageWait(); break;
    case MODE_CHOICE: ChoiceStep(); break;
    case MODE_TEXT: TextStep(); break;
    case MODE_BUTTONS: ButtonStep(); break;
    case MODE_TEXT_PAUSE:
      if (TimerOver()) g_mode = MODE_TEXT;
      break;
    case MODE_WINDOW_HIDDEN:
      if (Inp_TakeClick()) {
        Win_Show();
        g_mode = MODE_PAGE_WAIT;
      }
      break;
    case MODE_CHOICE_HIDDEN:
      if (Inp_TakeClick()) {
        g_mode = MODE_CHOICE;
        Game_RedrawWindowAndChoices(0);
      }
      break;
    case MODE_LOADED: Game_FinishLoad(); break;
    case MODE_MOVIE: MovieStep(); break;
    default: g_mode = MODE_SCRIPT; break;  // no such mode: go on with the script
  }
  return 1;
}
