// The quick slot: one checked game-state record in a file of its own, written safely (a
// temporary file created beside it, synced, renamed over it).
#include "player/system/quicksave.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "player/script/gameflow.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/system/notice.h"
#include "player/system/save.h"

// Saving and loading first test that the game waits at a page or choice, then hand over to
// QSave_WriteFile or QSave_ReadFile, which know only a file name and a record. Those two show no
// notice and test no mode, so the auto slot shares them; the quick-slot entry points turn their
// results into notices. Loading goes on to Game_BeginLoadRecord only with a record that passed
// every check.
static const char QSAVE_MAGIC[4] = {'T', 'Q', 'S', 'V'};
static const char QSAVE_FILE_NAME[] = "tovan.qsv";

static const char s_txt_saved[] = "\x83\x4e\x83\x43\x83\x62\x83\x4e\x83\x5a\x81\x5b\x83\x75\x82\xb5\x82\xdc\x82\xb5\x82\xbd";  // クイックセーブしました
static const char s_txt_loading[] = "\x83\x4e\x83\x43\x83\x62\x83\x4e\x83\x8d\x81\x5b\x83\x68";  // クイックロード
static const char s_txt_not_here[] = "\x82\xb1\x82\xb1\x82\xc5\x82\xcd\x83\x5a\x81\x5b\x83\x75\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // ここではセーブできません
static const char s_txt_no_load_here[] = "\x82\xb1\x82\xb1\x82\xc5\x82\xcd\x83\x8d\x81\x5b\x83\x68\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // ここではロードできません
static const char s_txt_missing[] = "\x83\x4e\x83\x43\x83\x62\x83\x4e\x83\x5a\x81\x5b\x83\x75\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";  // クイックセーブがありません
static const char s_txt_damaged[] = "\x83\x4e\x83\x43\x83\x62\x83\x4e\x83\x5a\x81\x5b\x83\x75\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7";  // クイックセーブが壊れています
static const char s_txt_failed[] = "\x83\x4e\x83\x43\x83\x62\x83\x4e\x83\x5a\x81\x5b\x83\x75\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";  // クイックセーブできませんでした

enum { QSAVE_FILE_SIZE = QSAVE_HEADER_SIZE + (int)sizeof(GameState) };

const char *QSave_Path(void) {
  static char path[1100];
  // A path that does not fit becomes an empty string, never a cut one.
  if (!Save_PathOf(QSAVE_FILE_NAME, path, sizeof path)) path[0] = 0;
  return path;
}

static uint32_t fnv1a(const uint8_t *p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

// Lowest byte first whatever the host's order: 19780 (0x4D44) is stored as 44 4D 00 00.
static void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static uint32_t get32(const uint8_t *p) {
  // Each byte is widened before its shift, since p[3] << 24 as a plain int could run into the sign
  // bit.
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The places where the system menu allows saving and loading.
static int resting(void) { return g_mode == MODE_PAGE_WAIT || g_mode == MODE_CHOICE; }

int QSave_WriteFile(const char *name, const GameState *source) {
  static uint8_t file[QSAVE_FILE_SIZE];
  static GameState rec;
  char path[1100];
  // The stamp goes on a copy, so the caller's record, often g_checkpoint itself, is left
  // unchanged.
  memcpy(&rec, source, sizeof rec);
  Save_StampNow(&rec);
  rec.stamp.used = 1;
  memcpy(file, QSAVE_MAGIC, 4);
  put32(file + 4, QSAVE_VERSION);
  put32(file + 8, (uint32_t)sizeof rec);
  memcpy(file + QSAVE_HEADER_SIZE, &rec, sizeof rec);
  // Hashed only after the stamp and used mark are in, because the reader hashes the same finished
  // bytes.
  put32(file + 12, fnv1a(file + QSAVE_HEADER_SIZE, sizeof rec));
  if (!Save_PathOf(name, path, sizeof path)) return 0;
  if (!Plat_WriteFileSafe(path, file, sizeof file)) {
    char host[PLAT_HOST_PATH_MAX];
    if (!Plat_HostPath(path, host, sizeof host)) snprintf(host, sizeof host, "%s", name);
    fprintf(stderr, "player: cannot write %s: %s\n", host, strerror(errno));
    return 0;
  }
  return 1;
}

int QSave_Save(void) {
  if (!resting()) {
    Notice_Show(s_txt_not_here);
    return QSAVE_NOT_HERE;
  }
  if (!QSave_WriteFile(QSAVE_FILE_NAME, &g_checkpoint)) {
    Notice_Show(s_txt_failed);
    return QSAVE_FAILED;
  }
  Notice_Show(s_txt_saved);
  return QSAVE_OK;
}

int QSave_ReadFile(const char *name, GameState *out, int64_t *mtime_ns) {
  char path[1100];
  if (!Save_ReadPathOf(name, path, sizeof path)) return QSAVE_MISSING;
  int why = PLAT_READ_MISSING;
  FILE *f = Plat_OpenRegular(path, QSAVE_FILE_SIZE + 1, &why);
  // Whatever exists but cannot be opened counts as damaged, so the player is not told that there
  // is no quick save.
  if (!f) return why == PLAT_READ_MISSING ? QSAVE_MISSING : QSAVE_DAMAGED;
  // One byte more than a good file: 16 + 19780 = 19796, so a longer file reads as 19797 and fails
  // the size test.
  static uint8_t file[QSAVE_FILE_SIZE + 1];
  size_t got = fread(file, 1, sizeof file, f);
  fclose(f);
  PlatStat st;
  // Set before the checks, so a damaged file gives its time too; when nothing was opened,
  // *mtime_ns keeps the caller's value.
  if (mtime_ns) *mtime_ns = Plat_Stat(path, &st) ? st.mtime_ns : 0;
  // The length is tested first: after a short read the static buffer may still hold bytes of an
  // earlier file.
  if (got != QSAVE_FILE_SIZE || memcmp(file, QSAVE_MAGIC, 4) != 0 ||
      get32(file + 4) != QSAVE_VERSION || get32(file + 8) != sizeof(GameState) ||
      get32(file + 12) != fnv1a(file + QSAVE_HEADER_SIZE, sizeof(GameState)))
    return QSAVE_DAMAGED;
  // *out is touched only here, so a refused file leaves it as it was.
  memcpy(out, file + QSAVE_HEADER_SIZE, sizeof(GameState));
  return QSAVE_OK;
}

int QSave_Read(GameState *out) { return QSave_ReadFile(QSAVE_FILE_NAME, out, nullptr); }

int QSave_Load(void) {
  if (!resting()) {
    Notice_Show(s_txt_no_load_here);
    return QSAVE_NOT_HERE;
  }
  // Static, so the pointer given to Game_BeginLoadRecord stays valid after the return.
  static GameState rec;
  int r = QSave_Read(&rec);
  if (r != QSAVE_OK) {
    Notice_Show(r == QSAVE_MISSING ? s_txt_missing : s_txt_damaged);
    return r;
  }
  Notice_Show(s_txt_loading);
  Game_BeginLoadRecord(&rec);
  return QSAVE_OK;
}
