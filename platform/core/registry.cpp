// Registry stand-in: every open and query reads the key/value file afresh, so a test or a user
// can change it between runs; open keys are slots holding the key's full name.
#include "platform/registry.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <mutex>

#include "platform/plat.h"

enum { REG_KEYS = 8, REG_NAME_MAX = 1024, REG_LINE_MAX = 4096, REG_PATH_MAX = 4096 };
// A registry file holds a few keys; anything larger is not one.
static const uint64_t REG_FILE_MAX = 1 << 20;

static std::mutex g_reg_mu;
static char g_reg_file[REG_PATH_MAX];
static int g_reg_file_set;
static char g_reg_keys[REG_KEYS][REG_NAME_MAX];  // "HKEY_...\sub\key" in UTF-8; "" = free

static const char *Reg_RootName(int root) {
  if (root == REG_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == REG_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  return nullptr;
}

void Reg_SetFile(const char *host_path) {
  std::lock_guard<std::mutex> lock(g_reg_mu);
  g_reg_file_set = host_path != nullptr;
  snprintf(g_reg_file, sizeof g_reg_file, "%s", host_path ? host_path : "");
}

// The file in use; called with the lock held.
static const char *Reg_FileLocked(void) {
  if (g_reg_file_set) return g_reg_file;
  const char *env = getenv("TOVAN_REGISTRY");
  if (env && *env) {
    snprintf(g_reg_file, sizeof g_reg_file, "%s", env);
  } else {
    const char *home = getenv("HOME");
    if (home && *home)
      snprintf(g_reg_file, sizeof g_reg_file, "%s/.config/tovan/registry", home);
    else
      g_reg_file[0] = 0;
  }
  return g_reg_file;
}

const char *Reg_File(void) {
  std::lock_guard<std::mutex> lock(g_reg_mu);
  return Reg_FileLocked();
}

static void Reg_Trim(char **start) {
  char *s = *start;
  while (*s == ' ' || *s == '\t') s++;
  char *e = s + strlen(s);
  while (e > s && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n')) *--e = 0;
  *start = s;
}

// Key names match without regard to ASCII case and to doubled or trailing separators.
static int Reg_SameKey(const char *a, const char *b) {
  for (;;) {
    while (*a == '\\' && (a[1] == '\\' || a[1] == 0)) a++;
    while (*b == '\\' && (b[1] == '\\' || b[1] == 0)) b++;
    if (*a == 0 || *b == 0) return *a == *b;
    char ca = *a, cb = *b;
    if (ca >= 'a' && ca <= 'z') ca -= 32;
    if (cb >= 'a' && cb <= 'z') cb -= 32;
    if (ca != cb) return 0;
    a++;
    b++;
  }
}

// A file that is there but is no readable registry file (a FIFO, a device, too large, not
// readable) is taken as empty, said once per file on stderr. Called with the lock held.
static char g_reg_reported[REG_PATH_MAX];

static void Reg_ReportOnce(const char *path, int why, int err) {
  if (why == PLAT_READ_MISSING || strcmp(g_reg_reported, path) == 0) return;
  snprintf(g_reg_reported, sizeof g_reg_reported, "%s", path);
  fprintf(stderr, "%s: the registry file %s: %s; no values are read from it\n",
          program_invocation_short_name, path, Plat_ReadProblem(why, err));
}

// Looks the key up in the file; with value_name, copies that value (UTF-8) into out. Returns 1
// when the key (and the value, if asked for) exists. Called with the lock held.
static int Reg_Scan(const char *key, const char *value_name, char *out, size_t cap) {
  const char *path = Reg_FileLocked();
  if (!*path) return 0;
  int why;
  FILE *f = Plat_OpenRegularHost(path, REG_FILE_MAX, &why);
  if (!f) {
    Reg_ReportOnce(path, why, errno);
    return 0;
  }
  char *line = (char *)malloc(REG_LINE_MAX);
  if (!line) {
    fclose(f);
    return 0;
  }
  int in_key = 0, found = 0, bad;
  while (!found && Plat_ReadLine(f, line, REG_LINE_MAX, &bad)) {
    if (bad) continue;
    char *s = line;
    Reg_Trim(&s);
    if (*s == 0 || *s == '#' || *s == ';') continue;
    if (*s == '[') {
      char *end = strrchr(s, ']');
      if (!end) {
        in_key = 0;
        continue;
      }
      *end = 0;
      in_key = Reg_SameKey(s + 1, key);
      if (in_key && !value_name) found = 1;
      continue;
    }
    if (!in_key || !value_name) continue;
    char *eq = strchr(s, '=');
    if (!eq) continue;
    *eq = 0;
    char *name = s;
    Reg_Trim(&name);
    if (strcasecmp(name, value_name) != 0) continue;
    char *value = eq + 1;
    while (*value == ' ' || *value == '\t') value++;
    size_t n = strlen(value);
    if (n < cap) {
      memcpy(out, value, n + 1);
      found = 1;
    } else {
      break;  // too long for the caller's buffer: the read fails as the registry's does
    }
  }
  free(line);
  fclose(f);
  return found;
}

int Reg_OpenKey(int root, const char *subkey, RegKey *out) {
  if (out) *out = 0;
  const char *root_name = Reg_RootName(root);
  if (!root_name || !subkey || !out) return 0;
  char utf8[REG_NAME_MAX];
  if (Plat_SjisToUtf8(subkey, utf8, sizeof utf8) < 0) return 0;
  char full[REG_NAME_MAX];
  if ((size_t)snprintf(full, sizeof full, "%s\\%s", root_name, utf8) >= sizeof full) return 0;
  std::lock_guard<std::mutex> lock(g_reg_mu);
  if (!Reg_Scan(full, nullptr, nullptr, 0)) return 0;
  for (int i = 0; i < REG_KEYS; i++) {
    if (g_reg_keys[i][0] == 0) {
      memcpy(g_reg_keys[i], full, sizeof full);
      *out = (RegKey)(i + 1);
      return 1;
    }
  }
  return 0;
}

int Reg_QueryString(RegKey key, const char *name, char *out, size_t cap) {
  if (!out || cap == 0) return 0;
  out[0] = 0;
  if (key == 0 || key > REG_KEYS || !name) return 0;
  char utf8_name[REG_NAME_MAX];
  if (Plat_SjisToUtf8(name, utf8_name, sizeof utf8_name) < 0) return 0;
  char value[REG_LINE_MAX];
  {
    std::lock_guard<std::mutex> lock(g_reg_mu);
    const char *full = g_reg_keys[key - 1];
    if (!*full || !Reg_Scan(full, utf8_name, value, sizeof value)) return 0;
  }
  if (Plat_Utf8ToSjis(value, out, cap) < 0) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

void Reg_CloseKey(RegKey key) {
  if (key == 0 || key > REG_KEYS) return;
  std::lock_guard<std::mutex> lock(g_reg_mu);
  g_reg_keys[key - 1][0] = 0;
}
