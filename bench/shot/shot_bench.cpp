// Screenshots in a burst: N shots within one second of the clock, each under a name of its own
// in an empty pictures folder. The time per shot stays the same as N grows when taking a name
// costs one exclusive create, not one attempt for every name taken before.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/plat.h"
#include "platform/video.h"

static void BM_ScreenshotBurst(benchmark::State &state) {
  const int n = (int)state.range(0);
  char tmpl[] = "/tmp/tovan_shot_bench_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  setenv("XDG_PICTURES_DIR", dir.c_str(), 1);
  PlatLocalTime t = {2026, 12, 18, 12, 0, 0, 5};
  char path[4096];
  for (auto _ : state) {
    t.second = (t.second + 1) % 60;  // each burst in a second of its own, as the names say
    if (t.second == 0) t.minute++;
    Plat_SetLocalTimeOverride(&t);
    for (int i = 0; i < n; i++)
      if (!Video_SaveScreenshot(path, sizeof path)) state.SkipWithError("a screenshot failed");
  }
  Plat_SetLocalTimeOverride(nullptr);
  state.SetItemsProcessed(state.iterations() * n);  // items: screenshots
  std::string rm = "rm -rf '" + dir + "'";
  if (system(rm.c_str()) != 0) state.SkipWithError("cannot remove the pictures folder");
}
BENCHMARK(BM_ScreenshotBurst)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
