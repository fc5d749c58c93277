// Sound bank reader.
#include "player/audio/bank.h"

#include <cstdlib>
#include <cstring>

#include "common/names.h"

// Maps a bank file, copies its index to the heap and searches that copy, handing out pointers into
// the mapping. These stay valid only until Bank_Close unmaps the file. Opening checks the header
// and index bounds; an entry's own data range is checked when Bank_Find hits it.
int Bank_Open(SoundBank *bank, const char *path, const char magic[4]) {
  memset(bank, 0, sizeof *bank);
  bank->map.fd = -1;
  if (!path || !Plat_MapFile(path, &bank->map)) return 0;
  const PlatMapping *m = &bank->map;
  BankHeader h;
  int ok = m->size >= BANK_HEADER_SIZE;
  if (ok) {
    memcpy(&h, m->data, sizeof h);
    ok = memcmp(h.magic, magic, 4) == 0 && h.count >= 1 && h.version == BANK_VERSION &&
         (uint64_t)h.count <= (m->size - BANK_HEADER_SIZE) / BANK_ENTRY_SIZE;
  }
  if (ok) {
    bank->index = (BankEntry *)malloc((size_t)h.count * sizeof(BankEntry));
    ok = bank->index != nullptr;
  }
  if (!ok) {
    // The index is still null on every path here, which free accepts.
    Bank_Close(bank);
    return 0;
  }
  memcpy(bank->index, m->data + BANK_HEADER_SIZE, (size_t)h.count * sizeof(BankEntry));
  bank->count = h.count;
  return 1;
}

void Bank_Close(SoundBank *bank) {
  free(bank->index);
  bank->index = nullptr;
  bank->count = 0;
  Plat_UnmapFile(&bank->map);
}

// Entry names are compared as zero-terminated strings of unsigned bytes; a stored name that
// fills all 32 bytes without a terminator is compared over those 32 bytes only.
static int Bank_Compare(const char *key, const char *entry) {
  return strncmp(key, entry, BANK_NAME_SIZE);
}

int Bank_Find(const SoundBank *bank, const char *name, const uint8_t **data, uint32_t *size) {
  if (!bank->index || !name) return 0;
  if (strlen(name) >= BANK_NAME_SIZE) return 0;
  char key[BANK_NAME_SIZE];
  Name_UpperCopy(key, name, BANK_NAME_SIZE);
  int32_t lo = 0, hi = bank->count;
  // lo = mid keeps mid in the range: with lo = 4 and hi = 5, mid stays 4, so only the probe limit
  // ends a failed search.
  for (int probe = 0; probe < BANK_MAX_PROBES; probe++) {
    int32_t mid = (int32_t)(((int64_t)lo + hi) / 2);
    const BankEntry *e = &bank->index[mid];
    int c = Bank_Compare(key, e->name);
    if (c == 0) {
      // The 64-bit sum keeps a large offset plus size from wrapping below the file size.
      if ((uint64_t)e->offset + e->size > bank->map.size || e->size == 0) return 0;
      *data = bank->map.data + e->offset;
      *size = e->size;
      return 1;
    }
    if (c < 0) hi = mid;
    else lo = mid;
  }
  return 0;
}
