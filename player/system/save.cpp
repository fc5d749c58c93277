// Save data: boot load, reading and writing tovan.sav, save slots and their labels, settings.
//
// The block is written to a temporary file created exclusively beside the save file (never
// through a name or link planted there), synced and renamed over it only when every byte was
// written; the folder is synced after the rename. The old save stays whole otherwise, and
// before it is replaced a whole old file is kept as tovan.sav.bak (one generation).
//
// Folders: the game folder is where a save is first looked for; the save folder is where
// every file is written. They are the same unless the game folder cannot be written (an
// installed or read-only game) or holds a tovan.sav that is no file: then the save folder is
// the user's $XDG_DATA_HOME/tovan/saves/<game id>/, and a file is read from there when it
// exists, else from the game folder (the state the game folder brings).
//
// Damaged files: a tovan.sav of another size is read as it is (its bytes over the defaults)
// and set aside under a dated name before it is first written over; one that cannot be read
// as a file (a folder, a FIFO, no permission) is left alone and a whole backup read instead.
// A write that fails says so in a notice and on stderr, and a slot save that failed is taken
// back, so the lists show what is on disk.
#include "player/system/save.h"

#include <cerrno>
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
#include "player/system/notice.h"

SaveBlock g_save;

enum { SAVE_FOLDER_MAX = 1024 };

static char s_names[NAMEDATA_FIELD_COUNT][NAMEDATA_FIELD_SIZE];
static char s_game_folder[SAVE_FOLDER_MAX];  // Shift-JIS, with a trailing separator
static char s_folder[SAVE_FOLDER_MAX];       // the save folder, written into
static char s_path[SAVE_FOLDER_MAX + 32];
static long s_write_fault = -1;
static int s_set_aside;        // the tovan.sav read is of the wrong size: keep it before writing
static uint8_t s_old[SAVE_FILE_SIZE];  // the file being replaced, for the backup

static const char SAVE_FILE_NAME[] = "tovan.sav";
static const char SAVE_BACKUP_NAME[] = "tovan.sav.bak";

static const char s_txt_failed[] = "\x83\x5a\x81\x5b\x83\x75\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";  // セーブできませんでした
static const char s_txt_set_aside[] = "\x89\xf3\x82\xea\x82\xbd\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xf0\x95\xca\x96\xbc\x82\xc5\x8e\x63\x82\xb5\x82\xdc\x82\xb5\x82\xbd";  // 壊れたセーブデータを別名で残しました
static const char s_txt_restored[] = "\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xf0\x83\x6f\x83\x62\x83\x4e\x83\x41\x83\x62\x83\x76\x82\xa9\x82\xe7\x96\xdf\x82\xb5\x82\xdc\x82\xb5\x82\xbd";  // セーブデータをバックアップから戻しました
static const char s_txt_unreadable[] = "\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xf0\x93\xc7\x82\xdf\x82\xdc\x82\xb9\x82\xf1";  // セーブデータを読めません

// Copies folder into out with a trailing separator (the one the folder already uses).
static void set_folder(char *out, const char *folder) {
  snprintf(out, SAVE_FOLDER_MAX, "%s", folder ? folder : "");
  size_t n = strlen(out);
  if (n > 0 && out[n - 1] != '/' && out[n - 1] != '\\' && n + 1 < SAVE_FOLDER_MAX) {
    out[n] = strchr(out, '\\') ? '\\' : '/';
    out[n + 1] = 0;
  }
}

void Save_SetFolder(const char *folder) {
  set_folder(s_game_folder, folder);
  set_folder(s_folder, folder);
  s_set_aside = 0;
}

void Save_SetFolders(const char *game_folder, const char *save_folder) {
  set_folder(s_game_folder, game_folder);
  set_folder(s_folder, save_folder);
  s_set_aside = 0;
}

const char *Save_Folder(void) { return s_folder; }
int Save_InUserFolder(void) { return strcmp(s_folder, s_game_folder) != 0; }

const char *Save_Path(void) {
  snprintf(s_path, sizeof s_path, "%s%s", s_folder, SAVE_FILE_NAME);
  return s_path;
}

int Save_PathOf(const char *name, char *out, size_t cap) {
  int n = snprintf(out, cap, "%s%s", s_folder, name);
  return n > 0 && (size_t)n < cap;
}

