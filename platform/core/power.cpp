// Battery charge from /sys/class/power_supply: the first supply whose type is "Battery" and
// that reports a capacity. Tests point the layer at a folder of their own.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "platform/plat.h"

static std::mutex g_power_lock;
static char g_power_dir[1024] = "/sys/class/power_supply";

void Plat_SetPowerSupplyDir(const char *host_dir) {
  std::lock_guard<std::mutex> hold(g_power_lock);
  snprintf(g_power_dir, sizeof g_power_dir, "%s",
           host_dir ? host_dir : "/sys/class/power_supply");
}

// First line of a small text file, without the line end; 0 when unreadable.
static int Plat_ReadLine(const char *path, char *out, size_t cap) {
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  int ok = fgets(out, (int)cap, f) != nullptr;
  fclose(f);
  if (!ok) return 0;
  out[strcspn(out, "\r\n")] = 0;
  return 1;
}

int Plat_BatteryPercent(void) {
  std::lock_guard<std::mutex> hold(g_power_lock);
  DIR *dir = opendir(g_power_dir);
  if (!dir) return -1;
  int result = -1;
  while (struct dirent *e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    char path[1400], line[64];
    snprintf(path, sizeof path, "%s/%s/type", g_power_dir, e->d_name);
    if (!Plat_ReadLine(path, line, sizeof line) || strcmp(line, "Battery") != 0) continue;
    snprintf(path, sizeof path, "%s/%s/capacity", g_power_dir, e->d_name);
    if (!Plat_ReadLine(path, line, sizeof line)) continue;
    char *end;
    long v = strtol(line, &end, 10);
    if (end == line) continue;
    result = v < 0 ? 0 : v > 100 ? 100 : (int)v;
    break;
  }
  closedir(dir);
  return result;
}
