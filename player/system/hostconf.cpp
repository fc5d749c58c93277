// Host settings file: a table of known keys with defaults and ranges, read from and written to
// key = value lines. Lines starting with '#' and blank lines are comments.
#include "player/system/hostconf.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/actions.h"
#include "platform/plat.h"

enum { HOSTCONF_TEXT_MAX = 256, HOSTCONF_LINE_MAX = 1024 };

struct HostConfKey {
  const char *key;
  int is_text;
  int def, lo, hi;          // integer keys
  const char *def_text;     // text keys
  int step;                 // integer keys: a value must be a multiple of it (0: any)
  const char *const *choices;  // text keys: the values allowed, up to a null (null: any text)
};

static const char *const kScaleModes[] = {"integer", "fit", "stretch", nullptr};
static const char *const kPadLayouts[] = {"xbox", "nintendo", nullptr};

#define HOSTCONF_ACTION_ROWS(id, name, code, keys, pad, meaning) \
  {HOSTCONF_KEY_PREFIX name, 1, 0, 0, 0, keys, 0, nullptr},      \
  {HOSTCONF_PAD_PREFIX name, 1, 0, 0, 0, pad, 0, nullptr},

static const HostConfKey kKeys[] = {
    {HOSTCONF_SCALE, 0, 0, 0, 16, nullptr, 0, nullptr},
    {HOSTCONF_WINDOW_WIDTH, 0, 0, 0, 16384, nullptr, 0, nullptr},
    {HOSTCONF_WINDOW_HEIGHT, 0, 0, 0, 16384, nullptr, 0, nullptr},
    {HOSTCONF_FULLSCREEN, 0, 0, 0, 1, nullptr, 0, nullptr},
    {HOSTCONF_AUDIO_DEVICE, 1, 0, 0, 0, "", 0, nullptr},
    {HOSTCONF_AUDIO_AHEAD_MS, 0, 0, 0, 500, nullptr, 0, nullptr},
    {HOSTCONF_AUTO_PAUSE_MS, 0, 2000, 0, 60000, nullptr, 0, nullptr},
    {HOSTCONF_AUTO_PAUSE_PER_CHAR_MS, 0, 100, 0, 5000, nullptr, 0, nullptr},
    {HOSTCONF_CONFIRM_OVERWRITE, 0, 1, 0, 1, nullptr, 0, nullptr},
    {HOSTCONF_CONFIRM_TITLE, 0, 1, 0, 1, nullptr, 0, nullptr},
    {HOSTCONF_CONFIRM_QUIT, 0, 1, 0, 1, nullptr, 0, nullptr},
    {HOSTCONF_SCALE_MODE, 1, 0, 0, 0, "integer", 0, kScaleModes},
    {HOSTCONF_ROTATE, 0, 0, 0, 270, nullptr, 90, nullptr},
    {HOSTCONF_TEXT_FEED, 0, 0, 0, 1, nullptr, 0, nullptr},
    {HOSTCONF_TEXT_FEED_ADDRESS, 1, 0, 0, 0, "127.0.0.1", 0, nullptr},
    {HOSTCONF_TEXT_FEED_PORT, 0, 6677, 0, 65535, nullptr, 0, nullptr},
    {HOSTCONF_PAUSE_IN_BACKGROUND, 0, 1, 0, 1, nullptr, 0, nullptr},
    {HOSTCONF_PAD_LAYOUT, 1, 0, 0, 0, "xbox", 0, kPadLayouts},
    ACTIONS_TABLE(HOSTCONF_ACTION_ROWS)
};
#undef HOSTCONF_ACTION_ROWS
enum { HOSTCONF_COUNT = sizeof kKeys / sizeof kKeys[0] };

// Process lifetime: the current values, index by index with kKeys.
static int s_int[HOSTCONF_COUNT];
static char s_text[HOSTCONF_COUNT][HOSTCONF_TEXT_MAX];
static char s_path[PLAT_HOST_PATH_MAX];
static int s_path_set;
static int s_ready;

static int HostConf_Find(const char *key) {
  if (!key) return -1;
  for (int i = 0; i < HOSTCONF_COUNT; i++)
    if (strcmp(kKeys[i].key, key) == 0) return i;
  return -1;
}

