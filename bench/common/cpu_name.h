// The processor's name as the kernel gives it, for the benchmarks' table headers (a ratio
// against a peer means little without the processor it was measured on).
#pragma once
#include <stdio.h>
#include <string.h>

#include <string>

inline std::string Bench_CpuName(void) {
  FILE *f = fopen("/proc/cpuinfo", "r");
  std::string name = "unknown";
  char line[512];
  while (f && fgets(line, sizeof line, f)) {
    if (strncmp(line, "model name", 10) != 0) continue;
    const char *colon = strchr(line, ':');
    if (colon) {
      name = colon + 1;
      while (!name.empty() && name.front() == ' ') name.erase(0, 1);
      while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    }
    break;
  }
  if (f) fclose(f);
  return name;
}