int Save_ReadPathOf(const char *name, char *out, size_t cap) {
  if (!Save_PathOf(name, out, cap)) return 0;
  PlatStat st;
  if (!Save_InUserFolder() || Plat_Stat(out, &st) || Plat_IsLink(out)) return 1;
  int n = snprintf(out, cap, "%s%s", s_game_folder, name);
  return n > 0 && (size_t)n < cap;
}

// Opens a regular file for reading (never blocking on a FIFO or device) and gives its size.
static FILE *open_regular(const char *path, uint64_t max_size, uint64_t *size, int *why) {
  FILE *f = Plat_OpenRegular(path, max_size, why);
  *size = 0;
  if (f && fseek(f, 0, SEEK_END) == 0) {
    long n = ftell(f);
    *size = n > 0 ? (uint64_t)n : 0;
    rewind(f);
  }
  return f;
}

// The Shift-JIS path as the host names it, for messages.
static const char *host_name(const char *sjis, char *buf, size_t cap) {
  if (!Plat_HostPath(sjis, buf, cap)) snprintf(buf, cap, "%s", "(a path that cannot be shown)");
  return buf;
}

void Save_ReportWriteFailure(const char *sjis_path, const char *reason) {
  char host[PLAT_HOST_PATH_MAX];
  fprintf(stderr, "player: cannot write %s: %s\n", host_name(sjis_path, host, sizeof host),
          reason && reason[0] ? reason : "unknown error");
  Notice_Show(s_txt_failed);
}

// ---- The save folder -----------------------------------------------------------------------

