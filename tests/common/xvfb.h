// An X server of the test's own: Xvfb picks a display number that no other server holds (it
// takes the number's lock file exclusively and says which with -displayfd), so tests started
// side by side, by one suite or by two, never share or steal a display.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/common/test_env.h"

// Starts Xvfb with one screen of the given geometry ("1280x1024x24"); returns its process id
// and sets *display (":N"), or returns -1 when it did not come up within the (scaled) time.
inline pid_t TestStartXvfb(const std::string &screen, std::string *display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
          "-nolisten", "tcp", (char *)nullptr);
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  std::string number;
  struct pollfd p = {fds[0], POLLIN, 0};
  int wait_ms = TestScaledMs(10000);
  while (number.find('\n') == std::string::npos && poll(&p, 1, wait_ms) > 0) {
    char buf[16];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, (size_t)n);
  }
  close(fds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  number.erase(number.find('\n'));
  *display = ":" + number;
  return pid;
}
