/*
 * Feeds the entries of one source archive to a callback in index order, and gives the passes
 * shared helpers for error boxes and PCM conversion. The walk keeps its progress in g_conv,
 * resetting it before the first entry. A failed read, a 0 from the callback and a cancellation all
 * return 0, so the result alone does not tell them apart.
 */
#include "converter/output/walk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/names.h"
#include "converter/app/strings.h"
#include "converter/source/wbp.h"
#include "platform/plat.h"

static const char WALK_ARCHIVE_BASE[] = "KOVRAX";

static int Walk_ReadFailed(int n) {
  char text[256];
  snprintf(text, sizeof text, STR_ARCHIVE_READ_FAILED, WALK_ARCHIVE_BASE, n);
  Conv_ErrorBox(text);
  return 0;
}

int Conv_WalkArchive(DlgHandle window, int n, ConvEntryFn each, void *ctx) {
  char path[CONV_PATH_SIZE * 2];
  if (!Conv_ArchivePath(path, (int)sizeof path, g_conv.install_folder, n)) return Walk_ReadFailed(n);
  // A negative count is taken as 0: the loop is skipped and the walk succeeds.
  g_conv.progress_total = g_conv.entry_count[n] < 0 ? 0 : g_conv.entry_count[n];
  g_conv.progress_done = 0;
  Conv_SetProgressRange(window);
  Conv_ShowProgress(window);
  for (int i = 0; i < g_conv.progress_total; i++) {
    char name[WBP_NAME_SIZE];
    uint8_t *payload = nullptr;
    uint32_t len = 0;
    if (!Wbp_ReadEntry(path, n, i, name, &payload, &len)) return Walk_ReadFailed(n);
    Name_Upper(name);
    char shown[CONV_PATH_SIZE], text[512];
    Conv_ReadableName(name, shown, sizeof shown);
    snprintf(text, sizeof text, STR_PROCESSING_ENTRY, WALK_ARCHIVE_BASE, n, shown);
    Conv_SetStatus(window, text);
    if (!each(window, ctx, name, strrchr(name, '.'), payload, len)) return 0;
    // Counted only once the callback accepts the entry; a cancellation seen after the last entry
    // still returns 0.
    g_conv.progress_done++;
    Conv_ShowProgress(window);
    // Between two entries is a safe point: a cancelled run stops here, and the pass drops
    // the file it was making.
    if (Conv_Cancelled()) return 0;
    Plat_Sleep(10);
  }
  return 1;
}

void Conv_ErrorArg(const char *format, const char *arg) {
  char shown[CONV_PATH_SIZE], text[512];
  Conv_ReadableName(arg, shown, sizeof shown);
  snprintf(text, sizeof text, format, shown);
  Conv_ErrorBox(text);
}

int Conv_RecordToPcm(const char *name, uint8_t *payload, uint32_t len, WaveJob *job) {
  // Zeroed first, so out_pcm is null unless the conversion sets it, and freeing it on failure is
  // harmless.
  memset(job, 0, sizeof *job);
  job->input = payload;
  job->input_len = len;
  int ok = Wpn_ToWave(job);
  free(job->input);  // normally already freed and cleared by the conversion
  job->input = nullptr;
  if (ok) return 1;
  free(job->out_pcm);
  job->out_pcm = nullptr;
  Conv_ErrorArg(STR_PCM_FAILED, name);
  return 0;
}
