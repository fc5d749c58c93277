// Fuzz target for the archive: the input is taken as a whole archive file (directory, lookups
// by name and by index, through a real mapping), as a compressed stream for Arc_Decode, and as
// data for a compress-then-decode round trip, which must give the input back.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "common/archive.h"
#include "common/names.h"
#include "fuzz/fuzz_scratch.h"

enum { MAX_DECODE = 1 << 18 };

static void FuzzArchiveFile(const uint8_t *data, size_t size) {
  const std::string &dir = Fuzz_ScratchDir();
  Fuzz_WriteFile(dir + "tovan.dat", data, size);
  Arc_ReadDirectory(dir.c_str(), "tovan.dat");
  if (ArcFile_Open()) {
    int count = Arc_EntryCount();
    for (int i = 0; i < count && i < 64; i++) {
      uint32_t len = 0;
      free(Arc_LoadIndex(i, &len));
      char name[ARC_NAME_SIZE];
      memcpy(name, Arc_GetRecord(i)->name, sizeof name);
      free(Arc_Load(name, &len));
      Name_Upper(name);
      free(Arc_Load(name, &len));
    }
    uint32_t len = 0;
    free(Arc_Load("BOOT.WBI", &len));
  }
  Arc_Close();
}

static void FuzzDecode(const uint8_t *data, size_t size) {
  if (size < 3) return;
  uint32_t out_len = (uint32_t)(data[0] | data[1] << 8 | (data[2] & 3) << 16);
  uint8_t *out = (uint8_t *)malloc(out_len ? out_len : 1);
  uint8_t *plain = (uint8_t *)malloc(out_len ? out_len : 1);
  int ok = Arc_Decode(data + 3, (uint32_t)(size - 3), out, out_len);
  // The path without SSSE3 must agree on the outcome and, on success, on every byte.
  int plain_ok = Arc_DecodePlain(data + 3, (uint32_t)(size - 3), plain, out_len);
  if (ok != plain_ok || (ok && memcmp(out, plain, out_len) != 0)) abort();
  free(plain);
  free(out);
}

static void FuzzRoundTrip(const uint8_t *data, size_t size) {
  if (size == 0 || size > MAX_DECODE) return;
  uint8_t *packed = nullptr;
  int32_t n = Lzss_Compress(data, (int32_t)size, &packed);
  if (n <= 0) abort();
  uint8_t *back = (uint8_t *)malloc(size);
  if (!Arc_Decode(packed, (uint32_t)n, back, (uint32_t)size) || memcmp(back, data, size) != 0)
    abort();  // the coder lost data
  free(back);
  free(packed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzArchiveFile(data, size);
  FuzzDecode(data, size);
  FuzzRoundTrip(data, size);
  return 0;
}

// Seeds: a small archive made by the writer (stored and compressed entries, a Shift-JIS name)
// and a compressed stream.
extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  const std::string &dir = Fuzz_ScratchDir();
  static const char text[] = "message message message \x82\xA0\x82\xA2 sprite sprite 0000000000";
  if (Arc_BeginWrite(dir.c_str())) {
    Arc_AddEntry("boot.wbi", (const uint8_t *)text, (int32_t)sizeof text, 1);
    Arc_AddEntry("PLAIN.DMK", (const uint8_t *)"stored bytes", 12, 0);
    Arc_AddEntry("\x95\x5C.WBM", (const uint8_t *)text, 20, 1);
    char names[64] = "--";
    memcpy(names + 16, "--", 3);
    Arc_AddEntry("NAMEDATA.DMK", (const uint8_t *)names, (int32_t)sizeof names, 1);
    if (Arc_FinishWrite((dir + "tovan.dat").c_str())) {
      FILE *f = fopen((dir + "tovan.dat").c_str(), "rb");
      if (f) {
        uint8_t buf[4096];
        size_t n = fread(buf, 1, sizeof buf, f);
        fclose(f);
        add(buf, n);
      }
    }
  }
  uint8_t *packed = nullptr;
  int32_t n = Lzss_Compress((const uint8_t *)text, (int32_t)sizeof text, &packed);
  if (n > 0) {
    uint8_t seed[512];
    seed[0] = (uint8_t)sizeof text;
    seed[1] = 0;
    seed[2] = 0;
    memcpy(seed + 3, packed, (size_t)n);
    add(seed, (size_t)n + 3);
  }
  free(packed);
}
