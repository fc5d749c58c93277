// Script commands of sound: music, voices and sound effects with the slot bookkeeping in the
// game-state record. A sound-effect slot s (0..7) is named by the handle 30000 + s, a voice
// slot (0..3) by 31000 + slot; a slot is free when its name is empty. Names are kept
// upper-cased and cut to 31 bytes.
#include <cstring>

#include "platform/plat.h"
#include "player/audio/sound.h"
#include "player/gfx/message.h"
#include "player/shell/input.h"
#include "player/script/cmd_util.h"
#include "player/script/gameflow.h"
#include "player/script/gamestate.h"
#include "player/script/script.h"
#include "player/system/backlog.h"

enum { SE_HANDLE = 30000, VOICE_HANDLE = 31000, SE_END_WAIT_MS = 350 };

// When the current music was started (for command 220). Not saved.
static uint32_t s_bgm_started;

static int first_free(char (*names)[GS_NAME32], int count) {
  for (int i = 0; i < count; i++)
    if (!names[i][0]) return i;
  return -1;
}

static void clear_voice(int slot) {
  memset(g_game.voice_names[slot], 0, GS_NAME32);
  g_game.voice_loop[slot] = 0;
}

static void clear_se(int slot) {
  memset(g_game.se_names[slot], 0, GS_NAME32);
  g_game.se_loop[slot] = 0;
}

// ---- Music ----------------------------------------------------------------------------------

static int cmd_music(void) {
  const char *arg;
  if (!Scr_ReadString(&arg)) return YIELD;
  int32_t loop = Scr_ArgCount() >= 2 ? Scr_ReadValue(nullptr) : 1;
  char name[GS_NAME32];
  Cmd_CopyName(name, arg, (int)sizeof name);
  if (strncmp(name, g_game.bgm_name, GS_NAME32) == 0) return GO_ON;  // it plays on
  memset(g_game.bgm_name, 0, sizeof g_game.bgm_name);
  memcpy(g_game.bgm_name, name, strlen(name));
  g_game.bgm_loop = loop;
  Snd_PlayBgm(g_game.bgm_name, loop);
  s_bgm_started = Plat_Ticks();
  return GO_ON;
}

static int cmd_music_stop(void) {
  memset(g_game.bgm_name, 0, sizeof g_game.bgm_name);
  g_game.bgm_loop = 0;
  Snd_StopBgm(200);
  return GO_ON;
}

static int cmd_music_time(void) {
  uint32_t elapsed = Plat_Ticks() - s_bgm_started;
  g_game.regs[0] = (int32_t)elapsed < 0 ? 0 : (int32_t)elapsed;
  return GO_ON;
}

// ---- Voices ---------------------------------------------------------------------------------

static int cmd_voice(void) {
  const char *arg;
  if (!Scr_ReadString(&arg)) return YIELD;
  int32_t loop = Scr_ArgCount() >= 2 ? Scr_ReadValue(nullptr) : 0;
  int slot = first_free(g_game.voice_names, GS_VOICE_SLOTS);
  if (slot < 0) return GO_ON;  // all slots busy: nothing plays, R0 unchanged
  Cmd_CopyName(g_game.voice_names[slot], arg, GS_NAME32);
  g_game.regs[0] = VOICE_HANDLE + slot;
  g_game.voice_loop[slot] = loop;
  Snd_PlayVoice(g_game.voice_names[slot], slot, loop);
  Backlog_NoteVoice(g_game.voice_names[slot]);  // the history can play it again
  return GO_ON;
}

static int cmd_voice_stop(void) {
  int32_t slot = Scr_ReadValue(nullptr) - VOICE_HANDLE;
  if (slot < 0 || slot >= GS_VOICE_SLOTS) return GO_ON;
  clear_voice(slot);
  Snd_StopVoice(slot);
  return GO_ON;
}

// Runs this command again next step (the program counter already names the next one).
static int again(void) {
  g_game.pc--;
  return YIELD;
}

static int cmd_voices_end(void) {
  if (Scr_IsEyeCatch() && g_game.voice_loop[0] == 0 && !Inp_IsSkipping() &&
      Snd_IsVoicePlaying(0))
    return again();
  for (int s = 0; s < GS_VOICE_SLOTS; s++) clear_voice(s);
  Snd_StopVoice(-1);
  return GO_ON;
}

static int cmd_voice_wait(void) {
  int32_t slot = Scr_ReadValue(nullptr) - VOICE_HANDLE;
  if (slot < 0 || slot >= GS_VOICE_SLOTS) return GO_ON;
  if (g_game.voice_loop[slot] == 0 && !Inp_IsSkipping() && Snd_IsVoicePlaying(slot))
    return again();
  clear_voice(slot);
  return GO_ON;
}

// ---- Sound effects ----------------------------------------------------------------------------

static int cmd_se(void) {
  const char *arg;
  if (!Scr_ReadString(&arg)) return YIELD;
  int32_t loop = Scr_ReadValue(nullptr);
  int slot = first_free(g_game.se_names, GS_SE_SLOTS);
  if (slot < 0) return GO_ON;
  Cmd_CopyName(g_game.se_names[slot], arg, GS_NAME32);
  g_game.regs[0] = SE_HANDLE + slot;
  g_game.se_loop[slot] = loop;
  Snd_PlaySe(g_game.se_names[slot], slot, loop);
  return GO_ON;
}

// Ends an effect: a one-shot sound still playing is let play on for 350 ms; a looping one is
// stopped at once.
static int cmd_se_end(void) {
  int32_t slot = Scr_ReadValue(nullptr) - SE_HANDLE;
  if (slot < 0 || slot >= GS_SE_SLOTS) return GO_ON;
  int32_t loop = g_game.se_loop[slot];
  clear_se(slot);
  if (loop == 0 && Snd_IsSePlaying(slot)) {
    Game_StartTimer(SE_END_WAIT_MS);
    return YIELD;
  }
  Snd_StopSe(slot, 0);
  return GO_ON;
}

static int cmd_se_stop_all(void) {
  for (int s = 0; s < GS_SE_SLOTS; s++) {
    Snd_StopSe(s, 0);
    clear_se(s);
  }
  return GO_ON;
}

const ScrCommand g_cmd_sound_commands[] = {
    {208, cmd_music},      {209, cmd_music_stop},  {211, cmd_voice},
    {212, cmd_voice_stop}, {213, cmd_voices_end},  {214, cmd_voice_wait},
    {215, cmd_se},         {216, cmd_se_end},      {217, cmd_se_stop_all},
    {220, cmd_music_time},
};
const int g_cmd_sound_command_count =
    (int)(sizeof g_cmd_sound_commands / sizeof g_cmd_sound_commands[0]);

void Cmd_Register(void) {
  Scr_AddCommands(g_cmd_text_commands, g_cmd_text_command_count);
  Scr_AddCommands(g_cmd_picture_commands, g_cmd_picture_command_count);
  Scr_AddCommands(g_cmd_sound_commands, g_cmd_sound_command_count);
}