static uint64_t fnv1a64(uint64_t h, const void *data, size_t n) {
  const uint8_t *p = (const uint8_t *)data;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// The game's id: a hash of what the archive holds (every entry's name and decoded length, and
// the boot script's bytes), the same for every conversion of the same data whatever the
// compression chose, and for every run.
void Save_GameId(char *out, size_t cap) {
  uint64_t h = 14695981039346656037ull;
  int count = Arc_EntryCount();
  for (int i = 0; i < count; i++) {
    const ArcRecord *r = Arc_GetRecord(i);
    ArcEntryHeader eh;
    if (!r) continue;
    h = fnv1a64(h, r->name, strnlen(r->name, ARC_NAME_SIZE));
    uint32_t len = Arc_GetEntryHeader(i, &eh) ? eh.decoded_len : 0;
    uint8_t le[4] = {(uint8_t)len, (uint8_t)(len >> 8), (uint8_t)(len >> 16), (uint8_t)(len >> 24)};
    h = fnv1a64(h, le, 4);
  }
  uint32_t len = 0;
  uint8_t *boot = Arc_Load("BOOT.WBI", &len);
  if (boot) h = fnv1a64(h, boot, len);
  free(boot);
  snprintf(out, cap, "%016llx", (unsigned long long)h);
}

// 1 when the user's folder for this game already holds a save (it then stays in use).
static int user_folder(char *sjis_out, size_t cap, int create) {
  char host[PLAT_HOST_PATH_MAX], id[32];
  if (!Plat_UserDir(PLAT_DIR_DATA, host, sizeof host)) return 0;
  Save_GameId(id, sizeof id);
  size_t n = strlen(host);
  if (snprintf(host + n, sizeof host - n, "saves/%s/", id) >= (int)(sizeof host - n)) return 0;
  if (create && !Plat_MkDirsHost(host)) return 0;
  return Plat_Utf8ToSjis(host, sjis_out, cap) > 0;
}

void Save_ChooseFolder(const char *game_folder) {
  Save_SetFolder(game_folder);
  char path[SAVE_FOLDER_MAX + 32], user[SAVE_FOLDER_MAX], host[PLAT_HOST_PATH_MAX];
  char user_sav[SAVE_FOLDER_MAX + 32];
  int why = PLAT_READ_MISSING;
  snprintf(path, sizeof path, "%s%s", s_game_folder, SAVE_FILE_NAME);
  uint64_t size = 0;
  FILE *f = open_regular(path, 0, &size, &why);
  if (f) fclose(f);
  int writable = Plat_DirWritable(s_game_folder);
  int no_file = why == PLAT_READ_NOT_REGULAR || why == PLAT_READ_FAILED;
  PlatStat st;
  int moved_before = user_folder(user, sizeof user, 0) &&
                     snprintf(user_sav, sizeof user_sav, "%s%s", user, SAVE_FILE_NAME) > 0 &&
                     Plat_Stat(user_sav, &st);
  if (writable && !no_file && !moved_before) return;
  if (!user_folder(user, sizeof user, 1) || strlen(user) + 32 >= SAVE_FOLDER_MAX) {
    fprintf(stderr, "player: no folder of the user's to keep the saves in; saves stay in %s\n",
            host_name(s_game_folder, host, sizeof host));
    return;
  }
  char user_host[PLAT_HOST_PATH_MAX];
  host_name(user, user_host, sizeof user_host);
  if (moved_before)
    fprintf(stderr, "player: the saves of this game are in %s\n", user_host);
  else if (!writable)
    fprintf(stderr, "player: the game folder %s cannot be written; saves go to %s\n",
            host_name(s_game_folder, host, sizeof host), user_host);
  else
    fprintf(stderr, "player: %s cannot be read as a save file and is left alone; saves go to %s\n",
            host_name(path, host, sizeof host), user_host);
  Save_SetFolders(game_folder, user);
}

void Save_RemoveStaleTemps(int64_t started_ns) {
  char names[SAVE_SLOT_COUNT + 4][32];
  const char *list[SAVE_SLOT_COUNT + 4];
  int n = 0;
  static const char *const fixed[] = {SAVE_FILE_NAME, SAVE_BACKUP_NAME, "tovan.qsv", "tovan.asv"};
  for (const char *name : fixed) snprintf(names[n++], sizeof names[0], "%s", name);
  for (int i = 0; i < SAVE_SLOT_COUNT && n < SAVE_SLOT_COUNT + 4; i++)
    Save_PictureName(i, names[n++], sizeof names[0]);
  for (int i = 0; i < n; i++) list[i] = names[i];
  int removed = Plat_RemoveStaleTemps(s_folder, list, n, started_ns);
  if (removed > 0) {
    char host[PLAT_HOST_PATH_MAX];
    fprintf(stderr, "player: removed %d unfinished temporary file%s from %s\n", removed,
            removed == 1 ? "" : "s", host_name(s_folder, host, sizeof host));
  }
}

void Save_PictureName(int slot, char *out, size_t cap) {
  snprintf(out, cap, "tovan-slot%02d.png", slot);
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

// Reads up to a whole block from path over g_save. The result is a PLAT_READ_ value; *size is
// the file's size.
static int read_over_block(const char *path, uint64_t *size) {
  int why = PLAT_READ_MISSING;
  FILE *f = open_regular(path, 0, size, &why);
  if (!f) return why;
  // Whatever the file holds replaces the defaults; a short file leaves the rest as it was.
  size_t got = fread(&g_save, 1, sizeof g_save, f);
  (void)got;
  fclose(f);
  return PLAT_READ_OK;
}

int Save_Read(void) {
  char path[SAVE_FOLDER_MAX + 32], host[PLAT_HOST_PATH_MAX];
  s_set_aside = 0;
  if (!Save_ReadPathOf(SAVE_FILE_NAME, path, sizeof path)) return 0;
  uint64_t size = 0;
  int why = read_over_block(path, &size);
  if (why == PLAT_READ_OK) {
    // A file of another size is kept under a name of its own before it is first written over
    // (only the save folder's own file is ever written over).
    if (size != SAVE_FILE_SIZE) {
      char own[SAVE_FOLDER_MAX + 32];
      s_set_aside = Save_PathOf(SAVE_FILE_NAME, own, sizeof own) && strcmp(own, path) == 0;
      fprintf(stderr, "player: %s holds %llu bytes instead of %d; it is read as it is\n",
              host_name(path, host, sizeof host), (unsigned long long)size, (int)SAVE_FILE_SIZE);
    }
    return 1;
  }
  if (why == PLAT_READ_MISSING) return 0;
  // Something that is no readable file: left alone; a whole backup stands in for it.
  fprintf(stderr, "player: %s cannot be read as a save file; it is left alone\n",
          host_name(path, host, sizeof host));
  char bak[SAVE_FOLDER_MAX + 32];
  uint64_t bak_size = 0;
  FILE *b = Save_ReadPathOf(SAVE_BACKUP_NAME, bak, sizeof bak)
                ? open_regular(bak, SAVE_FILE_SIZE, &bak_size, nullptr)
                : nullptr;
  int whole = b && bak_size == SAVE_FILE_SIZE && fread(&g_save, 1, sizeof g_save, b) == sizeof g_save;
  if (b) fclose(b);
  if (!whole) {
    if (b) Save_SetDefaults();  // a backup read in part is no state of the reader's
    Notice_Show(s_txt_unreadable);
    return 0;
  }
  fprintf(stderr, "player: the saves were read from the backup %s\n", host_name(bak, host, sizeof host));
  Notice_Show(s_txt_restored);
  return 1;
}

void Save_SetWriteFault(long fail_after_bytes) { s_write_fault = fail_after_bytes; }

// Writes the block to f in pieces; 0 when a write fails (or the test fault strikes, which
// fails as a full disk does).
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
      errno = ENOSPC;
      return 0;
    }
    if (fwrite(p + done, 1, n, f) != n) return 0;
    done += n;
    left -= n;
  }
  return 1;
}

