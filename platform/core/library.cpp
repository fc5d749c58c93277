// Library loading through dlopen. A bare name is looked for in the program's folder first (the
// build tree keeps the outside libraries beside the programs), then in <program folder>/../lib/
// tovan/ (an installed program in bin/ keeps them there), then wherever the host finds
// libraries. Both folders come from the program's own location, never from the current folder
// or the environment, so nobody can plant a library for the program to pick up.
#include <dlfcn.h>
#include <sys/stat.h>
#include <stdio.h>
#include <string.h>

#include "platform/plat.h"

enum { PLAT_LIB_PATH_MAX = 4096 };

// Folders below the program's folder that hold its libraries, in search order.
static const char *const kPlatLibFolders[] = {"", "../lib/tovan/"};

void *Plat_LoadLibrary(const char *name) {
  char host[PLAT_LIB_PATH_MAX];
  if (!name || !name[0] || !Plat_HostPath(name, host, sizeof host)) return nullptr;
  if (strchr(name, '/') || strchr(name, '\\')) return dlopen(host, RTLD_NOW | RTLD_LOCAL);
  // Without /proc the program's folder is unknown and stands as "./", the current folder:
  // then only the host's own search is used.
  const char *program_dir = Plat_ProgramDir();
  for (const char *folder : kPlatLibFolders) {
    if (program_dir[0] != '/') break;  // the same for every folder
    char path[PLAT_LIB_PATH_MAX];
    int n = snprintf(path, sizeof path, "%s%s%s", program_dir, folder, host);
    if (n <= 0 || (size_t)n >= sizeof path) continue;
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib) return lib;
  }
  return dlopen(host, RTLD_NOW | RTLD_LOCAL);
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
