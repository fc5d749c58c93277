// The worker thread and the progress services of the passes. The worker changes the dialog
// only through the dialog layer's marshalled calls, which wait until the dialog thread has
// handled them, so all drawing happens there.
#include <stdio.h>

#include "common/archive.h"
#include "converter/app/conv.h"
#include "converter/app/strings.h"
#include "converter/app/texts.h"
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
    char reason[256], temp[CONV_PATH_SIZE + 16];
    Conv_Reason(reason, sizeof reason);
    snprintf(temp, sizeof temp, "%s__tmp.dmk", g_conv.output_folder);
    Conv_ErrorPath(STR_TEMP_FAILED, temp, reason);
    return 0;
  }
  int ok = Conv_ImagePass(window);
  if (Arc_WriteFailed() || Conv_Cancelled()) {
    // The pass has named the entry it could not write (a full disk), or the run was cancelled:
    // an archive without those entries is not put over the previous "tovan.dat", which stays
    // as it was, and the temporary file goes.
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

// A byte count as the summary shows it.
static void Conv_FormatSize(uint64_t bytes, char *out, size_t cap) {
  if (bytes >= 1024 * 1024)
    snprintf(out, cap, "%.1f MB", (double)bytes / (1024.0 * 1024.0));
  else if (bytes >= 1024)
    snprintf(out, cap, "%.1f KB", (double)bytes / 1024.0);
  else
    snprintf(out, cap, "%u B", (unsigned)bytes);
}

// The closing summary of a finished run: the files written with their sizes and the entries
// left out, in the reader's language. Fills files_written and bytes_written.
static void Conv_Summary(DlgHandle window) {
  static const struct {
    const int *option;
    const char *name;
  } files[] = {{&g_conv.make_main, STR_ARCHIVE_NAME}, {&g_conv.make_se, "tovan.dsn"},
               {&g_conv.make_voice, "tovan.dvc"}, {&g_conv.make_font, "tovan.dfn"}};
  char list[DLG_TEXT_MAX] = "", size[32];
  size_t used = 0;
  g_conv.files_written = 0;
  g_conv.bytes_written = 0;
  for (const auto &f : files) {
    char path[CONV_PATH_SIZE + 16];
    PlatStat st;
    snprintf(path, sizeof path, "%s%s", g_conv.output_folder, f.name);
    if (!*f.option || !Plat_Stat(path, &st) || st.is_dir) continue;
    g_conv.files_written++;
    g_conv.bytes_written += st.size;
    Conv_FormatSize(st.size, size, sizeof size);
    int n = snprintf(list + used, sizeof list - used, "%s%s %s", used ? ", " : "", f.name, size);
    if (n > 0 && (size_t)n < sizeof list - used) used += (size_t)n;
  }
  if (g_conv.bgm_files > 0) {
    char format[128], bgm[160];
    Conv_Tr(TXT_SUMMARY_BGM, format, sizeof format);
    snprintf(bgm, sizeof bgm, format, g_conv.bgm_files);
    g_conv.files_written += g_conv.bgm_files;
    g_conv.bytes_written += g_conv.bgm_bytes;
    Conv_FormatSize(g_conv.bgm_bytes, size, sizeof size);
    int n = snprintf(list + used, sizeof list - used, "%s%s %s", used ? ", " : "", bgm, size);
    if (n > 0 && (size_t)n < sizeof list - used) used += (size_t)n;
  }
  char format[256], head[320], skipped[160], text[DLG_TEXT_MAX];
  Conv_Tr(TXT_SUMMARY_FILES, format, sizeof format);
  Conv_FormatSize(g_conv.bytes_written, size, sizeof size);
  snprintf(head, sizeof head, format, g_conv.files_written, size);
  Conv_Tr(TXT_SUMMARY_SKIPPED, format, sizeof format);
  snprintf(skipped, sizeof skipped, format, g_conv.skipped);
  // The summary is cut at the window's text size when the list of outputs is longer.
  int cut = snprintf(text, sizeof text, "%s (%s)\n%s", head, list, skipped);
  (void)cut;
  if (window) Dlg_SetText(window, CONV_IDC_SUMMARY, text);
}

void Conv_Worker(DlgHandle window) {
  g_conv.pass_index = g_conv.pass_count = 0;
  g_conv.notes = g_conv.skipped = 0;
  g_conv.bgm_files = 0;
  g_conv.bgm_bytes = 0;
  for (const ConvPassRow &p : CONV_PASSES)
    if (*p.option) g_conv.pass_count++;
  // The run's files are put in place together at its end: a cancelled run leaves every
  // previous output as it was; a run that stops keeps what its passes finished, as before.
  Plat_ReplaceDeferBegin();
  int ok = 1;
  for (const ConvPassRow &p : CONV_PASSES) {
    if (!ok || !*p.option || Conv_Cancelled()) continue;
    g_conv.pass_index++;
    ok = p.run(window);
  }
  char failed[PLAT_HOST_PATH_MAX];
  if (!Plat_ReplaceDeferEnd(!Conv_Cancelled(), failed, sizeof failed)) {
    char reason[256], sjis[CONV_PATH_SIZE * 2];
    Conv_Reason(reason, sizeof reason);
    if (Plat_Utf8ToSjis(failed, sjis, sizeof sjis) < 0) snprintf(sjis, sizeof sjis, "?");
    Conv_ErrorPath(STR_WRITE_FAILED, sjis, reason);
    ok = 0;
  }
  if (Conv_Cancelled()) {
    char text[256];
    Conv_Tr(TXT_CANCELLED, text, sizeof text);
    Conv_SetStatus(window, text);
    g_conv.run_result = CONV_RESULT_CANCELLED;
  } else if (!ok) {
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
  if (g_conv.run_result == CONV_RESULT_DONE || g_conv.run_result == CONV_RESULT_SKIPPED)
    Conv_Summary(window);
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
