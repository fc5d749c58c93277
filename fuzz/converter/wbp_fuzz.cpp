// Fuzz target for the desktop archive reader: the input is written out as an archive file,
// indexed, and every entry (up to 64) is read.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "converter/source/wbp.h"
#include "fuzz/fuzz_scratch.h"
#include "tools/wbpack/wbpack.h"

// Each input overwrites one scratch archive, whose index is read before its entries are fetched by
// number. A name longer than the limit aborts, which makes it a finding, while a refused entry is
// simply passed over. The seed is a real archive of three entries, written to disk and read back
// as bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string path = Fuzz_ScratchFile("KOVRAX00.WBP");
  Fuzz_WriteFile(path, data, size);
  int count = Wbp_ReadIndex(path.c_str(), 7);
  for (int i = 0; i < count && i < 64; i++) {
    char name[WBP_NAME_SIZE];
    uint8_t *payload = nullptr;
    uint32_t len = 0;
    if (Wbp_ReadEntry(path.c_str(), 7, i, name, &payload, &len)) {
      if (strlen(name) > WBP_NAME_MAX) abort();
      volatile uint8_t sink = 0;
      for (uint32_t k = 0; k < len; k++) sink = sink + payload[k];  // every byte is readable
    }
    // Still null if the read set nothing, which free accepts.
    free(payload);
  }
  // The next input reuses this path, so no index may carry over.
  Wbp_FreeIndexes();
  return 0;
}

extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  static uint8_t a[] = {1, 2, 3}, b[] = {9};
  WbpkEntry entries[3] = {};
  snprintf(entries[0].name, sizeof entries[0].name, "BG01.WBM");
  entries[0].data = a, entries[0].len = sizeof a;
  entries[1].data = b, entries[1].len = sizeof b;  // an empty name
  snprintf(entries[2].name, sizeof entries[2].name, "\x83\x65\x83\x58\x83\x67.WPN");
  // Length 0 with a non-null pointer makes an empty entry.
  entries[2].data = a, entries[2].len = 0;
  std::string path = Fuzz_ScratchFile("KOVRAX00.WBP") + ".seed";
  if (!Wbpk_WriteArchive(path.c_str(), entries, 3)) return;
  FILE *f = fopen(path.c_str(), "rb");
  uint8_t buf[4096];
  size_t n = f ? fread(buf, 1, sizeof buf, f) : 0;
  if (f) fclose(f);
  unlink(path.c_str());
  add(buf, n);
}
