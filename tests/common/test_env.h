// Where a test keeps its files and how long it waits. The test runner gives every test program
// a folder of its own as $TMPDIR and checks after the suite that nothing is left in it; waits
// for another program grow with TOVAN_TEST_TIME_SCALE (say 4 under emulation).
#pragma once
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// $TMPDIR, else /tmp; without a trailing '/'.
inline std::string TestTmpBase() {
  const char *t = getenv("TMPDIR");
  std::string base = t && *t ? t : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

// A new folder under TestTmpBase() named <tag>XXXXXX; "" when it cannot be made. No trailing '/'.
inline std::string TestMkdtemp(const char *tag) {
  std::string tmpl = TestTmpBase() + "/" + tag + "XXXXXX";
  return mkdtemp(&tmpl[0]) ? tmpl : std::string();
}

// Removes a folder and everything in it.
inline void TestRemoveTree(const std::string &dir) {
  if (dir.empty() || dir == "/") return;
  (void)!system(("rm -rf '" + dir + "'").c_str());
}

// A wait of ms milliseconds on this machine: ms times TOVAN_TEST_TIME_SCALE (1 when unset).
inline int TestScaledMs(int ms) {
  const char *s = getenv("TOVAN_TEST_TIME_SCALE");
  double k = s && *s ? atof(s) : 1.0;
  if (!(k >= 1.0)) k = 1.0;
  if (k > 100.0) k = 100.0;
  return (int)(ms * k);
}

// Removes the file or folder when the test program ends, passed or failed: for scratch files
// that helpers hand out to tests that do not know when they are done with them.
inline void TestRemoveAtExit(const std::string &path) {
  static std::vector<std::string> *paths = nullptr;
  if (!paths) {
    paths = new std::vector<std::string>;
    atexit([] {
      for (const std::string &p : *paths) TestRemoveTree(p);
    });
  }
  paths->push_back(path);
}

// Waits until cond() holds, looking every 20 ms, for at most timeout_ms on this machine
// (TestScaledMs); the answer of a last look at the end.
inline bool TestWaitFor(const std::function<bool()> &cond, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestScaledMs(timeout_ms));
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// A shell command's standard output and exit status (-1 when it did not end normally).
struct TestCommandRun {
  int status;
  std::string out;
};
inline TestCommandRun TestRunCommand(const std::string &cmd) {
  TestCommandRun r{-1, ""};
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}
