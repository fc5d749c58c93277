// The line stream. A pipe, FIFO or socket is written without waiting: a FIFO is opened for
// reading and writing, so opening never waits for a reader and the pipe's buffer keeps lines
// until one comes; standard output that is a pipe or FIFO is opened anew through /proc, so
// the non-blocking mode is ours alone and never reaches the shell that shares the pipe. A
// line that finds no room is dropped whole (said once); the rest of a line that went out in
// part waits for room and goes first. A regular file or a terminal is written plainly.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/textfeed.h"

enum { LINEOUT_PENDING_MAX = 16384 };

// Process lifetime: the open stream.
static int s_fd = -1;
static int s_own_fd;       // opened here (closed at the end)
static int s_is_socket;
static int s_warned;
static int s_broken;       // the reader went away: nothing more is written
static char s_pending[LINEOUT_PENDING_MAX];
static size_t s_pending_len;

int LineOut_IsOpen(void) { return s_fd >= 0; }

static int open_fifo(const char *path) { return open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC); }

int LineOut_Open(const char *host_path) {
  LineOut_Close();
  if (!host_path || !*host_path) return 0;
  signal(SIGPIPE, SIG_IGN);  // a reader that goes away is an error to see, not the end of the game
  struct stat st;
  if (strcmp(host_path, "-") == 0) {
    if (fstat(1, &st) != 0) {
      fprintf(stderr, "player: --text-out -: standard output is closed\n");
      return 0;
    }
    if (S_ISFIFO(st.st_mode)) {
      // Our own description of the pipe, so that non-blocking is ours alone; a pipe whose
      // reader has gone cannot be opened and is a broken stream.
      s_fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (s_fd < 0) {
        fprintf(stderr, "player: --text-out -: the pipe cannot be written (%s)\n", strerror(errno));
        return 0;
      }
      s_own_fd = 1;
    } else {
      s_fd = 1;
      s_own_fd = 0;
      s_is_socket = S_ISSOCK(st.st_mode);
    }
  } else {
    int is_fifo = stat(host_path, &st) == 0 && S_ISFIFO(st.st_mode);
    s_fd = is_fifo ? open_fifo(host_path)
                   : open(host_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (s_fd < 0) {
      fprintf(stderr, "player: --text-out %s: %s\n", host_path, strerror(errno));
      return 0;
    }
    s_own_fd = 1;
  }
  s_warned = s_broken = 0;
  s_pending_len = 0;
  return 1;
}

// Writes what it can without waiting: the bytes written, or -1 when the stream is broken.
static long write_some(const char *p, size_t n) {
  for (;;) {
    ssize_t w = s_is_socket ? send(s_fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(s_fd, p, n);
    if (w >= 0) return (long)w;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

static void warn(const char *why) {
  if (s_warned) return;
  s_warned = 1;
  fprintf(stderr, "player: --text-out: %s\n", why);
}

static int flush_pending(void) {
  while (s_pending_len > 0) {
    long w = write_some(s_pending, s_pending_len);
    if (w < 0) return -1;
    if (w == 0) return 0;
    memmove(s_pending, s_pending + w, s_pending_len - (size_t)w);
    s_pending_len -= (size_t)w;
  }
  return 1;
}

int LineOut_Write(const char *line, size_t len) {
  if (s_fd < 0 || s_broken || !line) return 0;
  int r = flush_pending();
  if (r == 1) {
    long w = write_some(line, len);
    if (w >= 0 && (size_t)w == len) return 1;
    if (w > 0 && len - (size_t)w <= sizeof s_pending) {
      // The line went out in part: its rest goes first when there is room, so no line is cut.
      memcpy(s_pending, line + w, len - (size_t)w);
      s_pending_len = len - (size_t)w;
      return 1;
    }
    if (w > 0) s_broken = 1;  // a rest too long to keep would leave a cut line: stop here
    r = w < 0 ? -1 : 0;
  }
  if (r < 0 || s_broken) {
    s_broken = 1;
    warn("the reader has gone; no more lines are written");
  } else {
    warn("the reader is not keeping up; lines are dropped until it has room");
  }
  return 0;
}

void LineOut_Close(void) {
  if (s_fd >= 0 && s_own_fd) close(s_fd);
  s_fd = -1;
  s_own_fd = s_is_socket = 0;
  s_pending_len = 0;
}
