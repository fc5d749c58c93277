// One player per game folder. The lock is the game folder itself: the first copy holds an
// exclusive flock on a descriptor of the folder, so the lock is decided by the folder alone
// (the same through any path or link that leads to it, whatever the environment), needs no
// file that could be planted or left behind, and works on a read-only folder. The kernel drops
// it when the process ends, however it ends.
//
// A later copy finds the lock taken and asks the first to come to the front through a Unix
// socket in the abstract namespace named after the user and the folder's device and inode.
// Both ends check the other's user through the socket's peer credentials, so no other user can
// take a request or make one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/window.h"

static int s_lock_fd = -1;
static int s_listen_fd = -1;

// The socket's address for the folder open at dir_fd; its length in *len. 1 on success.
static int FrontAddress(int dir_fd, sockaddr_un *addr, socklen_t *len) {
  struct stat st;
  if (fstat(dir_fd, &st) != 0) return 0;
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // sun_path[0] = 0: an abstract name, which exists only while a socket holds it.
  int n = snprintf(addr->sun_path + 1, sizeof addr->sun_path - 1, "tovan-player/%u/%llx/%llx",
                   (unsigned)geteuid(), (unsigned long long)st.st_dev,
                   (unsigned long long)st.st_ino);
  if (n <= 0 || (size_t)n >= sizeof addr->sun_path - 1) return 0;
  *len = (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + n);
  return 1;
}

// 1 when the other end of a connected Unix socket runs as this user.
static int SameUser(int fd) {
  struct ucred cred;
  socklen_t n = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &n) == 0 && cred.uid == geteuid();
}

static void Listen(int dir_fd) {
  sockaddr_un addr;
  socklen_t len;
  if (!FrontAddress(dir_fd, &addr, &len)) return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (bind(fd, (sockaddr *)&addr, len) != 0 || listen(fd, 8) != 0) {
    close(fd);  // the player runs all the same; later copies cannot bring it to the front
    return;
  }
  s_listen_fd = fd;
}

// 1 when the copy that holds the lock took the request.
static int AskFront(int dir_fd) {
  sockaddr_un addr;
  socklen_t len;
  if (!FrontAddress(dir_fd, &addr, &len)) return 0;
  // Without blocking: a first copy that stopped taking requests must not stall this one.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  int ok = connect(fd, (sockaddr *)&addr, len) == 0 && SameUser(fd);
  if (ok) {
    char b = 'F';
    ok = write(fd, &b, 1) == 1;
  }
  close(fd);
  return ok;
}

int Wnd_ClaimInstance(const char *host_game_dir) {
  if (s_lock_fd >= 0) return 1;
  int fd = open(host_game_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 1;  // no folder to lock: nothing can be known, run unguarded
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int busy = errno == EWOULDBLOCK;
    int asked = busy && AskFront(fd);
    close(fd);
    // A file system without flock (some network mounts) cannot guard the folder.
    return busy ? (asked ? 0 : -1) : 1;
  }
  s_lock_fd = fd;
  Listen(fd);
  return 1;
}

int Wnd_TakeFrontRequest(void) {
  if (s_listen_fd < 0) return 0;
  int got = 0, fd;
  while ((fd = accept4(s_listen_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
    got |= SameUser(fd);
    close(fd);
  }
  return got;
}

void Wnd_ReleaseInstance(void) {
  if (s_listen_fd >= 0) {
    close(s_listen_fd);
    s_listen_fd = -1;
  }
  if (s_lock_fd >= 0) {
    close(s_lock_fd);
    s_lock_fd = -1;
  }
}
