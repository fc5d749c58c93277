// The user's folders after the XDG base-directory and user-dirs conventions. An environment
// value counts only when it is an absolute path, as the conventions ask.
#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/plat.h"

// Works out the user's folder for settings, data or pictures, and creates folder chains.
// Plat_UserDir prefers an absolute XDG variable, then, for pictures, the entry in user-dirs.dirs,
// then a default below the home folder, and appends "/tovan/" to the result. It only builds the
// name; creating the folder is left to Plat_MkDirsHost. The home folder is HOME if absolute, else
// the password entry's, and may be null.
static const char *Plat_Home(void) {
  const char *home = getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd *pw = getpwuid(getuid());
  return pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : nullptr;
}

static int Plat_Absolute(const char *v) { return v && v[0] == '/'; }

// XDG_PICTURES_DIR from ~/.config/user-dirs.dirs: a line XDG_PICTURES_DIR="$HOME/Bilder" or
// an absolute path in quotes. Writes the host path into out; 1 when found.
static int Plat_PicturesFromUserDirs(const char *config, const char *home, char *out,
                                     size_t cap) {
  char path[PLAT_HOST_PATH_MAX];
  int w = snprintf(path, sizeof path, "%s/user-dirs.dirs", config);
  if (w < 0 || (size_t)w >= sizeof path) return 0;
  // Only a regular file: a FIFO there must not stall the screenshot that asked for the folder.
  FILE *f = Plat_OpenRegularHost(path, 1 << 20, nullptr);
  if (!f) return 0;
  char line[1024];
  int found = 0;
  while (!found && fgets(line, sizeof line, f)) {
    // The opening quote is part of the key and must match from the line's first character, so
    // commented-out, indented or unquoted entries are passed over.
    const char *key = "XDG_PICTURES_DIR=\"";
    if (strncmp(line, key, strlen(key)) != 0) continue;
    char *v = line + strlen(key);
    char *end = strchr(v, '"');
    if (!end) continue;
    *end = 0;
    int n;
    // With home /home/u, "$HOME/Bilder" gives /home/u/Bilder; other relative values are skipped.
    if (strncmp(v, "$HOME/", 6) == 0) n = snprintf(out, cap, "%s/%s", home, v + 6);
    else if (v[0] == '/') n = snprintf(out, cap, "%s", v);
    else continue;
    // A path cut short by cap does not count, and the search goes on with the next line.
    found = n > 0 && (size_t)n < cap;
  }
  fclose(f);
  return found;
}

int Plat_UserDir(int kind, char *out, size_t cap) {
  if (!out || cap == 0) return 0;
  out[0] = 0;
  const char *home = Plat_Home();
  char base[PLAT_HOST_PATH_MAX];
  char config[PLAT_HOST_PATH_MAX];
  const char *xdg_config = getenv("XDG_CONFIG_HOME");
  if (Plat_Absolute(xdg_config)) snprintf(config, sizeof config, "%s", xdg_config);
  else if (home) snprintf(config, sizeof config, "%s/.config", home);
  else return 0;
  switch (kind) {
    case PLAT_DIR_CONFIG:
      snprintf(base, sizeof base, "%s", config);
      break;
    case PLAT_DIR_DATA: {
      const char *v = getenv("XDG_DATA_HOME");
      if (Plat_Absolute(v)) snprintf(base, sizeof base, "%s", v);
      else if (home) snprintf(base, sizeof base, "%s/.local/share", home);
      else return 0;
      break;
    }
    case PLAT_DIR_PICTURES: {
      const char *v = getenv("XDG_PICTURES_DIR");
      if (Plat_Absolute(v)) snprintf(base, sizeof base, "%s", v);
      else if (home && Plat_PicturesFromUserDirs(config, home, base, sizeof base)) break;
      else if (home) snprintf(base, sizeof base, "%s/Pictures", home);
      else return 0;
      break;
    }
    default:
      return 0;
  }
  // Trailing slashes go first, so "/data//" ends as "/data/tovan/"; a lone "/" is kept.
  size_t n = strlen(base);
  while (n > 1 && base[n - 1] == '/') base[--n] = 0;
  int w = snprintf(out, cap, "%s/tovan/", base);
  if (w < 0 || (size_t)w >= cap) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

int Plat_MkDirsHost(const char *host_path) {
  if (!host_path || !host_path[0]) return 0;
  char path[PLAT_HOST_PATH_MAX];
  int n = snprintf(path, sizeof path, "%s", host_path);
  if (n < 0 || (size_t)n >= sizeof path) return 0;
  // Cuts the path at each slash in turn: "/a/b" makes "/a", then "/a/b". Starting at the second
  // character keeps the root slash from being cut to an empty name.
  for (char *p = path + 1;; p++) {
    if (*p == '/' || *p == 0) {
      char c = *p;
      *p = 0;
      if (path[0] && mkdir(path, 0777) != 0 && errno != EEXIST) return 0;
      *p = c;
      if (c == 0) break;
    }
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so the end result is checked
  // to be a folder.
  struct stat sb;
  return stat(path, &sb) == 0 && S_ISDIR(sb.st_mode);
}
