// Library loading through dlopen, by absolute path only. A bare name is looked for in the
// program's folder (the build tree keeps the outside libraries beside the programs), then in
// <program folder>/../lib/tovan/ (an installed program in bin/ keeps them there), and nowhere
// else: both folders come from the program's own location, never from the current folder, the
// game folder or the environment (dlopen's own search would read LD_LIBRARY_PATH, whose empty
// entries stand for the current folder), so nobody can plant a library for the program to run.
// A path is taken only when absolute.
#include <dlfcn.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/plat.h"

enum { PLAT_LIB_PATH_MAX = 4096 };

// Folders below the program's folder that hold its libraries, in search order.
static const char *const kPlatLibFolders[] = {"", "../lib/tovan/"};
enum { PLAT_LIB_FOLDERS = sizeof kPlatLibFolders / sizeof kPlatLibFolders[0] };

// The full path of name in folder i of the search, as the program's folder names it; 0 when
// the program's folder is unknown (no /proc) or the path does not fit.
static int Plat_LibraryPath(int i, const char *host_name, char *out, size_t cap) {
  const char *program_dir = Plat_ProgramDir();
  if (program_dir[0] != '/') return 0;
  int n = snprintf(out, cap, "%s%s%s", program_dir, kPlatLibFolders[i], host_name);
  return n > 0 && (size_t)n < cap;
}

void *Plat_LoadLibrary(const char *name) {
  char host[PLAT_LIB_PATH_MAX];
  if (!name || !name[0] || !Plat_HostPath(name, host, sizeof host)) return nullptr;
  if (strchr(host, '/')) return host[0] == '/' ? dlopen(host, RTLD_NOW | RTLD_LOCAL) : nullptr;
  for (int i = 0; i < PLAT_LIB_FOLDERS; i++) {
    char path[PLAT_LIB_PATH_MAX];
    if (!Plat_LibraryPath(i, host, path, sizeof path)) continue;
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib) return lib;
  }
  return nullptr;
}

int Plat_LibraryPlaces(const char *name, char *out, size_t cap) {
  if (!out || cap == 0) return 0;
  out[0] = 0;
  char host[PLAT_LIB_PATH_MAX];
  if (!name || !Plat_HostPath(name, host, sizeof host)) return 0;
  size_t used = 0;
  for (int i = 0; i < PLAT_LIB_FOLDERS; i++) {
    char path[PLAT_LIB_PATH_MAX], folder[PLAT_LIB_PATH_MAX];
    if (!Plat_LibraryPath(i, host, path, sizeof path)) continue;
    // The folder as it resolves ("bin/../lib/tovan/" reads as "lib/tovan/"), when it exists.
    char *slash = strrchr(path, '/');
    *slash = 0;
    char *real = realpath(path, nullptr);
    int w = snprintf(folder, sizeof folder, "%s/%s", real ? real : path, slash + 1);
    free(real);
    if (w < 0 || (size_t)w >= sizeof folder) return 0;
    int n = snprintf(out + used, cap - used, "%s%s", used ? ", " : "", folder);
    if (n < 0 || (size_t)n >= cap - used) return 0;
    used += (size_t)n;
  }
  return used > 0;
}

// Installed means: the outside libraries are in <program folder>/../lib/tovan/ and not beside
// the program. The build tree keeps them beside the programs (and may have a lib/tovan/ of
// test libraries), so it never counts as installed.
static const char *const kPlatOutsideLibraries[] = {"Morvasku.ovl", "GOGO.DLL"};

static int Plat_FileIn(const char *dir, const char *folder, const char *name) {
  char path[PLAT_LIB_PATH_MAX];
  int w = snprintf(path, sizeof path, "%s%s%s", dir, folder, name);
  struct stat sb;
  return w > 0 && (size_t)w < sizeof path && stat(path, &sb) == 0 && S_ISREG(sb.st_mode);
}

int Plat_ProgramInstalled(void) {
  const char *dir = Plat_ProgramDir();
  size_t n = strlen(dir);
  if (dir[0] != '/' || n < 5 || strcmp(dir + n - 5, "/bin/") != 0) return 0;
  int in_lib = 0;
  for (const char *name : kPlatOutsideLibraries) {
    if (Plat_FileIn(dir, kPlatLibFolders[0], name)) return 0;
    in_lib |= Plat_FileIn(dir, kPlatLibFolders[1], name);
  }
  return in_lib;
}

void *Plat_GetProc(void *lib, const char *symbol) {
  if (!lib || !symbol) return nullptr;
  return dlsym(lib, symbol);
}

void Plat_FreeLibrary(void *lib) {
  if (lib) dlclose(lib);
}
