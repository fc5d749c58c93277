// The converter's folders: where the archives lie in the folder the reader chose, the start
// values of both folders (the last run's, the registry stand-in, a Wine prefix, mounted media),
// the file that remembers them, and paths and reasons as the reader's system writes them.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "common/names.h"
#include "converter/app/conv.h"
#include "converter/app/strings.h"
#include "converter/app/texts.h"
#include "platform/plat.h"

// ---- Cancelling ---------------------------------------------------------------------------

static std::atomic<int> g_cancel{0};

void Conv_RequestCancel(void) { g_cancel.store(1); }
int Conv_Cancelled(void) { return g_cancel.load(); }
void Conv_ClearCancel(void) { g_cancel.store(0); }

void Conv_Tr(const char *utf8_key, char *out, int cap) {
  if (!out || cap <= 0) return;
  const char *text = Plat_Text(utf8_key);
  if (Plat_Utf8ToSjis(text, out, (size_t)cap) >= 0) return;
  int n = 0;
  for (const char *p = text; *p && n + 1 < cap; p++) out[n++] = (*p & 0x80) ? '?' : *p;
  out[n] = 0;
}

// ---- Paths and reasons --------------------------------------------------------------------

void Conv_ShownPath(const char *sjis_path, char *out, int cap) {
  char slashed[CONV_PATH_SIZE * 2];
  size_t n = 0;
  for (const unsigned char *p = (const unsigned char *)(sjis_path ? sjis_path : "");
       *p && n + 2 < sizeof slashed;) {
    if (Name_IsLeadByte(*p) && p[1]) {
      slashed[n++] = (char)p[0];
      slashed[n++] = (char)p[1];
      p += 2;
      continue;
    }
    char c = *p == '\\' ? '/' : (char)*p;
    // "a//b" from a folder that already ended in '/' shows once.
    if (!(c == '/' && n > 0 && slashed[n - 1] == '/')) slashed[n++] = c;
    p++;
  }
  slashed[n] = 0;
  Conv_ReadableName(slashed, out, cap);
}

void Conv_ReasonOf(int err, char *out, int cap) {
  if (!out || cap <= 0) return;
  if (Plat_Utf8ToSjis(Plat_ErrorText(err), out, (size_t)cap) < 0)
    snprintf(out, (size_t)cap, "errno %d", err);
}

void Conv_Reason(char *out, int cap) { Conv_ReasonOf(Plat_LastError(), out, cap); }

void Conv_ErrorPath(const char *format, const char *sjis_path, const char *reason) {
  char shown[CONV_PATH_SIZE * 2], text[DLG_TEXT_MAX];
  Conv_ShownPath(sjis_path, shown, sizeof shown);
  int n;
  if (strstr(format, "%s"))
    n = snprintf(text, sizeof text, format, shown);
  else
    n = snprintf(text, sizeof text, "%s\n%s", format, shown);
  if (n > 0 && (size_t)n < sizeof text && reason && reason[0])
    snprintf(text + n, sizeof text - (size_t)n, "\n(%s)", reason);
  Conv_ErrorBox(text);
}

// ---- Where the archives lie ---------------------------------------------------------------

static int Conv_AnyArchive(const char *folder, const char *sub) {
  for (int n = 0; n <= CONV_ARC_SE; n++) {
    char path[CONV_PATH_SIZE + 32];
    snprintf(path, sizeof path, "%s%s%s%02d.WBP", folder, sub, STR_ARCHIVE_BASE, n);
    PlatStat st;
    if (Plat_Stat(path, &st) && !st.is_dir) return 1;
  }
  return 0;
}

int Conv_LocateArchives(const char *folder, int *flat) {
  if (flat) *flat = 0;
  if (!folder || !folder[0]) return CONV_FOUND_NONE;
  char base[CONV_PATH_SIZE + 2];
  snprintf(base, sizeof base, "%s", folder);
  if (!Conv_AppendSeparator(base, sizeof base)) return CONV_FOUND_NONE;
  if (Conv_AnyArchive(base, "Data\\")) return CONV_FOUND_EDITION;
  if (!Conv_AnyArchive(base, "")) return CONV_FOUND_NONE;
  if (flat) *flat = 1;
  // The last folder's name tells the edition's own Data folder from any other.
  base[strlen(base) - 1] = 0;
  char *sep = Conv_LastSeparator(base);
  const char *last = sep ? sep + 1 : base;
  return strcasecmp(last, "Data") == 0 ? CONV_FOUND_DATA : CONV_FOUND_ARCHIVES;
}

