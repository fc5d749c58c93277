// Scenario assembler on arbitrary text: any source must assemble or be refused with a message
// "file:line: what". An assembled script must disassemble, that text must assemble to the same
// commands again, and their disassembly must be the same text.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "player/script/script.h"
#include "tools/scenario/scn.h"

enum { FUZZ_MAX_INPUT = 1 << 16 };

static uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
  return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
         (uint32_t)b[at + 3] << 24;
}

// The commands, their argument bytes and the label table are the same. A raw argument "< >"
// may take in the bytes of a string argument written after it, and the string it named is then
// no longer used: the reassembled file leaves it out of its string area, which (with the
// places of the areas after it) is all that may differ.
static bool SameCommands(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  if (a.size() < SCR_HEADER_SIZE || b.size() < SCR_HEADER_SIZE) return false;
  for (size_t field : {SCR_H_CMD_TABLE, SCR_H_ARG_END, SCR_H_LABEL_COUNT, SCR_H_CMD_COUNT})
    if (Get32(a, field) != Get32(b, field)) return false;
  uint64_t start = Get32(a, SCR_H_CMD_TABLE), end = start + Get32(a, SCR_H_ARG_END);
  uint64_t la = Get32(a, SCR_H_LABELS), lb = Get32(b, SCR_H_LABELS);
  uint64_t lsize = (uint64_t)Get32(a, SCR_H_LABEL_COUNT) * SCR_LABEL_SIZE;
  if (end > a.size() || end > b.size() || la + lsize > a.size() || lb + lsize > b.size())
    return false;
  return memcmp(a.data() + start, b.data() + start, end - start) == 0 &&
         memcmp(a.data() + la, b.data() + lb, lsize) == 0;
}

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
  if (again != bytes && !SameCommands(bytes, again)) {
    fprintf(stderr, "disassembly does not assemble to the same commands\n");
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
