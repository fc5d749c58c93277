// Platform clock: the tick counter in ms (wrapping at 2^32, compared by unsigned subtraction),
// sleeping, and a virtual clock for tests and headless runs, plus the local time with a test
// override. The clock may be read from the mixer thread, so its state is atomic.
#include <sched.h>
#include <time.h>

#include <atomic>
#include <mutex>

#include "platform/plat.h"

static std::atomic<int> g_virtual_on{0};
static std::atomic<uint32_t> g_virtual_ms{0};  // starts at 0 the first time it is switched on

static std::mutex g_time_lock;
static int g_time_override_on;
static PlatLocalTime g_time_override;

// Real ticks: the monotonic clock in ms, cut to 32 bits (never goes backwards), less the time
// the process was stopped. The clock is read many times a second while the player runs (each
// pass of the main loop, each request of the sound device), so a gap of more than
// PLAT_STOPPED_GAP_MS between two reads means that no thread ran: the process was stopped
// (SIGSTOP, a frozen cgroup, a debugger) and the whole gap is left out. The game's timers then
// go on from where they were instead of jumping ahead by the time away.
enum { PLAT_STOPPED_GAP_MS = 1000 };

static std::mutex g_real_lock;
static uint64_t g_real_last_ms;   // the monotonic clock at the last read (0 = never read)
static uint64_t g_stopped_ms;     // time left out so far

static uint32_t Plat_RealTicks(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
  std::lock_guard<std::mutex> hold(g_real_lock);
  if (g_real_last_ms && ms > g_real_last_ms + PLAT_STOPPED_GAP_MS) g_stopped_ms += ms - g_real_last_ms;
  if (ms > g_real_last_ms) g_real_last_ms = ms;
  return (uint32_t)(ms - g_stopped_ms);
}

uint32_t Plat_Ticks(void) {
  if (g_virtual_on.load(std::memory_order_acquire)) return g_virtual_ms.load();
  return Plat_RealTicks();
}

void Plat_Sleep(uint32_t ms) {
  if (g_virtual_on.load(std::memory_order_acquire)) {
    // Virtual time only moves by request; yield so that a loop waiting on another thread does
    // not keep the processor to itself.
    g_virtual_ms.fetch_add(ms);
    sched_yield();
    return;
  }
  // A long sleep reads the clock now and then, so that it is not taken for a stop.
  while (ms > 0) {
    uint32_t step = ms < PLAT_STOPPED_GAP_MS / 2 ? ms : (uint32_t)PLAT_STOPPED_GAP_MS / 2;
    ms -= step;
    struct timespec ts;
    ts.tv_sec = step / 1000u;
    ts.tv_nsec = (long)(step % 1000u) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {
      // interrupted by a signal: sleep the rest
    }
    Plat_RealTicks();
  }
}

void Plat_UseVirtualClock(int on) { g_virtual_on.store(on ? 1 : 0, std::memory_order_release); }
int Plat_IsVirtualClock(void) { return g_virtual_on.load(std::memory_order_acquire); }
void Plat_SetClock(uint32_t ms) { g_virtual_ms.store(ms); }
void Plat_AdvanceClock(uint32_t ms) { g_virtual_ms.fetch_add(ms); }

void Plat_LocalTime(PlatLocalTime *out) {
  {
    std::lock_guard<std::mutex> hold(g_time_lock);
    if (g_time_override_on) {
      *out = g_time_override;
      return;
    }
  }
  time_t now = time(nullptr);
  struct tm tm;
  if (!localtime_r(&now, &tm)) {
    *out = PlatLocalTime{1970, 1, 1, 0, 0, 0, 4};
    return;
  }
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
  out->weekday = tm.tm_wday;
}

void Plat_SetLocalTimeOverride(const PlatLocalTime *t) {
  std::lock_guard<std::mutex> hold(g_time_lock);
  g_time_override_on = t != nullptr;
  if (t) g_time_override = *t;
}
