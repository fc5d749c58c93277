// Safe replacement of files: a temporary file made with mkstemp beside the target (O_EXCL, so
// never an existing name or a planted link), synced, renamed over the target, folder synced.
// The temporary name is the target's name with ".XXXXXX" appended, so a stale one left by a
// power cut sits visibly beside its target.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/plat.h"

// Commits held back while a group of files is made (see Plat_ReplaceDeferBegin): each new file
// is complete and synced under its temporary name until the group ends.
struct PlatDeferred {
  char temp[PLAT_HOST_PATH_MAX];
  char target[PLAT_HOST_PATH_MAX];
};
static std::mutex g_defer_mu;
static int g_deferring;
static PlatDeferred *g_deferred;
static int g_deferred_count, g_deferred_cap;

// Holds a finished temporary file for the group; 0 when there is no room to note it.
static int Plat_Defer(const PlatReplace *r) {
  if (g_deferred_count == g_deferred_cap) {
    int cap = g_deferred_cap ? g_deferred_cap * 2 : 16;
    PlatDeferred *grown = (PlatDeferred *)realloc(g_deferred, (size_t)cap * sizeof *grown);
    if (!grown) return 0;
    g_deferred = grown;
    g_deferred_cap = cap;
  }
  PlatDeferred *d = &g_deferred[g_deferred_count++];
  memcpy(d->temp, r->temp, sizeof d->temp);
  memcpy(d->target, r->target, sizeof d->target);
  return 1;
}

static void Plat_ReplaceIdle(PlatReplace *r) {
  r->f = nullptr;
  r->temp[0] = 0;
  r->target[0] = 0;
}

