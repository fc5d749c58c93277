// Sound-bank passes. The file is written in three steps: a zero header and T zero slots; the
// sounds' blocks appended one by one while their slots (taken in order) get name, offset and
// size; and, only when every source entry was handled, the first count slots sorted by name
// and header and index written over the zeros. Any failure before that leaves the zero header,
// an empty bank to the player, and lets the run go on.
#include "converter/output/banks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/formats.h"
#include "common/names.h"
#include "converter/app/conv.h"
#include "converter/app/strings.h"
#include "converter/output/mp3enc.h"
#include "converter/output/walk.h"
#include "converter/source/wave.h"
#include "converter/source/wbp.h"
#include "platform/plat.h"

// Ascending unsigned byte order of zero-terminated names, whole slots swapped. Names are
// unique, so the order is the same whatever sort is used.
static void Bank_SortSlots(BankEntry *slots, int count) {
  for (int i = 0; i + 1 < count; i++)
    for (int j = 0; j + 1 < count - i; j++)
      if (strcmp(slots[j].name, slots[j + 1].name) > 0) {
        BankEntry t = slots[j];
        slots[j] = slots[j + 1];
        slots[j + 1] = t;
      }
}

static int Bank_HasName(const BankEntry *slots, int count, const char *name) {
  for (int i = 0; i < count; i++)
    if (strcmp(slots[i].name, name) == 0) return 1;
  return 0;
}

static int Bank_Put32(FILE *f, uint32_t v) {
  uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  return fwrite(b, 1, 4, f) == 4;
}

// Outcome of one sound.
enum { BANK_SOUND_STORED, BANK_SOUND_SKIPPED, BANK_SOUND_FAILED };

// Converts one ".WPN" entry (name upper-cased; payload handed over and freed) and appends its
// block, filling slot *count.
static int Bank_AddSound(FILE *f, const BankPassParams *p, const char *name, uint8_t *payload,
                         uint32_t len, BankEntry *slots, int *count) {
  WaveJob job;
  if (!Conv_RecordToPcm(name, payload, len, &job)) return BANK_SOUND_FAILED;
  char sound[WBP_NAME_SIZE];
  snprintf(sound, sizeof sound, "%s", name);
  char *dot = strrchr(sound, '.');
  if (dot) *dot = 0;
  if (strlen(sound) >= BANK_NAME_SIZE) {
    // A slot holds 31 bytes; a cut name could clash with another and no lookup of the full
    // name would find it, so the sound is left out.
    free(job.out_pcm);
    Conv_ErrorArg(STR_NAME_TOO_LONG, name);
    return BANK_SOUND_SKIPPED;
  }
  if (Bank_HasName(slots, *count, sound)) {
    free(job.out_pcm);  // names in a bank are unique: the first sound of a name is kept
    return BANK_SOUND_SKIPPED;
  }
  long offset = ftell(f);
  // The encoder is set up before anything is written, so a refused sound leaves no trace.
  if (offset < 0 || (uint64_t)offset > UINT32_MAX ||
      !Mp3Enc_Encode(job.out_pcm, job.out_len, f, Conv_BitRate(p->rate_index))) {
    free(job.out_pcm);
    Conv_ErrorArg(STR_MP3_FAILED, name);
    return BANK_SOUND_SKIPPED;
  }
  int written = 1;
  if (p->exse) written = fwrite(BANK_EXSE_MAGIC, 1, 4, f) == 4 && Bank_Put32(f, job.out_len / 2);
  while (!Mp3Enc_Run(MP3ENC_BATCH)) Plat_Sleep(1);
  free(job.out_pcm);
  long end = ftell(f);
  if (!written || Mp3Enc_WriteFailed() || end < offset || (uint64_t)end > UINT32_MAX) {
    Conv_ErrorArg(STR_WRITE_FAILED, p->file_name);
    return BANK_SOUND_FAILED;
  }
  BankEntry *slot = &slots[*count];
  memset(slot, 0, sizeof *slot);
  memcpy(slot->name, sound, strlen(sound) + 1);
  slot->offset = (uint32_t)offset;
  slot->size = (uint32_t)(end - offset);
  (*count)++;
  return BANK_SOUND_STORED;
}

