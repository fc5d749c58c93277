// Folder listing, error reasons, the programs beside this one, and starting another program.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/plat.h"

extern char **environ;

int Plat_ListDirHost(const char *host_dir, PlatDirEntryFn fn, void *user) {
  if (!host_dir || !fn) return 0;
  DIR *d = opendir(host_dir);
  if (!d) return 0;
  char path[PLAT_HOST_PATH_MAX];
  for (struct dirent *e; (e = readdir(d)) != nullptr;) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    int n = snprintf(path, sizeof path, "%s/%s", host_dir, e->d_name);
    struct stat st;
    int is_dir = n > 0 && (size_t)n < sizeof path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    fn(e->d_name, is_dir, user);
  }
  closedir(d);
  return 1;
}

int Plat_LastError(void) { return errno; }

const char *Plat_ErrorText(int err) {
  // The C library's text (in the reader's language when it has one); its table of texts is
  // shared by every thread.
  const char *s = strerror(err);
  return s ? s : "unknown error";
}

const char *Plat_LastErrorText(void) { return Plat_ErrorText(errno); }

int Plat_FindSibling(const char *const *names, int count, char *out, size_t cap) {
  const char *dir = Plat_ProgramDir();
  for (int i = 0; i < count; i++) {
    char path[PLAT_HOST_PATH_MAX];
    int n = snprintf(path, sizeof path, "%s%s", dir, names[i]);
    struct stat st;
    if (n <= 0 || (size_t)n >= sizeof path || stat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
        access(path, X_OK) != 0)
      continue;
    if ((size_t)n >= cap) return 0;
    memcpy(out, path, (size_t)n + 1);
    return 1;
  }
  return 0;
}

int Plat_SpawnDetached(const char *host_program, const char *const *argv) {
  if (!host_program || !argv || !argv[0]) return 0;
  // A child that starts a session of its own and the program from there: the program is no
  // child of ours, so nothing waits for it and it stays when we end.
  pid_t pid = fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    setsid();
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    pid_t grandchild;
    int r = posix_spawn(&grandchild, host_program, nullptr, &attr, (char *const *)argv, environ);
    _exit(r == 0 ? 0 : 1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
