// One player per game folder. The first copy holds an exclusive flock on a lock file and reads a
// fifo beside it; a later copy finds the lock taken, writes one byte into the fifo (asking the
// first copy to come to the front) and gives up. The files live in $XDG_RUNTIME_DIR (private
// to the user), named after a hash of the folder's real path; without that folder, in the
// user's own data folder ($XDG_DATA_HOME/tovan/), never in the game folder or the current
// folder. When neither can be made the player runs without the guard.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "platform/window.h"

static int s_lock_fd = -1;
static int s_fifo_fd = -1;
static char s_fifo_path[PATH_MAX + 8];

static uint32_t Fnv1a(const char *s) {
  uint32_t h = 2166136261u;
  for (; *s; s++) h = (h ^ (uint8_t)*s) * 16777619u;
  return h;
}

// Fills base with the path of the lock file without its ending. 1 on success.
static int LockBase(const char *host_game_dir, int in_runtime_dir, char *base, size_t cap) {
  char real[PATH_MAX];
  if (!realpath(host_game_dir, real)) return 0;
  int n;
  if (in_runtime_dir) {
    const char *rt = getenv("XDG_RUNTIME_DIR");
    if (!rt || !*rt) return 0;
    n = snprintf(base, cap, "%s/tovan-player-%08x", rt, (unsigned)Fnv1a(real));
  } else {
    char data[PATH_MAX];
    if (!Plat_UserDir(PLAT_DIR_DATA, data, sizeof data) || !Plat_MkDirsHost(data)) return 0;
    n = snprintf(base, cap, "%splayer-%08x", data, (unsigned)Fnv1a(real));
  }
  return n > 0 && (size_t)n < cap - 8;
}

// 1 = lock taken here, 0 = held by another copy, -1 = no lock file could be made.
static int TryLock(const char *base) {
  char path[PATH_MAX + 8];
  snprintf(path, sizeof path, "%s.lock", base);
  int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? 0 : -1;
  }
  s_lock_fd = fd;
  return 1;
}

static void OpenFifo(const char *base) {
  snprintf(s_fifo_path, sizeof s_fifo_path, "%s.fifo", base);
  unlink(s_fifo_path);
  if (mkfifo(s_fifo_path, 0600) != 0) {
    s_fifo_path[0] = 0;
    return;
  }
  s_fifo_fd = open(s_fifo_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

static void AskFront(const char *base) {
  char path[PATH_MAX + 8];
  snprintf(path, sizeof path, "%s.fifo", base);
  // Non-blocking: when nobody reads (the first copy made no fifo) the open fails at once.
  int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    char b = 'F';
    if (write(fd, &b, 1) < 0) { /* the first copy simply stays where it is */ }
  }
  close(fd);
}

int Wnd_ClaimInstance(const char *host_game_dir) {
  if (s_lock_fd >= 0) return 1;
  char base[PATH_MAX];
  for (int in_runtime = 1; in_runtime >= 0; in_runtime--) {
    if (!LockBase(host_game_dir, in_runtime, base, sizeof base)) continue;
    int r = TryLock(base);
    if (r == 1) {
      OpenFifo(base);
      return 1;
    }
    if (r == 0) {
      AskFront(base);
      return 0;
    }
  }
  return 1;
}

int Wnd_TakeFrontRequest(void) {
  if (s_fifo_fd < 0) return 0;
  char buf[64];
  int got = 0;
  ssize_t n;
  while ((n = read(s_fifo_fd, buf, sizeof buf)) > 0) got = 1;
  return got;
}

void Wnd_ReleaseInstance(void) {
  if (s_fifo_fd >= 0) {
    close(s_fifo_fd);
    s_fifo_fd = -1;
  }
  if (s_fifo_path[0]) {
    unlink(s_fifo_path);
    s_fifo_path[0] = 0;
  }
  if (s_lock_fd >= 0) {
    close(s_lock_fd);
    s_lock_fd = -1;
  }
}