// Before tovan.sav is replaced: a whole old file becomes the backup, a damaged one read at
// boot is set aside under a dated name. Null when the write may go on, else why not (the old
// file is then not written over).
static const char *keep_old_file(const char *path) {
  char host[PLAT_HOST_PATH_MAX], other[SAVE_FOLDER_MAX + 64];
  if (s_set_aside) {
    PlatLocalTime t;
    Plat_LocalTime(&t);
    snprintf(other, sizeof other, "%s.damaged-%04d%02d%02d-%02d%02d%02d", path, t.year, t.month,
             t.day, t.hour, t.minute, t.second);
    PlatStat st;
    if (Plat_Stat(path, &st) && !Plat_Rename(path, other)) {
      fprintf(stderr, "player: cannot set the damaged save %s aside: %s\n",
              host_name(path, host, sizeof host), strerror(errno));
      return "the damaged file there could not be set aside";
    }
    s_set_aside = 0;
    fprintf(stderr, "player: the damaged save was kept as %s\n", host_name(other, host, sizeof host));
    Notice_Show(s_txt_set_aside);
    return nullptr;
  }
  uint64_t size = 0;
  int why = PLAT_READ_MISSING;
  FILE *f = open_regular(path, SAVE_FILE_SIZE, &size, &why);
  // A folder, FIFO or device at the name is not ours to replace (a link is replaced, never
  // followed).
  if (!f && why == PLAT_READ_NOT_REGULAR && !Plat_IsLink(path)) return "something that is no file is there";
  if (!f) return nullptr;  // nothing whole to keep
  int whole = size == SAVE_FILE_SIZE && fread(s_old, 1, sizeof s_old, f) == sizeof s_old;
  fclose(f);
  if (!whole || !Save_PathOf(SAVE_BACKUP_NAME, other, sizeof other)) return nullptr;
  // A backup that cannot be written costs the backup, not the save.
  if (!Plat_WriteFileSafe(other, s_old, sizeof s_old))
    fprintf(stderr, "player: cannot write the backup %s: %s\n",
            host_name(other, host, sizeof host), strerror(errno));
  return nullptr;
}

int Save_Write(void) {
  const char *path = Save_Path();
  char copy[SAVE_FOLDER_MAX + 32];
  snprintf(copy, sizeof copy, "%s", path);
  if (const char *why = keep_old_file(copy)) {
    s_write_fault = -1;
    Save_ReportWriteFailure(copy, why);
    return 0;
  }
  PlatReplace r;
  FILE *f = Plat_ReplaceBegin(&r, copy);
  if (!f) {
    s_write_fault = -1;  // the fault is for one write, whether or not it got this far
    Save_ReportWriteFailure(copy, strerror(errno));
    return 0;
  }
  if (!write_block(f)) {
    int e = errno;
    Plat_ReplaceAbort(&r);
    Save_ReportWriteFailure(copy, strerror(e));
    return 0;
  }
  if (!Plat_ReplaceCommit(&r)) {
    Save_ReportWriteFailure(copy, strerror(errno));
    return 0;
  }
  return 1;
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

int Save_ToSlot(int slot) {
  if (!slot_ok(slot)) return 0;
  static GameState before;
  memcpy(&before, &g_save.slots[slot], sizeof before);
  Save_StampNow(&g_checkpoint);
  memcpy(&g_save.slots[slot], &g_checkpoint, sizeof g_checkpoint);
  g_save.slots[slot].stamp.used = 1;
  if (Save_Write()) return 1;
  // Not on disk: the slot shows what the file still holds.
  memcpy(&g_save.slots[slot], &before, sizeof before);
  return 0;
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
