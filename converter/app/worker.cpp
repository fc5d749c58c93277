// The worker thread and the progress services of the passes. The worker changes the dialog
// only through the dialog layer's marshalled calls, which wait until the dialog thread has
// handled them, so all drawing happens there.
#include <stdio.h>

#include "common/archive.h"
#include "converter/app/conv.h"
#include "converter/app/strings.h"
#include "platform/plat.h"

void Conv_ErrorBox(const char *text) {
  Plat_MessageBox(text, STR_CAPTION_ERROR, PLAT_MB_OK | PLAT_MB_ICONSTOP);
}

void Conv_SetStatus(DlgHandle window, const char *text) {
  if (window) Dlg_SetText(window, CONV_IDC_STATUS, text);
}

void Conv_SetProgressRange(DlgHandle window) {
  int total = g_conv.progress_total < 0 ? 0 : g_conv.progress_total;
  if (window) Dlg_SetProgressRange(window, CONV_IDC_PROGRESS, total & 0xFFFF);
}

void Conv_ShowProgress(DlgHandle window) {
  if (g_conv.progress_total <= 0) return;
  if (g_conv.progress_done > g_conv.progress_total) g_conv.progress_done = g_conv.progress_total;
  if (window) Dlg_SetProgressPos(window, CONV_IDC_PROGRESS, g_conv.progress_done);
  // 64-bit product: a large item count times 100 must not overflow.
  int percent = (int)((int64_t)g_conv.progress_done * 100 / g_conv.progress_total);
  if (percent != g_conv.last_percent) {
    g_conv.last_percent = percent;
    char text[16];
    snprintf(text, sizeof text, "%d%%", percent);
    if (window) Dlg_SetText(window, CONV_IDC_PERCENT, text);
  }
}

void Conv_Note(DlgHandle window, const char *format, const char *name) {
  char shown[CONV_PATH_SIZE], text[DLG_TEXT_MAX];
  Conv_ReadableName(name, shown, sizeof shown);
  snprintf(text, sizeof text, format, shown);
  g_conv.notes++;  // before the text, which the front end is told of at once
  Conv_SetStatus(window, text);
}

void Conv_NoteSkipped(DlgHandle window, const char *format, const char *name) {
  g_conv.skipped++;
  Conv_Note(window, format, name);
}

// Main game data: the output archive around the image pass. Returns what the run does next.
static int Conv_MakeMain(DlgHandle window) {
  if (!Arc_BeginWrite(g_conv.output_folder)) {
    Plat_MessageBox(STR_TEMP_FAILED, STR_CAPTION_ERROR, PLAT_MB_OK | PLAT_MB_ICONSTOP);
    return 0;
  }
  int ok = Conv_ImagePass(window);
  if (Arc_WriteFailed()) {
    // The pass has named the entry it could not write (a full disk): an archive without it is
    // not put over the previous "tovan.dat", which stays as it was.
    Arc_AbortWrite();
    return 0;
  }
  Conv_SetStatus(window, STR_WRITING);
  // The archive is finished whatever the pass returned, so it holds the entries made so far.
  char path[CONV_PATH_SIZE + 16];
  int fits = snprintf(path, sizeof path, "%s%s", g_conv.output_folder, STR_ARCHIVE_NAME) <
             (int)sizeof path;
  if (!fits || !Arc_FinishWrite(path)) {
    // A finish that fails is reported rather than followed by a run that says it succeeded.
    if (!fits) Arc_AbortWrite();
    char text[CONV_PATH_SIZE + 128];
    snprintf(text, sizeof text, STR_WRITE_FAILED, STR_ARCHIVE_NAME);
    Conv_ErrorBox(text);
    return 0;
  }
  return ok;
}

// The passes in the order they run, each with the option that asks for it.
struct ConvPassRow {
  const int *option;
  int (*run)(DlgHandle window);
};
static const ConvPassRow CONV_PASSES[] = {
    {&g_conv.make_main, Conv_MakeMain}, {&g_conv.make_bgm, Conv_BgmPass},
    {&g_conv.make_se, Conv_SePass},     {&g_conv.make_voice, Conv_VoicePass},
    {&g_conv.make_font, Conv_FontPass},
};

void Conv_Worker(DlgHandle window) {
  g_conv.pass_index = g_conv.pass_count = 0;
  g_conv.notes = g_conv.skipped = 0;
  for (const ConvPassRow &p : CONV_PASSES)
    if (*p.option) g_conv.pass_count++;
  int ok = 1;
  for (const ConvPassRow &p : CONV_PASSES) {
    if (!ok || !*p.option) continue;
    g_conv.pass_index++;
    ok = p.run(window);
  }
  if (!ok) {
    g_conv.run_result = CONV_RESULT_STOPPED;
  } else if (g_conv.skipped) {
    // Not "正常に終了しました.": the summary says how many entries are missing from the output.
    char text[DLG_TEXT_MAX];
    snprintf(text, sizeof text, STR_DONE_SKIPPED, g_conv.skipped);
    Conv_SetStatus(window, text);
    g_conv.run_result = CONV_RESULT_SKIPPED;
  } else {
    Conv_SetStatus(window, STR_DONE);
    g_conv.run_result = CONV_RESULT_DONE;
  }
  Dlg_Send(window, CONV_WM_WORKER_DONE, 0, 0);
}

static void Conv_WorkerThread(void *arg) { Conv_Worker((DlgHandle)(uintptr_t)arg); }

int Conv_StartWorker(DlgHandle window) {
  DlgThread t = Dlg_CreateThread(Conv_WorkerThread, (void *)(uintptr_t)window);
  if (!t) return 0;
  g_conv.worker = t;
  Dlg_RaiseThreadPriority(t);  // refused without the right to raise it: the run goes on
  return 1;
}
