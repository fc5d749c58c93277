// Save data: boot load, reading and writing tovan.sav, save slots and their labels, settings.
//
// The block is written to a temporary file created exclusively beside the save file (never
// through a name or link planted there), synced and renamed over it only when every byte was
// written; the folder is synced after the rename. The old save stays whole otherwise.
#include "player/system/save.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/archive.h"
#include "common/names.h"
#include "platform/plat.h"
#include "player/script/gamestate.h"
#include "player/script/script.h"
#include "player/script/texts.h"

SaveBlock g_save;

static char s_names[NAMEDATA_FIELD_COUNT][NAMEDATA_FIELD_SIZE];
static char s_folder[260];
static char s_path[300];
static long s_write_fault = -1;

static const char SAVE_FILE_NAME[] = "tovan.sav";

void Save_SetFolder(const char *folder) {
  snprintf(s_folder, sizeof s_folder, "%s", folder ? folder : "");
  size_t n = strlen(s_folder);
  if (n > 0 && s_folder[n - 1] != '/' && s_folder[n - 1] != '\\' && n + 1 < sizeof s_folder) {
    s_folder[n] = strchr(s_folder, '\\') ? '\\' : '/';  // the separator the folder already uses
    s_folder[n + 1] = 0;
  }
}

const char *Save_Path(void) {
  snprintf(s_path, sizeof s_path, "%s%s", s_folder, SAVE_FILE_NAME);
  return s_path;
}

// ---- Names ---------------------------------------------------------------------------------

static void set_name(int i, const char *text) {
  memset(s_names[i], 0, NAMEDATA_FIELD_SIZE);
  // A string that fills its whole field is cut to 15 bytes.
  memcpy(s_names[i], text, strnlen(text, NAMEDATA_FIELD_SIZE - 1));
}

void Save_LoadNames(void) {
  uint32_t len = 0;
  uint8_t *data = Arc_Load(NAMEDATA_ENTRY_NAME, &len);
  if (data && len == NAMEDATA_SIZE) {
    for (int i = 0; i < NAMEDATA_FIELD_COUNT; i++) {
      char field[NAMEDATA_FIELD_SIZE + 1];
      memcpy(field, data + i * NAMEDATA_FIELD_SIZE, NAMEDATA_FIELD_SIZE);
      field[NAMEDATA_FIELD_SIZE] = 0;
      set_name(i, field);
    }
  } else {
    set_name(0, g_txt_default_name0);
    set_name(1, g_txt_default_name1);
    set_name(2, "");
    set_name(3, "");
  }
  free(data);
}

const char *Save_Names(void) { return &s_names[0][0]; }

// ---- Block ---------------------------------------------------------------------------------

void Save_SetDefaults(void) {
  memset(&g_save, 0, sizeof g_save);
  g_save.text_speed = SAVE_SPEED_NORMAL;
  g_save.display_flags = SAVE_DEFAULT_DISPLAY_FLAGS;
  g_save.bgm_level = SAVE_DEFAULT_BGM_LEVEL;
  g_save.se_level = SAVE_DEFAULT_SE_LEVEL;
  g_save.voice_level = SAVE_DEFAULT_VOICE_LEVEL;
}

void Save_Boot(void) {
  Save_LoadNames();
  Save_SetDefaults();
  Save_Read();
  Game_Reset();
}

int Save_Read(void) {
  FILE *f = Plat_FOpen(Save_Path(), "rb");
  if (!f) return 0;
  // Whatever the file holds replaces the defaults; a short file leaves the rest as it was.
  size_t got = fread(&g_save, 1, sizeof g_save, f);
  (void)got;
  fclose(f);
  return 1;
}

void Save_SetWriteFault(long fail_after_bytes) { s_write_fault = fail_after_bytes; }

// Writes the block to f in pieces; 0 when a write fails (or the test fault strikes).
static int write_block(FILE *f) {
  const uint8_t *p = (const uint8_t *)&g_save;
  size_t left = sizeof g_save, done = 0;
  long fault = s_write_fault;
  s_write_fault = -1;
  while (left > 0) {
    size_t n = left < 65536 ? left : 65536;
    if (fault >= 0 && done + n > (size_t)fault) {
      size_t part = (size_t)fault - done;
      if (part > 0) fwrite(p + done, 1, part, f);
      return 0;
    }
    if (fwrite(p + done, 1, n, f) != n) return 0;
    done += n;
    left -= n;
  }
  return 1;
}

int Save_Write(void) {
  PlatReplace r;
  FILE *f = Plat_ReplaceBegin(&r, Save_Path());
  if (!f) {
    s_write_fault = -1;  // the fault is for one write, whether or not it got this far
    return 0;
  }
  if (!write_block(f)) {
    Plat_ReplaceAbort(&r);
    return 0;
  }
  return Plat_ReplaceCommit(&r);
}

