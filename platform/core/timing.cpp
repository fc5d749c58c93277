// Start-up timing. The process's start is read from /proc/self/stat (the kernel's start time,
// in clock ticks since boot) and set against CLOCK_BOOTTIME, so the figures include loading
// the program and its libraries; where that cannot be read, they start at the first mark.
#include "platform/timing.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

enum { PLAT_TIMING_MAX = 32 };

struct PlatTimingStage {
  const char *name;
  double ms;  // since the process started
};

// Process lifetime.
static int s_on;
static int s_asked;  // --timing was given: stays on after the start-up report
static PlatTimingStage s_stages[PLAT_TIMING_MAX];
static int s_count;
static double s_start_ms = -1;  // CLOCK_BOOTTIME of the process start

static double Plat_BootMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Field 22 of /proc/self/stat, after the command name in parentheses (which may hold spaces).
static double Plat_ProcessStartMs(void) {
  FILE *f = fopen("/proc/self/stat", "r");
  if (!f) return -1;
  char buf[1024];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  char *p = strrchr(buf, ')');
  if (!p) return -1;
  p++;
  for (int field = 3; field <= 22 && p; field++) {
    while (*p == ' ') p++;
    if (field == 22) {
      long hz = sysconf(_SC_CLK_TCK);
      return hz > 0 ? strtod(p, nullptr) * 1000.0 / (double)hz : -1;
    }
    p = strchr(p, ' ');
  }
  return -1;
}

void Plat_TimingEnable(int on) {
  s_on = on;
  s_asked = on;
  s_count = 0;
  s_start_ms = on ? Plat_ProcessStartMs() : -1;
  if (on && s_start_ms < 0) s_start_ms = Plat_BootMs();
}

int Plat_TimingEnabled(void) { return s_on; }
int Plat_TimingAsked(void) { return s_asked; }

double Plat_MonotonicMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void Plat_TimingMark(const char *stage) {
  if (!s_on || s_count >= PLAT_TIMING_MAX) return;
  s_stages[s_count].name = stage;
  s_stages[s_count].ms = Plat_BootMs() - s_start_ms;
  s_count++;
}

void Plat_TimingReport(FILE *f) {
  if (!s_on || s_count == 0) return;
  double before = 0;
  for (int i = 0; i < s_count; i++) {
    fprintf(f, "timing: %7.1f ms  (+%6.1f)  %s\n", s_stages[i].ms, s_stages[i].ms - before,
            s_stages[i].name);
    before = s_stages[i].ms;
  }
  fflush(f);
  s_count = 0;
  s_on = 0;
}
