// Sound banks: the input is written as a bank file and opened as an effect bank and as a voice
// bank; every indexed name, a few fixed names and a name made of the input are looked up, and
// the bytes of each entry found are read, so an entry reaching outside the mapping shows.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "player/audio/bank.h"

enum { FUZZ_MAX_INPUT = 1 << 16, FUZZ_MAX_LOOKUPS = 64 };

static volatile uint32_t g_sink;

static void Lookup(const SoundBank *bank, const char *name) {
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  if (!Bank_Find(bank, name, &data, &size)) return;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < size; i += 97) sum += data[i];
  g_sink = sum + data[size - 1];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > FUZZ_MAX_INPUT) return 0;
  Fuzz_WriteFile(Fuzz_ScratchFile("tovan.dsn"), data, size);
  std::string tail((const char *)data + (size > 40 ? size - 40 : 0), size > 40 ? 40 : size);
  for (const char *magic : {BANK_MAGIC_SE, BANK_MAGIC_VOICE}) {
    SoundBank bank;
    if (!Bank_Open(&bank, Fuzz_ScratchFile("tovan.dsn").c_str(), magic)) continue;
    for (int i = 0; i < bank.count && i < FUZZ_MAX_LOOKUPS; i++) {
      char name[BANK_NAME_SIZE + 1];
      memcpy(name, bank.index[i].name, BANK_NAME_SIZE);
      name[BANK_NAME_SIZE] = 0;
      Lookup(&bank, name);
    }
    for (const char *name : {"", "A", "se_001", "ZZZZZZZZ", "\x82\xA0", tail.c_str()})
      Lookup(&bank, name);
    Bank_Close(&bank);
  }
  return 0;
}

// Seeds: small effect and voice banks with sorted names, one entry's data at the file's end.
static std::vector<uint8_t> MakeBank(const char magic[4], const std::vector<const char *> &names) {
  uint32_t count = (uint32_t)names.size();
  uint32_t data_at = BANK_HEADER_SIZE + count * BANK_ENTRY_SIZE;
  std::vector<uint8_t> b(data_at + count * 8);
  BankHeader h;
  memset(&h, 0, sizeof h);
  memcpy(h.magic, magic, 4);
  h.count = (int32_t)count;
  h.version = BANK_VERSION;
  memcpy(b.data(), &h, sizeof h);
  for (uint32_t i = 0; i < count; i++) {
    BankEntry e;
    memset(&e, 0, sizeof e);
    memcpy(e.name, names[i], strnlen(names[i], BANK_NAME_SIZE));  // a name may fill the field
    e.offset = data_at + i * 8;
    e.size = 8;
    memcpy(b.data() + BANK_HEADER_SIZE + i * BANK_ENTRY_SIZE, &e, sizeof e);
    memset(b.data() + e.offset, (int)(i + 1), 8);
  }
  return b;
}

extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  std::vector<uint8_t> se = MakeBank(BANK_MAGIC_SE, {"A", "SE_001", "SE_002", "ZZZZZZZZ"});
  add(se.data(), se.size());
  std::vector<uint8_t> vc = MakeBank(BANK_MAGIC_VOICE, {"V0001", "V0002"});
  add(vc.data(), vc.size());
}