// ---- Slots ---------------------------------------------------------------------------------

static int slot_ok(int slot) { return slot >= 0 && slot < SAVE_SLOT_COUNT; }

void Save_StampNow(GameState *rec) {
  PlatLocalTime t;
  Plat_LocalTime(&t);
  rec->stamp.month0 = t.month - 1;
  rec->stamp.day = t.day;
  rec->stamp.hour = t.hour;
  rec->stamp.minute = t.minute;
}

void Save_ToSlot(int slot) {
  if (!slot_ok(slot)) return;
  Save_StampNow(&g_checkpoint);
  memcpy(&g_save.slots[slot], &g_checkpoint, sizeof g_checkpoint);
  g_save.slots[slot].stamp.used = 1;
  Save_Write();
}

void Save_FromSlot(int slot) {
  if (!slot_ok(slot)) return;
  memcpy(&g_checkpoint, &g_save.slots[slot], sizeof g_checkpoint);
  memcpy(&g_game, &g_checkpoint, sizeof g_game);
}

int Save_SlotUsed(int slot) { return slot_ok(slot) && g_save.slots[slot].stamp.used != 0; }

// A damaged stamp still gives the 12-character head: every field shows as 00 to 99.
static int two_digits(int64_t v) { return v < 0 ? 0 : (int)(v % 100); }

const char *Save_SlotLabel(int slot) {
  static char text[64];
  if (!Save_SlotUsed(slot)) return nullptr;
  const GameState *g = &g_save.slots[slot];
  snprintf(text, sizeof text, "%02d/%02d %02d:%02d ", two_digits((int64_t)g->stamp.month0 + 1),
           two_digits(g->stamp.day), two_digits(g->stamp.hour), two_digits(g->stamp.minute));
  // The label's length is measured within the record: a label that runs on past its field is
  // shown as its first 32 bytes and "...". A double-byte character that would be split at the
  // cut is left out whole.
  const char *label = g->save_label;
  size_t room = sizeof(GameState) - offsetof(GameState, save_label);
  size_t len = strnlen(label, room);
  size_t head = strlen(text);
  if (len <= SAVE_LABEL_MAX) {
    memcpy(text + head, label, len);
    text[head + len] = 0;
    return text;
  }
  size_t cut = 0;
  while (cut < SAVE_LABEL_MAX) {
    size_t n = Name_IsLeadByte((unsigned char)label[cut]) ? 2 : 1;
    if (cut + n > SAVE_LABEL_MAX) break;
    cut += n;
  }
  memcpy(text + head, label, cut);
  memcpy(text + head + cut, "...", 4);
  return text;
}

// ---- Settings ------------------------------------------------------------------------------

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
static int mode_or_zero(int v, int max) { return v >= 0 && v <= max ? v : 0; }

int Save_SkipMode(void) { return mode_or_zero(g_save.skip_mode, SAVE_SKIP_READ_AUTO); }
int Save_TextSpeed(void) { return mode_or_zero(g_save.text_speed, SAVE_SPEED_INSTANT); }
int Save_DisplayFlags(void) { return g_save.display_flags; }
int Save_EffectsOff(void) { return g_save.effects_off != 0; }
int Save_BgmLevel(void) { return clamp(g_save.bgm_level, 0, SAVE_VOLUME_LEVEL_MAX); }
int Save_SeLevel(void) { return clamp(g_save.se_level, 0, SAVE_VOLUME_LEVEL_MAX); }
int Save_VoiceLevel(void) { return clamp(g_save.voice_level, 0, SAVE_VOLUME_LEVEL_MAX); }
void Save_SetSkipMode(int mode) { g_save.skip_mode = mode_or_zero(mode, SAVE_SKIP_READ_AUTO); }
void Save_SetTextSpeed(int speed) { g_save.text_speed = mode_or_zero(speed, SAVE_SPEED_INSTANT); }
void Save_SetDisplayFlags(int flags) { g_save.display_flags = flags; }
void Save_SetEffectsOff(int off) { g_save.effects_off = off != 0; }
void Save_SetBgmLevel(int level) { g_save.bgm_level = clamp(level, 0, SAVE_VOLUME_LEVEL_MAX); }
void Save_SetSeLevel(int level) { g_save.se_level = clamp(level, 0, SAVE_VOLUME_LEVEL_MAX); }
void Save_SetVoiceLevel(int level) { g_save.voice_level = clamp(level, 0, SAVE_VOLUME_LEVEL_MAX); }
