// Scenario assembler on arbitrary text: any source must assemble or be refused with a message
// "file:line: what". An assembled script must disassemble, that text must assemble to the same
// bytes again and disassemble to the same text.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tools/scenario/scn.h"

enum { FUZZ_MAX_INPUT = 1 << 16 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > FUZZ_MAX_INPUT) return 0;
  // An exact-size copy: the assembler is handed a length, not a terminated string.
  char *src = (char *)malloc(size ? size : 1);
  if (size) memcpy(src, data, size);
  std::vector<uint8_t> bytes, again;
  std::string err, text;
  int ok = Scn_Assemble(src, size, "fuzz.scn", &bytes, &err);
  free(src);
  if (!ok) {
    if (err.compare(0, 9, "fuzz.scn:") != 0) {
      fprintf(stderr, "refusal without a place: %s\n", err.c_str());
      abort();
    }
    return 0;
  }
  if (!Scn_Disassemble(bytes.data(), bytes.size(), "fuzz.wbi", &text, &err)) {
    fprintf(stderr, "assembled script does not disassemble: %s\n", err.c_str());
    abort();
  }
  if (!Scn_Assemble(text.data(), text.size(), "dis.scn", &again, &err)) {
    fprintf(stderr, "disassembly does not assemble: %s\n", err.c_str());
    abort();
  }
  if (again != bytes) {
    fprintf(stderr, "disassembly does not assemble to the same bytes\n");
    abort();
  }
  std::string text2;
  if (!Scn_Disassemble(again.data(), again.size(), "dis.wbi", &text2, &err) || text2 != text) {
    fprintf(stderr, "disassembly changed on the second round\n");
    abort();
  }
  return 0;
}

// Seeds: the demo game's scenario files.
extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  static const char *const files[] = {"BOOT", "TITLE", "SCENE1", "EYECATCH", "ROUTE", "ENDING"};
  for (const char *name : files) {
    std::string path = std::string(TOVAN_SOURCE) + "/demo/scenario/" + name + ".scn";
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) continue;
    std::vector<uint8_t> text;
    int c;
    while ((c = fgetc(f)) != EOF) text.push_back((uint8_t)c);
    fclose(f);
    add(text.data(), text.size());
  }
}
