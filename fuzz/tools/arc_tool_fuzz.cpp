// tovan-arc on damaged archives: the input is written as an archive file, listed, and
// extracted whole and by name into a fresh folder, which is emptied after every run.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_scratch.h"
#include "common/archive.h"

int Verb_List(int argc, char **argv);
int Verb_Extract(int argc, char **argv);

enum { FUZZ_MAX_INPUT = 1 << 16 };

static std::string g_dir;

static void EmptyFolder(const std::string &folder) {
  DIR *d = opendir(folder.c_str());
  if (!d) return;
  while (struct dirent *e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    unlink((folder + e->d_name).c_str());
  }
  closedir(d);
}

static void Setup(void) {
  if (!g_dir.empty()) return;
  g_dir = Fuzz_ScratchDir();
  if (!freopen("/dev/null", "w", stdout)) abort();  // the listing itself is not looked at
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > FUZZ_MAX_INPUT) return 0;
  Setup();
  std::string arc = g_dir + "in.dat", out = g_dir + "out";
  Fuzz_WriteFile(arc, data, size);
  char *list_args[] = {&arc[0]};
  Verb_List(1, list_args);
  char *all_args[] = {&arc[0], &out[0]};
  Verb_Extract(2, all_args);
  char n1[] = "boot.wbi", n2[] = "\xE3\x81\x82.WBM", n3[] = "../x";
  char *named_args[] = {&arc[0], &out[0], n1, n2, n3};
  Verb_Extract(5, named_args);
  EmptyFolder(out + "/");
  return 0;
}

// Seed: a small archive with stored and compressed entries.
extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  Setup();
  static const char text[] = "message message message \x82\xA0\x82\xA2 sprite sprite 000000";
  if (!Arc_BeginWrite(g_dir.c_str())) return;
  Arc_AddEntry("BOOT.WBI", (const uint8_t *)text, (int32_t)sizeof text, 1);
  Arc_AddEntry("PLAIN.DMK", (const uint8_t *)"stored bytes", 12, 0);
  Arc_AddEntry("\x82\xA0.WBM", (const uint8_t *)text, 20, 1);
  if (!Arc_FinishWrite((g_dir + "seed.dat").c_str())) return;
  FILE *f = fopen((g_dir + "seed.dat").c_str(), "rb");
  if (!f) return;
  uint8_t buf[4096];
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  unlink((g_dir + "seed.dat").c_str());
  add(buf, n);
}