void HostConf_Reset(void) {
  for (int i = 0; i < HOSTCONF_COUNT; i++) {
    s_int[i] = kKeys[i].def;
    snprintf(s_text[i], sizeof s_text[i], "%s", kKeys[i].is_text ? kKeys[i].def_text : "");
  }
  s_ready = 1;
}

static void HostConf_Ready(void) {
  if (!s_ready) HostConf_Reset();
}

void HostConf_SetPath(const char *host_path) {
  s_path_set = host_path != nullptr;
  snprintf(s_path, sizeof s_path, "%s", host_path ? host_path : "");
}

const char *HostConf_Path(void) {
  if (!s_path_set) {
    char dir[PLAT_HOST_PATH_MAX];
    int w = Plat_UserDir(PLAT_DIR_CONFIG, dir, sizeof dir)
                ? snprintf(s_path, sizeof s_path, "%splayer.conf", dir)
                : -1;
    if (w < 0 || (size_t)w >= sizeof s_path) s_path[0] = 0;
  }
  return s_path;
}

// Parses a whole decimal number; 0 when the text is not one.
static int HostConf_ParseInt(const char *s, long *out) {
  char *end;
  if (!*s) return 0;
  long v = strtol(s, &end, 10);
  if (*end) return 0;
  *out = v;
  return 1;
}

// on / off and their kin for a switch; 0 when the text is none of them.
static int HostConf_ParseSwitch(const char *s, long *out) {
  static const char *const kWords[] = {"off", "on", "no", "yes", "false", "true"};
  char low[8];
  size_t n = strlen(s);
  if (n >= sizeof low) return 0;
  for (size_t i = 0; i <= n; i++) low[i] = (char)(s[i] >= 'A' && s[i] <= 'Z' ? s[i] + 32 : s[i]);
  for (int w = 0; w < 6; w++)
    if (strcmp(low, kWords[w]) == 0) {
      *out = w & 1;
      return 1;
    }
  return 0;
}

static int HostConf_SetIndex(int i, const char *value) {
  if (kKeys[i].is_text) {
    if (strlen(value) >= HOSTCONF_TEXT_MAX || strpbrk(value, "\r\n")) return 0;
    if (kKeys[i].choices) {
      const char *const *c = kKeys[i].choices;
      while (*c && strcmp(*c, value) != 0) c++;
      if (!*c) return 0;
    }
    snprintf(s_text[i], sizeof s_text[i], "%s", value);
    return 1;
  }
  long v;
  if (kKeys[i].lo == 0 && kKeys[i].hi == 1 && HostConf_ParseSwitch(value, &v)) {
    s_int[i] = (int)v;
    return 1;
  }
  if (!HostConf_ParseInt(value, &v) || v < kKeys[i].lo || v > kKeys[i].hi) return 0;
  if (kKeys[i].step && v % kKeys[i].step) return 0;
  s_int[i] = (int)v;
  return 1;
}

static char *HostConf_Trim(char *s) {
  while (*s == ' ' || *s == '\t') s++;
  size_t n = strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
    s[--n] = 0;
  return s;
}

// One line; 1 when it was a comment, blank, or a valid setting.
static int HostConf_TakeLine(char *line) {
  char *s = HostConf_Trim(line);
  if (!*s || *s == '#') return 1;
  char *eq = strchr(s, '=');
  if (!eq) return 0;
  *eq = 0;
  int i = HostConf_Find(HostConf_Trim(s));
  return i >= 0 && HostConf_SetIndex(i, HostConf_Trim(eq + 1));
}

// A settings file is a few hundred bytes; anything past this is not one of ours.
static const uint64_t HOSTCONF_FILE_MAX = 1 << 20;
// Set when the file is there but could not be read: saving then leaves it alone rather than
// replacing what it holds with the defaults.
static int s_unreadable;