// Permissions of the new file: those of the file it replaces, else 0666 less the umask.
static mode_t Plat_NewFileMode(const char *target) {
  struct stat sb;
  if (lstat(target, &sb) == 0 && S_ISREG(sb.st_mode)) return sb.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

FILE *Plat_ReplaceBeginHost(PlatReplace *r, const char *host_path) {
  if (!r) return nullptr;
  Plat_ReplaceIdle(r);
  if (!host_path || !host_path[0]) {
    errno = EINVAL;
    return nullptr;
  }
  size_t n = strlen(host_path);
  if (n + 8 > sizeof r->temp || host_path[n - 1] == '/') {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  struct stat sb;
  if (stat(host_path, &sb) == 0 && S_ISDIR(sb.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  memcpy(r->target, host_path, n + 1);
  memcpy(r->temp, host_path, n);
  memcpy(r->temp + n, ".XXXXXX", 8);
  int fd = mkostemp(r->temp, O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    Plat_ReplaceIdle(r);
    errno = e;
    return nullptr;
  }
  (void)fchmod(fd, Plat_NewFileMode(host_path));
  r->f = fdopen(fd, "w+b");
  if (!r->f) {
    int e = errno;
    close(fd);
    unlink(r->temp);
    Plat_ReplaceIdle(r);
    errno = e;
    return nullptr;
  }
  return r->f;
}

FILE *Plat_ReplaceBegin(PlatReplace *r, const char *sjis_path) {
  char host[PLAT_HOST_PATH_MAX];
  if (r) Plat_ReplaceIdle(r);
  if (!Plat_HostPath(sjis_path, host, sizeof host)) {
    errno = EINVAL;
    return nullptr;
  }
  return Plat_ReplaceBeginHost(r, host);
}

int Plat_OwnLinkTarget(const char *host_path, char *out, size_t cap) {
  struct stat sb;
  if (!host_path || !out || cap == 0 || lstat(host_path, &sb) != 0 || !S_ISLNK(sb.st_mode))
    return 0;
  char *real = realpath(host_path, nullptr);
  int ok = real && stat(real, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_uid == geteuid() &&
           strlen(real) < cap;
  if (ok) memcpy(out, real, strlen(real) + 1);
  free(real);
  return ok;
}

// Syncs the folder holding path, so that a rename into it survives a power cut.
static int Plat_SyncFolderOf(const char *path) {
  char dir[PLAT_HOST_PATH_MAX];
  snprintf(dir, sizeof dir, "%s", path);
  char *slash = strrchr(dir, '/');
  if (!slash) strcpy(dir, ".");
  else if (slash == dir) dir[1] = 0;
  else *slash = 0;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync folders
  close(fd);
  return ok;
}

int Plat_ReplaceCommit(PlatReplace *r) {
  if (!r || !r->f) return 0;
  int ok = fflush(r->f) == 0 && ferror(r->f) == 0;
  ok = ok && fsync(fileno(r->f)) == 0;
  int e = errno;
  if (fclose(r->f) != 0 && ok) {
    ok = 0;
    e = errno;
  }
  r->f = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_defer_mu);
    if (ok && g_deferring) {
      if (Plat_Defer(r)) {
        Plat_ReplaceIdle(r);
        return 1;
      }
      ok = 0;
      e = ENOMEM;
    }
  }
  if (ok && rename(r->temp, r->target) != 0) {
    ok = 0;
    e = errno;
  }
  if (!ok) {
    unlink(r->temp);
    Plat_ReplaceIdle(r);
    errno = e;
    return 0;
  }
  Plat_SyncFolderOf(r->target);
  Plat_ReplaceIdle(r);
  return 1;
}

void Plat_ReplaceAbort(PlatReplace *r) {
  if (!r) return;
  if (r->f) {
    int e = errno;
    fclose(r->f);
    unlink(r->temp);
    errno = e;
  }
  Plat_ReplaceIdle(r);
}

static int Plat_WriteAll(PlatReplace *r, FILE *f, const void *data, size_t size) {
  if (!f) return 0;
  if (size > 0 && fwrite(data, 1, size, f) != size) {
    Plat_ReplaceAbort(r);
    return 0;
  }
  return Plat_ReplaceCommit(r);
}

int Plat_WriteFileSafe(const char *sjis_path, const void *data, size_t size) {
  PlatReplace r;
  return Plat_WriteAll(&r, Plat_ReplaceBegin(&r, sjis_path), data, size);
}

int Plat_WriteFileSafeHost(const char *host_path, const void *data, size_t size) {
  PlatReplace r;
  return Plat_WriteAll(&r, Plat_ReplaceBeginHost(&r, host_path), data, size);
}

FILE *Plat_FOpenScratch(const char *sjis_path) {
  char host[PLAT_HOST_PATH_MAX];
  if (!Plat_HostPath(sjis_path, host, sizeof host)) {
    errno = EINVAL;
    return nullptr;
  }
  struct stat sb;
  if (lstat(host, &sb) == 0) {
    if (S_ISDIR(sb.st_mode)) {
      errno = EISDIR;
      return nullptr;
    }
    if (unlink(host) != 0) return nullptr;
  }
  int fd = open(host, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "w+b");
  if (!f) {
    int e = errno;
    close(fd);
    unlink(host);
    errno = e;
  }
  return f;
}

int Plat_CreateNewHost(const char *host_path) {
  int fd = open(host_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? -1 : 0;
  close(fd);
  return 1;
}

// A temporary of ours: "<name>." and six letters or digits, as mkostemp makes them.
static int Plat_IsTempOf(const char *entry, const char *name) {
  size_t n = strlen(name);
  if (strncmp(entry, name, n) != 0 || entry[n] != '.' || strlen(entry + n + 1) != 6) return 0;
  for (const char *p = entry + n + 1; *p; p++)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')))
      return 0;
  return 1;
}

int Plat_RemoveStaleTemps(const char *sjis_dir, const char *const *names, int count,
                          int64_t not_after_ns) {
  char host[PLAT_HOST_PATH_MAX];
  if (!Plat_HostPath(sjis_dir, host, sizeof host)) return 0;
  int dfd = open(host[0] ? host : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return 0;
  DIR *d = fdopendir(dfd);
  if (!d) {
    close(dfd);
    return 0;
  }
  int removed = 0;
  uid_t me = getuid();
  while (struct dirent *e = readdir(d)) {
    int ours = 0;
    for (int i = 0; i < count && !ours; i++) ours = Plat_IsTempOf(e->d_name, names[i]);
    if (!ours) continue;
    struct stat sb;
    if (fstatat(dfd, e->d_name, &sb, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(sb.st_mode) ||
        sb.st_uid != me)
      continue;
    int64_t t = (int64_t)sb.st_mtim.tv_sec * 1000000000 + sb.st_mtim.tv_nsec;
    if (t >= not_after_ns) continue;  // perhaps being written right now
    if (unlinkat(dfd, e->d_name, 0) == 0) removed++;
  }
  closedir(d);
  return removed;
}

void Plat_ReplaceDeferBegin(void) {
  std::lock_guard<std::mutex> lock(g_defer_mu);
  g_deferring = 1;
  g_deferred_count = 0;
}

int Plat_ReplaceDeferEnd(int commit, char *failed, size_t cap) {
  std::lock_guard<std::mutex> lock(g_defer_mu);
  g_deferring = 0;
  int ok = 1;
  if (failed && cap) failed[0] = 0;
  for (int i = 0; i < g_deferred_count; i++) {
    PlatDeferred *d = &g_deferred[i];
    if (commit && ok && rename(d->temp, d->target) == 0) {
      Plat_SyncFolderOf(d->target);
      continue;
    }
    if (commit && ok) {
      // The first that cannot be put in place is named; the rest are dropped with it, so the
      // group is either whole or stops there.
      int e = errno;
      ok = 0;
      if (failed && cap) snprintf(failed, cap, "%s", d->target);
      errno = e;
    }
    unlink(d->temp);
  }
  g_deferred_count = 0;
  free(g_deferred);
  g_deferred = nullptr;
  g_deferred_cap = 0;
  return ok;
}