// Header and index over the zeros at the start of the file.
static int Bank_WriteIndex(FILE *f, const BankPassParams *p, BankEntry *slots, int total,
                           int count) {
  Bank_SortSlots(slots, count);
  BankHeader h;
  memset(&h, 0, sizeof h);
  memcpy(h.magic, p->magic, 4);
  h.count = count;
  h.version = BANK_VERSION;
  return fseek(f, 0, SEEK_SET) == 0 && fwrite(&h, sizeof h, 1, f) == 1 &&
         fwrite(slots, sizeof(BankEntry), (size_t)total, f) == (size_t)total;
}

// What the walk over the source archive fills: the bank file and its index slots.
struct BankWalk {
  FILE *f;
  const BankPassParams *p;
  BankEntry *slots;
  int count;
};

// Sound records go into the bank; anything else in the archive is passed over.
static int Bank_Entry(void *ctx, const char *name, const char *ext, uint8_t *payload,
                      uint32_t len) {
  BankWalk *w = (BankWalk *)ctx;
  if (ext && strcmp(ext, ".WPN") == 0)
    return Bank_AddSound(w->f, w->p, name, payload, len, w->slots, &w->count) !=
           BANK_SOUND_FAILED;
  free(payload);
  return 1;
}

int Conv_BankPass(DlgHandle window, const BankPassParams *p) {
  char path[CONV_PATH_SIZE * 2];
  snprintf(path, sizeof path, "%s%s", g_conv.output_folder, p->file_name);
  FILE *f = Plat_FOpen(path, "wb");
  if (!f) {
    Conv_ErrorArg(STR_FILE_CREATE_FAILED, p->file_name);
    return 0;
  }
  int total = g_conv.entry_count[p->archive];
  if (total < 0) total = 0;
  BankEntry *slots = (BankEntry *)calloc(total ? (size_t)total : 1, sizeof(BankEntry));
  if (!slots) {
    Conv_SetStatus(window, p->alloc_failed);
    fclose(f);
    return 0;
  }
  BankHeader zero_header;
  memset(&zero_header, 0, sizeof zero_header);
  int ok = fwrite(&zero_header, sizeof zero_header, 1, f) == 1 &&
           fwrite(slots, sizeof(BankEntry), (size_t)total, f) == (size_t)total;
  if (!ok) Conv_ErrorArg(STR_WRITE_FAILED, p->file_name);

  BankWalk walk = {f, p, slots, 0};
  if (ok) ok = Conv_WalkArchive(window, p->archive, Bank_Entry, &walk);
  int count = walk.count;
  if (ok && !Bank_WriteIndex(f, p, slots, total, count)) {
    Conv_ErrorArg(STR_WRITE_FAILED, p->file_name);
    ok = 0;
  }
  if (fclose(f) != 0 && ok) {
    Conv_ErrorArg(STR_WRITE_FAILED, p->file_name);
    ok = 0;
  }
  if (!ok) {
    // Whatever reached the file, its header must say "no bank".
    FILE *z = Plat_FOpen(path, "r+b");
    if (z) {
      fwrite(&zero_header, sizeof zero_header, 1, z);
      fclose(z);
    }
  }
  free(slots);
  return 1;
}

int Conv_SePass(DlgHandle window) {
  BankPassParams p = {CONV_ARC_SE,       "tovan.dsn", BANK_MAGIC_SE, 1, g_conv.bgm_se_rate_index,
                      STR_SE_BANK_FAILED};
  return Conv_BankPass(window, &p);
}

int Conv_VoicePass(DlgHandle window) {
  BankPassParams p = {CONV_ARC_VOICE,          "tovan.dvc",          BANK_MAGIC_VOICE, 0,
                      g_conv.voice_rate_index, STR_VOICE_BANK_FAILED};
  return Conv_BankPass(window, &p);
}
