// Opening data files for reading. open() on a FIFO waits for a writer and a device such as
// /dev/zero never ends, so the name is opened with O_NONBLOCK (which a FIFO or device honours
// at once and a regular file ignores), the open file is checked with fstat, and only a regular
// file of a sane size is handed out; the descriptor is switched back to blocking for stdio.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/plat.h"

// The descriptor of a regular file of at most max_size bytes (0: any), or -1 with *why.
static int Plat_OpenRegularFd(const char *host_path, uint64_t max_size, int *why, uint64_t *size) {
  int fd = open(host_path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ENOENT || errno == ENOTDIR ? PLAT_READ_MISSING : PLAT_READ_FAILED;
    return -1;
  }
  struct stat sb;
  int problem = PLAT_READ_OK;
  if (fstat(fd, &sb) != 0) problem = PLAT_READ_FAILED;
  else if (!S_ISREG(sb.st_mode)) problem = PLAT_READ_NOT_REGULAR;
  else if (sb.st_size < 0 || (max_size && (uint64_t)sb.st_size > max_size)) problem = PLAT_READ_TOO_BIG;
  else {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) problem = PLAT_READ_FAILED;
  }
  if (problem != PLAT_READ_OK) {
    int e = errno;
    close(fd);
    *why = problem;
    errno = problem == PLAT_READ_FAILED ? e : problem == PLAT_READ_TOO_BIG ? EFBIG : EINVAL;
    return -1;
  }
  *why = PLAT_READ_OK;
  *size = (uint64_t)sb.st_size;
  return fd;
}

FILE *Plat_OpenRegularHost(const char *host_path, uint64_t max_size, int *why) {
  int dummy;
  if (!why) why = &dummy;
  if (!host_path || !host_path[0]) {
    *why = PLAT_READ_MISSING;
    errno = ENOENT;
    return nullptr;
  }
  uint64_t size;
  int fd = Plat_OpenRegularFd(host_path, max_size, why, &size);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "rb");
  if (!f) {
    int e = errno;
    close(fd);
    *why = PLAT_READ_FAILED;
    errno = e;
  }
  return f;
}

FILE *Plat_OpenRegular(const char *sjis_path, uint64_t max_size, int *why) {
  char host[PLAT_HOST_PATH_MAX];
  if (!Plat_HostPath(sjis_path, host, sizeof host)) {
    if (why) *why = PLAT_READ_MISSING;
    errno = ENOENT;
    return nullptr;
  }
  return Plat_OpenRegularHost(host, max_size, why);
}

int Plat_ReadSmallFileHost(const char *host_path, size_t max_size, void **data, size_t *size) {
  *data = nullptr;
  *size = 0;
  int why = PLAT_READ_MISSING;
  uint64_t n = 0;
  int fd = host_path && host_path[0] ? Plat_OpenRegularFd(host_path, max_size, &why, &n) : -1;
  if (fd < 0) {
    if (!host_path || !host_path[0]) errno = ENOENT;
    return why;
  }
  if (n >= SIZE_MAX) {
    close(fd);
    errno = EFBIG;
    return PLAT_READ_TOO_BIG;
  }
  uint8_t *buf = (uint8_t *)malloc((size_t)n + 1);
  size_t got = 0;
  int e = ENOMEM;
  // The size seen by fstat bounds the read: a file that grows meanwhile is cut there, one that
  // shrinks is read as far as it goes.
  while (buf && got < n) {
    ssize_t r = read(fd, buf + got, (size_t)n - got);
    if (r > 0) got += (size_t)r;
    else if (r == 0) break;
    else if (errno != EINTR) {
      e = errno;
      free(buf);
      buf = nullptr;
    }
  }
  close(fd);
  if (!buf) {
    errno = e;
    return PLAT_READ_FAILED;
  }
  buf[got] = 0;
  *data = buf;
  *size = got;
  return PLAT_READ_OK;
}

int Plat_ReadSmallFile(const char *sjis_path, size_t max_size, void **data, size_t *size) {
  char host[PLAT_HOST_PATH_MAX];
  if (!Plat_HostPath(sjis_path, host, sizeof host)) {
    *data = nullptr;
    *size = 0;
    errno = ENOENT;
    return PLAT_READ_MISSING;
  }
  return Plat_ReadSmallFileHost(host, max_size, data, size);
}

const char *Plat_ReadProblem(int why, int err) {
  switch (why) {
    case PLAT_READ_OK: return "read";
    case PLAT_READ_MISSING: return "no such file";
    case PLAT_READ_NOT_REGULAR: return "not a regular file";
    case PLAT_READ_TOO_BIG: return "too large";
    default: return err ? strerror(err) : "cannot be read";
  }
}
