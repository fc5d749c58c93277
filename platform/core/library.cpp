// Library loading through dlopen. A bare name is looked for in the program's folder first (the
// outside libraries ship beside the programs), then wherever the host finds libraries.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "platform/plat.h"

enum { PLAT_LIB_PATH_MAX = 4096 };

void *Plat_LoadLibrary(const char *name) {
  char host[PLAT_LIB_PATH_MAX];
  if (!name || !name[0] || !Plat_HostPath(name, host, sizeof host)) return nullptr;
  if (strchr(name, '/') || strchr(name, '\\')) return dlopen(host, RTLD_NOW | RTLD_LOCAL);
  char beside[PLAT_LIB_PATH_MAX];
  int n = snprintf(beside, sizeof beside, "%s%s", Plat_ProgramDir(), host);
  if (n > 0 && (size_t)n < sizeof beside) {
    void *lib = dlopen(beside, RTLD_NOW | RTLD_LOCAL);
    if (lib) return lib;
  }
  return dlopen(host, RTLD_NOW | RTLD_LOCAL);
}

void *Plat_GetProc(void *lib, const char *symbol) {
  if (!lib || !symbol) return nullptr;
  return dlsym(lib, symbol);
}

void Plat_FreeLibrary(void *lib) {
  if (lib) dlclose(lib);
}
