// Headless input script: the input is written as the script file and read by the headless
// backend's start-up, which must take it or refuse it with a message naming the line.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_scratch.h"
#include "platform/video.h"

enum { FUZZ_MAX_INPUT = 1 << 16 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > FUZZ_MAX_INPUT) return 0;
  static const std::string path = Fuzz_ScratchFile("input.txt");  // opt keeps a pointer to it
  Fuzz_WriteFile(path, data, size);
  VideoOptions opt;
  memset(&opt, 0, sizeof opt);
  opt.input_path = path.c_str();
  opt.clock_step = 1000;
  g_video_headless.init(&opt);
  g_video_headless.term();
  return 0;
}

extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  static const char script[] =
      "# comment\n"
      "100 tap 160 120\n"
      "200 rtap 10 10  # right\n"
      "250 move 319 239\n"
      "300 key c\n"
      "310 press left\n"
      "900 release 0x5B\n"
      "1000 focus-out\n"
      "1500 focus-in\n"
      "2000 screenshot out.png\n"
      "4294967295 quit\n";
  add((const uint8_t *)script, sizeof script - 1);
}
