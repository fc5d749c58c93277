// Sound banks (tovan.dsn effects, tovan.dvc voices): mapped read-only for the player's lifetime,
// with a copy of the index; a sound is found by a binary search on its upper-cased name and
// played straight from the mapping.
#pragma once
#include <cstdint>

#include "common/formats.h"
#include "platform/plat.h"

struct SoundBank {  // in-memory only
  PlatMapping map;
  BankEntry *index;  // owned copy of the first count entries; null = empty bank
  int32_t count;
};

// Maps the bank at path (Shift-JIS) and checks magic (BANK_MAGIC_SE or BANK_MAGIC_VOICE),
// count >= 1, version 1 and that the index lies inside the file. 1 = usable; otherwise the
// bank is left closed and empty.
int Bank_Open(SoundBank *bank, const char *path, const char magic[4]);
void Bank_Close(SoundBank *bank);
// Finds name (any case); 1 with data and size of the entry. An entry whose data would reach
// past the end of the file is treated as missing.
int Bank_Find(const SoundBank *bank, const char *name, const uint8_t **data, uint32_t *size);