// ---- The remembered folders ---------------------------------------------------------------

int Conv_ConfPath(char *out, int cap) {
  char dir[PLAT_HOST_PATH_MAX];
  if (!Plat_UserDir(PLAT_DIR_CONFIG, dir, sizeof dir)) return 0;
  int n = snprintf(out, (size_t)cap, "%sconverter.conf", dir);
  return n > 0 && n < cap;
}

// Reads "install=" and "output=" (UTF-8) into Shift-JIS; 1 when the file was read.
static int Conv_ReadConf(char *install, char *output) {
  install[0] = output[0] = 0;
  char path[PLAT_HOST_PATH_MAX];
  if (!Conv_ConfPath(path, sizeof path)) return 0;
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  char line[PLAT_HOST_PATH_MAX];
  int bad = 0;
  while (Plat_ReadLine(f, line, sizeof line, &bad)) {
    if (bad) continue;
    char *target = strncmp(line, "install=", 8) == 0 ? install
                   : strncmp(line, "output=", 7) == 0 ? output
                                                       : nullptr;
    if (!target) continue;
    const char *value = strchr(line, '=') + 1;
    if (Plat_Utf8ToSjis(value, target, CONV_PATH_SIZE) < 0) target[0] = 0;
  }
  fclose(f);
  return 1;
}

int Conv_RememberFolders(void) {
  char path[PLAT_HOST_PATH_MAX], dir[PLAT_HOST_PATH_MAX];
  char install[CONV_PATH_SIZE * 3], output[CONV_PATH_SIZE * 3];
  if (!Conv_ConfPath(path, sizeof path) || !Plat_UserDir(PLAT_DIR_CONFIG, dir, sizeof dir))
    return 0;
  if (Plat_SjisToUtf8(g_conv.install_folder, install, sizeof install) < 0 ||
      Plat_SjisToUtf8(g_conv.output_folder, output, sizeof output) < 0)
    return 0;
  char text[sizeof install + sizeof output + 128];
  int n = snprintf(text, sizeof text,
                   "# The folders of the converter's last run, its start values next time.\n"
                   "install=%s\noutput=%s\n",
                   install, output);
  if (n <= 0 || (size_t)n >= sizeof text) return 0;
  if (!Plat_MkDirsHost(dir) || !Plat_WriteFileSafeHost(path, text, (size_t)n)) {
    fprintf(stderr, "converter: cannot write %s: %s\n", path, Plat_LastErrorText());
    return 0;
  }
  return 1;
}

// ---- Wine prefixes ------------------------------------------------------------------------

