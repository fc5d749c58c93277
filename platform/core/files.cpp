// Files on Shift-JIS paths: the path is converted to the host's UTF-8 first and only then are
// '\' separators turned into '/' (a Shift-JIS trail byte may be 0x5C, so replacing before the
// conversion would split characters). Read-only mappings of whole files through mmap.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/plat.h"

enum { PLAT_PATH_MAX = 4096 };
// A mapping's descriptor is always above the standard streams, so that a zero-filled record
// (fd 0) counts as unmapped and closing it never closes standard input.
enum { PLAT_MAP_MIN_FD = 3 };

int Plat_HostPath(const char *sjis_path, char *out, size_t cap) {
  if (!sjis_path || !out || cap == 0) return 0;
  if (Plat_SjisToUtf8(sjis_path, out, cap) < 0) {
    out[0] = 0;
    return 0;
  }
  for (char *p = out; *p; p++)
    if (*p == '\\') *p = '/';
  return 1;
}

FILE *Plat_FOpen(const char *sjis_path, const char *mode) {
  char host[PLAT_PATH_MAX];
  if (!mode || !Plat_HostPath(sjis_path, host, sizeof host)) return nullptr;
  // Reading takes only regular files: a FIFO or a device at a data file's name must not stall.
  if (mode[0] == 'r' && !strchr(mode, '+')) return Plat_OpenRegularHost(host, 0, nullptr);
  return fopen(host, mode);
}

int Plat_ReadLine(FILE *f, char *line, size_t cap, int *bad) {
  size_t n = 0;
  int c;
  *bad = 0;
  while ((c = fgetc(f)) != EOF && c != '\n') {
    if (c == 0 || n + 1 >= cap) *bad = 1;
    else line[n++] = (char)c;
  }
  if (cap > 0) line[n] = 0;
  return c != EOF || n > 0 || *bad;
}

int Plat_Stat(const char *sjis_path, PlatStat *out) {
  PlatStat st = {0, 0, 0, 0};
  char host[PLAT_PATH_MAX];
  struct stat sb;
  if (Plat_HostPath(sjis_path, host, sizeof host) && stat(host, &sb) == 0) {
    st.exists = 1;
    st.is_dir = S_ISDIR(sb.st_mode) ? 1 : 0;
    st.size = (uint64_t)sb.st_size;
    st.mtime_ns = (int64_t)sb.st_mtim.tv_sec * 1000000000 + sb.st_mtim.tv_nsec;
  }
  if (out) *out = st;
  return st.exists;
}

int Plat_IsLink(const char *sjis_path) {
  char host[PLAT_PATH_MAX];
  struct stat sb;
  return Plat_HostPath(sjis_path, host, sizeof host) && lstat(host, &sb) == 0 &&
         S_ISLNK(sb.st_mode);
}

int Plat_MkDir(const char *sjis_path) {
  char host[PLAT_PATH_MAX];
  if (!Plat_HostPath(sjis_path, host, sizeof host)) return 0;
  if (mkdir(host, 0777) == 0) return 1;
  struct stat sb;
  return errno == EEXIST && stat(host, &sb) == 0 && S_ISDIR(sb.st_mode);
}

int Plat_Remove(const char *sjis_path) {
  char host[PLAT_PATH_MAX];
  if (!Plat_HostPath(sjis_path, host, sizeof host)) return 0;
  return remove(host) == 0;
}

int Plat_Rename(const char *sjis_from, const char *sjis_to) {
  char from[PLAT_PATH_MAX], to[PLAT_PATH_MAX];
  if (!Plat_HostPath(sjis_from, from, sizeof from) || !Plat_HostPath(sjis_to, to, sizeof to))
    return 0;
  return rename(from, to) == 0;
}

int Plat_DirWritable(const char *sjis_dir) {
  char host[PLAT_PATH_MAX];
  struct stat sb;
  return Plat_HostPath(sjis_dir, host, sizeof host) && stat(host, &sb) == 0 &&
         S_ISDIR(sb.st_mode) && access(host, W_OK | X_OK) == 0;
}

// The coarse clock is the one the kernel stamps files with: a file written after this reading
// never has an earlier time (the fine clock may run a tick ahead of file times).
int64_t Plat_WallClockNs(void) {
  struct timespec t;
  if (clock_gettime(CLOCK_REALTIME_COARSE, &t) != 0) clock_gettime(CLOCK_REALTIME, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int Plat_MapFile(const char *sjis_path, PlatMapping *out) {
  out->data = nullptr;
  out->size = 0;
  out->fd = -1;
  char host[PLAT_PATH_MAX];
  if (!Plat_HostPath(sjis_path, host, sizeof host)) return 0;
  // Without blocking: a FIFO at the name is refused below instead of waiting for a writer.
  int fd = open(host, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  if (fd < PLAT_MAP_MIN_FD) {
    int high = fcntl(fd, F_DUPFD_CLOEXEC, PLAT_MAP_MIN_FD);
    close(fd);
    if (high < 0) return 0;
    fd = high;
  }
  struct stat sb;
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_size < 0 ||
      (uint64_t)sb.st_size > (uint64_t)SIZE_MAX) {
    close(fd);
    return 0;
  }
  if (sb.st_size > 0) {
    void *view = mmap(nullptr, (size_t)sb.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
      close(fd);
      return 0;
    }
    out->data = (const uint8_t *)view;
    out->size = (size_t)sb.st_size;
  }
  out->fd = fd;
  return 1;
}

void Plat_UnmapFile(PlatMapping *m) {
  if (!m) return;
  if (m->data && m->size) munmap((void *)m->data, m->size);
  if (m->fd >= PLAT_MAP_MIN_FD) close(m->fd);
  m->data = nullptr;
  m->size = 0;
  m->fd = -1;
}

// Folder of /proc/self/exe with a trailing '/', or "./" when the link cannot be read.
static const char *Plat_FindProgramDir(void) {
  static char dir[PLAT_PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
  char *slash = nullptr;
  if (n > 0) {
    dir[n] = 0;
    slash = strrchr(dir, '/');
  }
  if (slash) slash[1] = 0;
  else strcpy(dir, "./");
  return dir;
}

const char *Plat_ProgramDir(void) {
  static const char *dir = Plat_FindProgramDir();  // computed once, thread-safe
  return dir;
}

const char *Plat_ProgramName(void) {
  static char name[PLAT_PATH_MAX];
  static int done;
  if (!done) {
    ssize_t n = readlink("/proc/self/exe", name, sizeof name - 1);
    name[n > 0 ? n : 0] = 0;
    const char *slash = strrchr(name, '/');
    if (slash) memmove(name, slash + 1, strlen(slash + 1) + 1);
    done = 1;
  }
  return name;
}

const char *Plat_CurrentDir(void) {
  static char dir[PLAT_PATH_MAX];
  if (!getcwd(dir, sizeof dir - 1)) return "./";
  size_t n = strlen(dir);
  if (n == 0 || dir[n - 1] != '/') {
    dir[n] = '/';
    dir[n + 1] = 0;
  }
  return dir;
}