void HostConf_Load(void) {
  HostConf_Reset();
  s_unreadable = 0;
  const char *path = HostConf_Path();
  int why = PLAT_READ_MISSING;
  FILE *f = path[0] ? Plat_OpenRegularHost(path, HOSTCONF_FILE_MAX, &why) : nullptr;
  if (!f) {
    int err = errno;
    if (why == PLAT_READ_MISSING) return;
    s_unreadable = why == PLAT_READ_FAILED;
    fprintf(stderr, "player: %s: %s; the defaults are used\n", path, Plat_ReadProblem(why, err));
    return;
  }
  char line[HOSTCONF_LINE_MAX];
  int bad = 0, first_bad = 0, number = 0, unreadable;
  while (Plat_ReadLine(f, line, sizeof line, &unreadable)) {
    number++;
    // A byte-order mark that an editor put at the start of the file is not part of line 1.
    if (number == 1 && strncmp(line, "\xEF\xBB\xBF", 3) == 0)
      memmove(line, line + 3, strlen(line + 3) + 1);
    if (unreadable || !HostConf_TakeLine(line)) {
      if (!bad) first_bad = number;
      bad++;
    }
  }
  if (ferror(f) && !bad) {
    bad = 1;
    first_bad = number + 1;
  }
  fclose(f);
  if (bad)
    fprintf(stderr, "player: %s: %d line%s ignored (first at line %d); defaults used there\n",
            path, bad, bad == 1 ? "" : "s", first_bad);
}

int HostConf_Save(void) {
  HostConf_Ready();
  const char *path = HostConf_Path();
  if (!path[0]) return 0;
  char dir[PLAT_HOST_PATH_MAX];
  snprintf(dir, sizeof dir, "%s", path);
  char *slash = strrchr(dir, '/');
  if (slash && slash != dir) {
    *slash = 0;
    if (!Plat_MkDirsHost(dir)) return 0;
  }
  if (s_unreadable) return 0;
  // A player.conf kept elsewhere and linked here (a managed dotfile) is replaced where it is.
  char target[PLAT_HOST_PATH_MAX];
  if (!Plat_OwnLinkTarget(path, target, sizeof target)) snprintf(target, sizeof target, "%s", path);
  PlatReplace r;
  FILE *f = Plat_ReplaceBeginHost(&r, target);
  if (!f) return 0;
  fprintf(f, "# tovan player: settings of the desktop port (the game's own are in tovan.sav)\n");
  for (int i = 0; i < HOSTCONF_COUNT; i++) {
    if (kKeys[i].is_text) fprintf(f, "%s = %s\n", kKeys[i].key, s_text[i]);
    else fprintf(f, "%s = %d\n", kKeys[i].key, s_int[i]);
  }
  return Plat_ReplaceCommit(&r);
}

const char *HostConf_Get(const char *key) {
  HostConf_Ready();
  int i = HostConf_Find(key);
  if (i < 0) return "";
  if (kKeys[i].is_text) return s_text[i];
  static char num[16];
  snprintf(num, sizeof num, "%d", s_int[i]);
  return num;
}

int HostConf_GetInt(const char *key) {
  HostConf_Ready();
  int i = HostConf_Find(key);
  return i < 0 || kKeys[i].is_text ? 0 : s_int[i];
}

int HostConf_Set(const char *key, const char *value) {
  HostConf_Ready();
  int i = HostConf_Find(key);
  if (i < 0 || !value) return 0;
  if (!kKeys[i].is_text) {
    long v;
    if (!HostConf_ParseInt(value, &v)) return HostConf_SetIndex(i, value);  // on / off
    return HostConf_SetInt(key, v < -2147483647L ? -2147483647 : v > 2147483647L ? 2147483647 : (int)v);
  }
  char cut[HOSTCONF_TEXT_MAX];
  snprintf(cut, sizeof cut, "%s", value);
  char *brk = strpbrk(cut, "\r\n");
  if (brk) *brk = 0;
  return HostConf_SetIndex(i, cut);
}

int HostConf_SetInt(const char *key, int value) {
  HostConf_Ready();
  int i = HostConf_Find(key);
  if (i < 0 || kKeys[i].is_text) return 0;
  if (value < kKeys[i].lo) value = kKeys[i].lo;
  if (value > kKeys[i].hi) value = kKeys[i].hi;
  if (kKeys[i].step) value -= (value - kKeys[i].lo) % kKeys[i].step;
  s_int[i] = value;
  return 1;
}