// A quoted value of a Wine registry file, unescaped into UTF-8: \\ and \" stand for
// themselves, \xHHHH for a character. 0 when it is not one quoted string.
static int Conv_WineString(const char *p, char *out, size_t cap) {
  if (*p++ != '"') return 0;
  size_t n = 0;
  for (; *p && *p != '"'; p++) {
    uint32_t cp = (uint8_t)*p;
    if (*p == '\\' && p[1]) {
      p++;
      if (*p == 'x') {
        cp = 0;
        int digits = 0;
        while (digits < 4 && strchr("0123456789abcdefABCDEF", p[1]) && p[1]) {
          p++;
          cp = cp * 16 + (uint32_t)(*p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10);
          digits++;
        }
      } else {
        cp = (uint8_t)*p;
      }
    }
    char enc[4];
    int len = 1;
    if (cp < 0x80 || cp > 0xFFFF) {
      enc[0] = (char)cp;
    } else if (cp < 0x800) {
      enc[0] = (char)(0xC0 | (cp >> 6));
      enc[1] = (char)(0x80 | (cp & 0x3F));
      len = 2;
    } else {
      enc[0] = (char)(0xE0 | (cp >> 12));
      enc[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
      enc[2] = (char)(0x80 | (cp & 0x3F));
      len = 3;
    }
    if (n + (size_t)len >= cap) return 0;
    memcpy(out + n, enc, (size_t)len);
    n += (size_t)len;
  }
  out[n] = 0;
  return *p == '"';
}

// The edition's "InstallDir" in a prefix's user.reg (the current user's keys), as a host path
// through the prefix's drives. 1 with out filled (ending in '/').
static int Conv_WinePrefixInstall(const char *prefix, char *out, size_t cap) {
  char path[PLAT_HOST_PATH_MAX];
  if (snprintf(path, sizeof path, "%s/user.reg", prefix) >= (int)sizeof path) return 0;
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  // The key as the file writes it: every '\' doubled.
  char key[128];
  size_t k = 0;
  key[k++] = '[';
  for (const char *s = STR_INSTALL_KEY; *s && k + 3 < sizeof key; s++) {
    if (*s == '\\') key[k++] = '\\';
    key[k++] = *s;
  }
  key[k++] = ']';
  key[k] = 0;
  char line[PLAT_HOST_PATH_MAX], value[PLAT_HOST_PATH_MAX];
  int in_key = 0, found = 0, bad = 0;
  while (!found && Plat_ReadLine(f, line, sizeof line, &bad)) {
    if (bad) continue;
    if (line[0] == '[') {
      in_key = strncasecmp(line, key, strlen(key)) == 0;
      continue;
    }
    char name[64];
    snprintf(name, sizeof name, "\"%s\"=", STR_INSTALL_VALUE);
    if (in_key && strncasecmp(line, name, strlen(name)) == 0 &&
        Conv_WineString(line + strlen(name), value, sizeof value))
      found = 1;
  }
  fclose(f);
  // A drive letter and a colon: the prefix's device of that letter, else its drive_c.
  if (!found || !((value[0] | 0x20) >= 'a' && (value[0] | 0x20) <= 'z') || value[1] != ':')
    return 0;
  char drive[PLAT_HOST_PATH_MAX];
  if (snprintf(drive, sizeof drive, "%s/dosdevices/%c:", prefix, value[0] | 0x20) >=
      (int)sizeof drive)
    return 0;
  char sjis[PLAT_HOST_PATH_MAX];
  PlatStat st;
  if (Plat_Utf8ToSjis(drive, sjis, sizeof sjis) < 0 || !Plat_Stat(sjis, &st) || !st.is_dir) {
    if ((value[0] | 0x20) != 'c') return 0;
    if (snprintf(drive, sizeof drive, "%s/drive_c", prefix) >= (int)sizeof drive) return 0;
  }
  int n = snprintf(out, cap, "%s", drive);
  for (const char *s = value + 2; *s && n > 0 && (size_t)n + 2 < cap; s++)
    if (!(*s == '\\' && out[n - 1] == '/')) out[n++] = *s == '\\' ? '/' : *s;
  if (n <= 0 || (size_t)n + 2 >= cap) return 0;
  if (out[n - 1] != '/') out[n++] = '/';
  out[n] = 0;
  return 1;
}

struct ConvPrefixScan {
  char parent[PLAT_HOST_PATH_MAX];
  char (*found)[PLAT_HOST_PATH_MAX];
  int count, cap;
};

static void Conv_AddPrefix(const char *name, int is_dir, void *user) {
  ConvPrefixScan *s = (ConvPrefixScan *)user;
  if (is_dir && s->count < s->cap &&
      snprintf(s->found[s->count], PLAT_HOST_PATH_MAX, "%s/%s", s->parent, name) < PLAT_HOST_PATH_MAX)
    s->count++;
}

int Conv_FindWineInstall(char *out, int cap) {
  enum { PREFIXES = 32 };
  static char prefixes[PREFIXES][PLAT_HOST_PATH_MAX];
  ConvPrefixScan scan = {{0}, prefixes, 0, PREFIXES};
  const char *wp = getenv("WINEPREFIX");
  const char *home = getenv("HOME");
  if (wp && *wp) snprintf(prefixes[scan.count++], PLAT_HOST_PATH_MAX, "%s", wp);
  if (home && *home) {
    snprintf(prefixes[scan.count++], PLAT_HOST_PATH_MAX, "%s/.wine", home);
    // Folders of prefixes that wine front ends keep.
    static const char *const parents[] = {"/.local/share/wineprefixes", "/.PlayOnLinux/wineprefix"};
    for (const char *p : parents) {
      snprintf(scan.parent, sizeof scan.parent, "%s%s", home, p);
      Plat_ListDirHost(scan.parent, Conv_AddPrefix, &scan);
    }
  }
  for (int i = 0; i < scan.count; i++) {
    char folder[PLAT_HOST_PATH_MAX];
    if (!Conv_WinePrefixInstall(prefixes[i], folder, sizeof folder)) continue;
    // The value names the vendor's parent folder, as with the registry stand-in.
    char host[PLAT_HOST_PATH_MAX + 64];
    snprintf(host, sizeof host, "%s%s", folder, STR_INSTALL_SUBFOLDER);
    for (char *c = host; *c; c++)
      if (*c == '\\') *c = '/';
    if (Plat_Utf8ToSjis(host, out, (size_t)cap) >= 0) return 1;
  }
  return 0;
}

// ---- Mounted media ------------------------------------------------------------------------

struct ConvMediaScan {
  char parent[PLAT_HOST_PATH_MAX];
  char found[CONV_PATH_SIZE];
};

static void Conv_LookAtMedium(const char *name, int is_dir, void *user) {
  ConvMediaScan *s = (ConvMediaScan *)user;
  if (!is_dir || s->found[0]) return;
  char host[PLAT_HOST_PATH_MAX], sjis[CONV_PATH_SIZE];
  if (snprintf(host, sizeof host, "%s/%s/", s->parent, name) >= (int)sizeof host) return;
  if (Plat_Utf8ToSjis(host, sjis, sizeof sjis) >= 0 &&
      Conv_LocateArchives(sjis, nullptr) != CONV_FOUND_NONE)
    memcpy(s->found, sjis, sizeof sjis);
}

static int Conv_FindOnMedia(char *out) {
  ConvMediaScan scan = {};
  const char *user = getenv("USER");
  char parents[4][PLAT_HOST_PATH_MAX];
  int count = 0;
  if (user && *user && !strchr(user, '/')) {
    snprintf(parents[count++], PLAT_HOST_PATH_MAX, "/media/%s", user);
    snprintf(parents[count++], PLAT_HOST_PATH_MAX, "/run/media/%s", user);
  }
  snprintf(parents[count++], PLAT_HOST_PATH_MAX, "/media");
  snprintf(parents[count++], PLAT_HOST_PATH_MAX, "/mnt");
  for (int i = 0; i < count && !scan.found[0]; i++) {
    if (snprintf(scan.parent, sizeof scan.parent, "%s", parents[i]) >= (int)sizeof scan.parent)
      continue;
    Plat_ListDirHost(scan.parent, Conv_LookAtMedium, &scan);
  }
  if (!scan.found[0]) return 0;
  memcpy(out, scan.found, CONV_PATH_SIZE);
  return 1;
}

static int g_look_around;

void Conv_SetLookAround(int on) { g_look_around = on; }
int Conv_LooksAround(void) { return g_look_around; }

// ---- Start values -------------------------------------------------------------------------

// An installed converter's own folder is a system bin/ that the user cannot (and should not)
// write: its output then starts as the game folder the installed player looks in,
// $XDG_DATA_HOME/tovan/game/.
static void Conv_InstalledOutputFolder(void) {
  char dir[CONV_PATH_SIZE * 2];
  if (!Plat_UserDir(PLAT_DIR_DATA, dir, sizeof dir)) return;
  size_t n = strlen(dir);
  if (n + sizeof "game/" > sizeof dir) return;
  memcpy(dir + n, "game/", sizeof "game/");
  char sjis[CONV_PATH_SIZE];
  if (Plat_Utf8ToSjis(dir, sjis, sizeof sjis) >= 0) memcpy(g_conv.output_folder, sjis, sizeof sjis);
}

void Conv_DefaultFolders(void) {
  int installed = Plat_ProgramInstalled();
  // The program's folder as Shift-JIS, ending in a separator: the build tree's start value.
  char program[CONV_PATH_SIZE];
  if (Plat_Utf8ToSjis(Plat_ProgramDir(), program, sizeof program) < 0) program[0] = 0;
  memcpy(g_conv.output_folder, program, sizeof program);
  if (installed) Conv_InstalledOutputFolder();
  g_conv.install_folder[0] = 0;

  char install[CONV_PATH_SIZE] = "", output[CONV_PATH_SIZE] = "";
  if (g_look_around) Conv_ReadConf(install, output);
  if (output[0]) memcpy(g_conv.output_folder, output, sizeof output);
  memcpy(g_conv.default_output, g_conv.output_folder, CONV_PATH_SIZE);
  if (install[0] && Conv_LocateArchives(install, nullptr) != CONV_FOUND_NONE) {
    memcpy(g_conv.install_folder, install, sizeof install);
    return;
  }
  if (Conv_FindInstallFolder()) return;
  if (g_look_around && (Conv_FindWineInstall(install, sizeof install) || Conv_FindOnMedia(install))) {
    memcpy(g_conv.install_folder, install, sizeof install);
    return;
  }
  // Nothing found: an installed window leaves the field empty for the reader to fill (its own
  // bin/ holds no game); a build tree keeps its program folder, where the demo is made.
  if (!installed || !g_look_around) memcpy(g_conv.install_folder, program, sizeof program);
}
