// Sound-bank passes. The file is written in three steps: a zero header and T zero slots; the
// sounds' blocks appended one by one while their slots (taken in order) get name, offset and
// size; and, only when every source entry was handled, the first count slots sorted by name
// and header and index written over the zeros. All of it goes to a new file beside the bank,
// renamed over it only when complete: any failure (a sound that cannot be converted, a source
// entry that cannot be read, a write that fails) removes the new file, keeps the bank of the
// previous run as it was, and stops the run.
//
// Sound effects are played for exactly their stored sample count N of decoded frames, and the
// decoded stream starts with the encoder's delay (about 1105 samples), so N samples of the
// sound alone would lose its last 50 ms. Each effect therefore gets BANK_EFFECT_TAIL zero
// samples appended before encoding, counted in N: every sample of the source is heard.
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

// The effect's PCM with the zero tail appended (a new block), or null without memory.
static uint8_t *Bank_PadEffect(const WaveJob *job, uint32_t *out_len) {
  uint64_t len = (uint64_t)job->out_len + BANK_EFFECT_TAIL * 2;
  if (len > UINT32_MAX) return nullptr;
  uint8_t *pcm = (uint8_t *)calloc((size_t)len, 1);
  if (!pcm) return nullptr;
  memcpy(pcm, job->out_pcm, job->out_len);
  *out_len = (uint32_t)len;
  return pcm;
}

// Converts one ".WPN" entry (name upper-cased; payload handed over and freed) and appends its
// block, filling slot *count.
static int Bank_AddSound(DlgHandle window, FILE *f, const BankPassParams *p, const char *name,
                         uint8_t *payload, uint32_t len, BankEntry *slots, int *count) {
  char sound[WBP_NAME_SIZE];
  snprintf(sound, sizeof sound, "%s", name);
  char *dot = strrchr(sound, '.');
  if (dot) *dot = 0;
  if (strlen(sound) >= BANK_NAME_SIZE || Bank_HasName(slots, *count, sound)) {
    // A slot holds 31 bytes; a cut name could clash with another and no lookup of the full
    // name would find it. Names in a bank are unique: the first sound of a name is kept.
    free(payload);
    Conv_NoteSkipped(window,
                     strlen(sound) >= BANK_NAME_SIZE ? STR_SKIPPED_TOO_LONG : STR_SKIPPED_DUPLICATE,
                     name);
    return BANK_SOUND_SKIPPED;
  }
  WaveJob job;
  if (!Conv_RecordToPcm(name, payload, len, &job)) return BANK_SOUND_FAILED;
  uint8_t *pcm = job.out_pcm;
  uint32_t pcm_len = job.out_len;
  if (p->exse) {
    pcm = Bank_PadEffect(&job, &pcm_len);
    free(job.out_pcm);
    if (!pcm) {
      Conv_ErrorArg(STR_PCM_FAILED, name);
      return BANK_SOUND_FAILED;
    }
  }
  long offset = ftell(f);
  // The encoder is set up before anything is written, so a refused sound leaves no trace.
  if (offset < 0 || (uint64_t)offset > UINT32_MAX ||
      !Mp3Enc_Encode(pcm, pcm_len, f, Conv_BitRate(p->rate_index))) {
    free(pcm);
    Conv_NoteSkipped(window, STR_SKIPPED_MP3, name);
    return BANK_SOUND_SKIPPED;
  }
  int written = 1;
  if (p->exse) written = fwrite(BANK_EXSE_MAGIC, 1, 4, f) == 4 && Bank_Put32(f, pcm_len / 2);
  while (!Mp3Enc_Run(MP3ENC_BATCH)) Plat_Sleep(1);
  free(pcm);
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
static int Bank_Entry(DlgHandle window, void *ctx, const char *name, const char *ext,
                      uint8_t *payload, uint32_t len) {
  BankWalk *w = (BankWalk *)ctx;
  if (ext && strcmp(ext, ".WPN") == 0)
    return Bank_AddSound(window, w->f, w->p, name, payload, len, w->slots, &w->count) !=
           BANK_SOUND_FAILED;
  free(payload);
  return 1;
}

int Conv_BankPass(DlgHandle window, const BankPassParams *p) {
  char path[CONV_PATH_SIZE * 2];
  snprintf(path, sizeof path, "%s%s", g_conv.output_folder, p->file_name);
  PlatReplace r;
  FILE *f = Plat_ReplaceBegin(&r, path);
  if (!f) {
    char reason[256];
    Conv_Reason(reason, sizeof reason);
    Conv_ErrorPath(STR_FILE_CREATE_FAILED, path, reason);
    return 0;
  }
  int total = g_conv.entry_count[p->archive];
  if (total < 0) total = 0;
  BankEntry *slots = (BankEntry *)calloc(total ? (size_t)total : 1, sizeof(BankEntry));
  if (!slots) {
    Conv_SetStatus(window, p->alloc_failed);
    Plat_ReplaceAbort(&r);
    return 0;
  }
  BankHeader zero_header;
  memset(&zero_header, 0, sizeof zero_header);
  int ok = fwrite(&zero_header, sizeof zero_header, 1, f) == 1 &&
           fwrite(slots, sizeof(BankEntry), (size_t)total, f) == (size_t)total;
  if (!ok) Conv_ErrorArg(STR_WRITE_FAILED, p->file_name);

  // A failing entry has shown its own message; the walk stops there.
  BankWalk walk = {f, p, slots, 0};
  if (ok) ok = Conv_WalkArchive(window, p->archive, Bank_Entry, &walk);
  if (ok && !Bank_WriteIndex(f, p, slots, total, walk.count)) {
    Conv_ErrorArg(STR_WRITE_FAILED, p->file_name);
    ok = 0;
  }
  if (ok && !Plat_ReplaceCommit(&r)) {
    Conv_ErrorArg(STR_WRITE_FAILED, p->file_name);
    ok = 0;
  }
  Plat_ReplaceAbort(&r);  // after a commit the record is idle and this does nothing
  free(slots);
  return ok;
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
