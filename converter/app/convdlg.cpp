// The converter's dialog: its template, the dialog procedure with the enabling rules, the font
// list, the output-folder and source checks, and the start of a run.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "converter/app/conv.h"
#include "converter/app/strings.h"
#include "converter/app/texts.h"
#include "converter/output/font.h"
#include "converter/output/image.h"
#include "converter/output/mp3enc.h"
#include "converter/output/walk.h"
#include "converter/source/wbp.h"
#include "platform/plat.h"

static const DlgControlDef CONV_CONTROLS[] = {
    {0, DLG_STATIC, STR_LABEL_INSTALL, 7, 7, 155, 8, 0},
    {CONV_IDC_INSTALL, DLG_EDIT, nullptr, 7, 17, 198, 13, DLG_AUTOSCROLL},
    {CONV_IDC_BROWSE_INSTALL, DLG_BUTTON, STR_BROWSE, 165, 6, 40, 11, 0},
    {0, DLG_STATIC, STR_LABEL_OUTPUT, 7, 37, 132, 8, 0},
    {CONV_IDC_OUTPUT, DLG_EDIT, nullptr, 7, 47, 198, 13, DLG_AUTOSCROLL},
    {CONV_IDC_BROWSE_OUTPUT, DLG_BUTTON, STR_BROWSE, 165, 36, 40, 11, 0},
    {CONV_IDC_MAKE_FONT, DLG_CHECKBOX, STR_MAKE_FONT, 7, 75, 99, 8, 0},
    {CONV_IDC_FONT_LIST, DLG_LIST, nullptr, 107, 72, 99, 108, DLG_SORTED},
    {CONV_IDC_MAKE_BGM, DLG_CHECKBOX, STR_MAKE_BGM, 7, 87, 81, 8, 0},
    {CONV_IDC_MAKE_SE, DLG_CHECKBOX, STR_MAKE_SE, 7, 99, 86, 8, 0},
    {CONV_IDC_BGM_SE_LABEL, DLG_STATIC, "BGM/SE", 140, 92, 27, 10, 0},
    {CONV_IDC_BGM_SE_RATE, DLG_LIST, nullptr, 168, 89, 38, 108, 0},
    {CONV_IDC_MAKE_VOICE, DLG_CHECKBOX, STR_MAKE_VOICE, 7, 112, 83, 8, 0},
    {CONV_IDC_VOICE_LABEL, DLG_STATIC, "Voice", 149, 108, 18, 10, 0},
    {CONV_IDC_VOICE_RATE, DLG_LIST, nullptr, 168, 106, 38, 108, 0},
    {CONV_IDC_START, DLG_BUTTON, STR_START, 147, 148, 59, 23, DLG_DEFAULT},
    {CONV_IDC_MAKE_MAIN, DLG_CHECKBOX, STR_MAKE_MAIN, 7, 162, 104, 8, 0},
    {CONV_IDC_STATUS, DLG_STATIC, nullptr, 7, 178, 197, 8, 0},
    {CONV_IDC_PROGRESS, DLG_PROGRESS, nullptr, 7, 188, 179, 8, DLG_BORDER},
    {CONV_IDC_PERCENT, DLG_STATIC, "0%", 191, 188, 15, 9, DLG_RIGHT},
    // The port's own controls, below the template's; their texts come in the reader's language.
    {CONV_IDC_INSTALL_HINT, DLG_STATIC, nullptr, 7, 31, 198, 8, 0},
    {CONV_IDC_CANCEL, DLG_BUTTON, nullptr, 86, 148, 59, 23, 0},
    {CONV_IDC_SUMMARY, DLG_STATIC, nullptr, 7, 200, 197, 16, 0},
    {CONV_IDC_PLAY, DLG_BUTTON, nullptr, 147, 218, 59, 14, 0},
};

static const DlgTemplate CONV_TEMPLATE = {
    101,
    STR_DIALOG_FONT,
    9,
    211,
    235,
    CONV_CONTROLS,
    (int)(sizeof CONV_CONTROLS / sizeof CONV_CONTROLS[0]),
};

const DlgTemplate *Conv_DialogTemplate(void) { return &CONV_TEMPLATE; }

void Conv_UpdateControls(DlgHandle window, int enable) {
  static const int always[] = {CONV_IDC_INSTALL,       CONV_IDC_OUTPUT,    CONV_IDC_BROWSE_INSTALL,
                               CONV_IDC_BROWSE_OUTPUT, CONV_IDC_MAKE_MAIN, CONV_IDC_START};
  for (int id : always) Dlg_Enable(window, id, enable);
  int fonts = enable && g_conv.font_count > 0;
  Dlg_Enable(window, CONV_IDC_MAKE_FONT, fonts);
  Dlg_Enable(window, CONV_IDC_FONT_LIST, fonts && g_conv.make_font);
  int sound = enable && g_conv.encoder_available;
  Dlg_Enable(window, CONV_IDC_MAKE_BGM, sound);
  Dlg_Enable(window, CONV_IDC_MAKE_SE, sound);
  Dlg_Enable(window, CONV_IDC_MAKE_VOICE, sound);
  int bgm_se = sound && (g_conv.make_se || g_conv.make_bgm);
  Dlg_Enable(window, CONV_IDC_BGM_SE_RATE, bgm_se);
  Dlg_Enable(window, CONV_IDC_BGM_SE_LABEL, bgm_se);
  int voice = sound && g_conv.make_voice;
  Dlg_Enable(window, CONV_IDC_VOICE_RATE, voice);
  Dlg_Enable(window, CONV_IDC_VOICE_LABEL, voice);
  Dlg_Enable(window, CONV_IDC_CANCEL, !enable);
  // The game can be played once a run has made its archive.
  Dlg_Enable(window, CONV_IDC_PLAY,
             enable && (g_conv.run_result == CONV_RESULT_DONE ||
                        g_conv.run_result == CONV_RESULT_SKIPPED) && g_conv.files_written > 0);
}

struct ConvFontScan {
  DlgHandle window;
};

static void Conv_OfferFont(const char *face, int truetype, int charset, void *user) {
  ConvFontScan *scan = (ConvFontScan *)user;
  // Outline fonts of the Shift-JIS character set only; '@' names the vertical variants.
  if (!face || !truetype || charset != 128 || face[0] == '@' || face[0] == 0) return;
  if (Dlg_AddItem(scan->window, CONV_IDC_FONT_LIST, face) >= 0) g_conv.font_count++;
}

static ConvFontSourceFn g_font_source;

void Conv_SetFontSource(ConvFontSourceFn source) { g_font_source = source; }

void Conv_ListFonts(DlgHandle window) {
  ConvFontScan scan = {window};
  (g_font_source ? g_font_source : Plat_EnumFontFamilies)(Conv_OfferFont, &scan);
}

int Conv_BrowseFolder(DlgHandle window, char *out) {
  // The browser may open at the folder out names on entry.
  char path[CONV_PATH_SIZE];
  memcpy(path, out, sizeof path);
  path[sizeof path - 1] = 0;
  if (Dlg_BrowseFolder(window, STR_BROWSE_TITLE, path, sizeof path) && path[0] &&
      Conv_AppendSeparator(path, sizeof path)) {
    memcpy(out, path, sizeof path);
    return 1;
  }
  memset(out, 0, CONV_PATH_SIZE);
  return 0;
}

// What is at a folder path, looked at without its trailing separator: "name\" of a file
// names that file, which the host would not find with the separator.
static int Conv_StatFolder(const char *folder, PlatStat *st) {
  char bare[CONV_PATH_SIZE];
  snprintf(bare, sizeof bare, "%s", folder);
  while (strlen(bare) > 1 && Conv_EndsInSeparator(bare)) bare[strlen(bare) - 1] = 0;
  return Plat_Stat(bare, st);
}

// Creates path (a writable copy) and any missing parents, one level at a time.
// The folder that could not be made, and why.
static int Conv_MkDirFailed(const char *path, int err) {
  char reason[256];
  Conv_ReasonOf(err, reason, sizeof reason);
  Conv_ErrorPath(STR_MKDIR_FAILED, path, reason);
  return 0;
}

static int Conv_CreateTreeIn(char *path) {
  PlatStat st;
  if (Conv_StatFolder(path, &st)) {
    if (st.is_dir) return 1;
    return Conv_MkDirFailed(path, ENOTDIR);
  }
  if (Plat_MkDir(path)) return 1;
  int err = Plat_LastError();
  char *sep = Conv_LastSeparator(path);
  if (!sep) return Conv_MkDirFailed(path, err);
  char saved = *sep;
  *sep = 0;
  int parent = Conv_CreateTreeIn(path);
  *sep = saved;
  if (!parent) return 0;
  if (!Plat_MkDir(path)) return Conv_MkDirFailed(path, Plat_LastError());
  return 1;
}

int Conv_CreateFolderTree(const char *path) {
  char copy[CONV_PATH_SIZE];
  if (!path || strlen(path) >= sizeof copy) return Conv_MkDirFailed(path ? path : "", ENAMETOOLONG);
  memcpy(copy, path, strlen(path) + 1);
  return Conv_CreateTreeIn(copy);
}

int Conv_PrepareOutputFolder(DlgHandle window, const char *folder) {
  (void)window;
  PlatStat st;
  if (!Conv_StatFolder(folder, &st)) {
    char question[CONV_PATH_SIZE + 256];
    snprintf(question, sizeof question, STR_ASK_CREATE, folder);
    if (Plat_MessageBox(question, STR_CAPTION_CONFIRM, PLAT_MB_YESNO | PLAT_MB_ICONWARNING) !=
        PLAT_IDYES)
      return 0;
    return Conv_CreateFolderTree(folder);
  }
  if (st.is_dir) return 1;
  Conv_ErrorPath(STR_SAME_NAME_FILE, folder, nullptr);
  return 0;
}

// Reads the entry table of archive n; reports a missing, unreadable or empty archive with the
// message of its group.
// The message names the archive by its whole path, with the system's reason when the file is
// missing or cannot be opened (an archive of the wrong form has no reason beyond the message).
static int Conv_ReadSource(const char *install_folder, int n, const char *message) {
  char path[CONV_PATH_SIZE + 32], reason[256] = "";
  int count = 0;
  if (Conv_ArchivePath(path, sizeof path, install_folder, n)) {
    PlatStat st;
    FILE *f = nullptr;
    if (!Plat_Stat(path, &st))
      Conv_Reason(reason, sizeof reason);
    else if (st.is_dir)
      Conv_ReasonOf(EISDIR, reason, sizeof reason);
    else if (!(f = Plat_FOpen(path, "rb")))
      Conv_Reason(reason, sizeof reason);
    if (f) {
      fclose(f);
      count = Wbp_ReadIndex(path, n);
    }
  } else {
    Conv_ArchivePath(path, sizeof path, nullptr, n);
    Conv_ReasonOf(ENAMETOOLONG, reason, sizeof reason);
  }
  g_conv.entry_count[n] = count;
  if (count > 0) return 1;
  Conv_ErrorPath(message, path, reason);
  return 0;
}

int Conv_CheckSources(const char *install_folder) {
  Font_PrepareTransform();
  Img_BuildDitherTable();
  memset(g_conv.entry_count, 0, sizeof g_conv.entry_count);
  if (g_conv.make_main && (!Conv_ReadSource(install_folder, CONV_ARC_MAIN0, STR_MISSING_MAIN) ||
                           !Conv_ReadSource(install_folder, CONV_ARC_MAIN1, STR_MISSING_MAIN)))
    return 0;
  if (g_conv.make_bgm && !Conv_ReadSource(install_folder, CONV_ARC_BGM, STR_MISSING_BGM)) return 0;
  if (g_conv.make_se && !Conv_ReadSource(install_folder, CONV_ARC_SE, STR_MISSING_SE)) return 0;
  if (g_conv.make_voice && !Conv_ReadSource(install_folder, CONV_ARC_VOICE, STR_MISSING_VOICE))
    return 0;
  return 1;
}

void Conv_ReleaseOutput(void) {
  Dlg_UnlockFolder(g_conv.output_lock);
  g_conv.output_lock = 0;
}

// 1 when folder (ending in a separator) is the output folder the program chose itself.
static int Conv_IsDefaultOutput(const char *folder) {
  char def[CONV_PATH_SIZE];
  memcpy(def, g_conv.default_output, sizeof def);
  return def[0] && Conv_AppendSeparator(def, sizeof def) && strcmp(def, folder) == 0;
}

// The start button. Nothing is made before the install folder and its archives are known to
// be good: the source check runs first, then the output folder is prepared (the program's own
// default made without a question, a folder the reader typed asked for) and locked. The
// controls are disabled and the bar set before the worker starts, so the worker alone touches
// the progress fields while it runs.
static void Conv_StartRun(DlgHandle window) {
  g_conv.run_result = CONV_RESULT_STOPPED;  // until a worker says otherwise
  g_conv.files_written = 0;
  Dlg_SetText(window, CONV_IDC_SUMMARY, "");
  if (!Conv_AppendSeparator(g_conv.output_folder, CONV_PATH_SIZE) ||
      !Conv_AppendSeparator(g_conv.install_folder, CONV_PATH_SIZE)) {
    Conv_ErrorBox(STR_PATH_TOO_LONG);
    return;
  }
  g_conv.found_kind = Conv_LocateArchives(g_conv.install_folder, &g_conv.archives_flat);
  if (!Conv_CheckSources(g_conv.install_folder)) {
    Wbp_FreeIndexes();
    return;
  }
  PlatStat st;
  int ready = Conv_IsDefaultOutput(g_conv.output_folder) &&
                      !Plat_Stat(g_conv.output_folder, &st)
                  ? Conv_CreateFolderTree(g_conv.output_folder)
                  : Conv_PrepareOutputFolder(window, g_conv.output_folder);
  if (!ready) {
    Wbp_FreeIndexes();
    return;
  }
  // Two converters writing one folder would spoil each other's files: one run per folder. A
  // lock refused for another reason is reported as that reason.
  int cause = 0;
  g_conv.output_lock = Dlg_LockFolderWhy(g_conv.output_folder, &cause);
  if (!g_conv.output_lock) {
    const char *format = cause == DLG_LOCK_IN_USE   ? STR_FOLDER_IN_USE
                         : cause == DLG_LOCK_DENIED ? STR_FOLDER_DENIED
                                                    : STR_FOLDER_OPEN_FAILED;
    Conv_ErrorPath(format, g_conv.output_folder, nullptr);
    Wbp_FreeIndexes();
    return;
  }
  if (Conv_LooksAround()) Conv_RememberFolders();
  Conv_ClearCancel();
  g_conv.close_after_run = 0;
  Conv_UpdateControls(window, 0);
  Conv_SetProgressRange(window);
  Conv_ShowProgress(window);
  if (!Conv_StartWorker(window)) {
    Conv_ErrorBox(STR_THREAD_FAILED);
    Wbp_FreeIndexes();
    Conv_ReleaseOutput();
    Conv_UpdateControls(window, 1);
  }
}

void Conv_ShowInstallHint(DlgHandle window) {
  static const char *const hints[] = {TXT_FOUND_NONE, TXT_FOUND_EDITION, TXT_FOUND_DATA,
                                      TXT_FOUND_ARCHIVES};
  int kind = Conv_LocateArchives(g_conv.install_folder, nullptr);
  const char *key = g_conv.install_folder[0] ? hints[kind] : TXT_CHOOSE_INSTALL;
  char text[DLG_TEXT_MAX];
  Conv_Tr(key, text, sizeof text);
  Dlg_SetText(window, CONV_IDC_INSTALL_HINT, text);
}

int Conv_StartPlayer(void) {
  static const char *const names[] = {"tovan", "player"};
  char program[PLAT_HOST_PATH_MAX], folder[PLAT_HOST_PATH_MAX], reason[PLAT_HOST_PATH_MAX + 256];
  if (!Plat_FindSibling(names, 2, program, sizeof program)) {
    snprintf(reason, sizeof reason, "%stovan", Plat_ProgramDir());
  } else if (!Plat_HostPath(g_conv.output_folder, folder, sizeof folder)) {
    snprintf(reason, sizeof reason, "?");
  } else {
    const char *argv[] = {program, "--game", folder, nullptr};
    if (Plat_SpawnDetached(program, argv)) return 1;
    if (snprintf(reason, sizeof reason, "%s: %s", program, Plat_LastErrorText()) < 0) reason[0] = 0;
  }
  char format[512], text[DLG_TEXT_MAX], sjis_reason[PLAT_HOST_PATH_MAX + 256];
  Conv_Tr(TXT_NO_PLAYER, format, sizeof format);
  if (Plat_Utf8ToSjis(reason, sjis_reason, sizeof sjis_reason) < 0) snprintf(sjis_reason, sizeof sjis_reason, "?");
  snprintf(text, sizeof text, format, sjis_reason);
  Conv_ErrorBox(text);
  return 0;
}

static void Conv_InitDialog(DlgHandle window) {
  Dlg_SetText(window, CONV_IDC_INSTALL, g_conv.install_folder);
  Dlg_SetText(window, CONV_IDC_OUTPUT, g_conv.output_folder);
  char text[512];
  Conv_Tr(TXT_CANCEL, text, sizeof text);
  Dlg_SetText(window, CONV_IDC_CANCEL, text);
  Conv_Tr(TXT_PLAY, text, sizeof text);
  Dlg_SetText(window, CONV_IDC_PLAY, text);
  Conv_ShowInstallHint(window);
  if (g_conv.encoder_available) {
    snprintf(text, sizeof text, STR_ENCODER_FOUND, Mp3Enc_VersionText());
    Dlg_SetText(window, CONV_IDC_STATUS, text);
  } else {
    Dlg_SetText(window, CONV_IDC_STATUS, STR_ENCODER_MISSING);
  }
  snprintf(text, sizeof text, STR_TITLE_FORMAT, STR_TITLE_NAME, STR_VERSION);
  Dlg_SetTitle(window, text);
  Dlg_SetChecked(window, CONV_IDC_MAKE_BGM, g_conv.make_bgm);
  Dlg_SetChecked(window, CONV_IDC_MAKE_SE, g_conv.make_se);
  Dlg_SetChecked(window, CONV_IDC_MAKE_VOICE, g_conv.make_voice);
  Dlg_SetChecked(window, CONV_IDC_MAKE_FONT, g_conv.make_font);
  Dlg_SetChecked(window, CONV_IDC_MAKE_MAIN, g_conv.make_main);
  for (int i = 0; i < CONV_RATE_COUNT; i++) {
    snprintf(text, sizeof text, "%dkbps", CONV_BIT_RATES[i]);
    Dlg_AddItem(window, CONV_IDC_VOICE_RATE, text);
    Dlg_AddItem(window, CONV_IDC_BGM_SE_RATE, text);
  }
  Dlg_SetSelection(window, CONV_IDC_VOICE_RATE, g_conv.voice_rate_index);
  Dlg_SetSelection(window, CONV_IDC_BGM_SE_RATE, g_conv.bgm_se_rate_index);
  Conv_ListFonts(window);
  if (g_conv.font_count > 0) {
    // Without the preferred face, a fixed-width stand-in beats the list's first entry, which is
    // often a proportional face whose wide Latin letters do not fit a half-width cell.
    int sel = Dlg_FindItem(window, CONV_IDC_FONT_LIST, STR_PREFERRED_FONT);
    for (const char *face : STR_FALLBACK_FONTS)
      if (sel < 0) sel = Dlg_FindItem(window, CONV_IDC_FONT_LIST, face);
    if (sel < 0) sel = 0;
    Dlg_SetSelection(window, CONV_IDC_FONT_LIST, sel);
    Dlg_GetItemText(window, CONV_IDC_FONT_LIST, sel, g_conv.font_face, CONV_FACE_SIZE);
  } else {
    g_conv.make_font = 0;
  }
  Conv_UpdateControls(window, 1);
}

// A list's selection into a rate index; no selection keeps the index it had.
static void Conv_TakeRate(DlgHandle window, int id, int *index) {
  int sel = Dlg_GetSelection(window, id);
  if (sel >= 0 && sel < CONV_RATE_COUNT) *index = sel;
}

static void Conv_Notification(DlgHandle window, int id) {
  switch (id) {
    case CONV_IDC_INSTALL:
      Dlg_GetText(window, id, g_conv.install_folder, CONV_PATH_SIZE);
      Conv_ShowInstallHint(window);
      break;
    case CONV_IDC_OUTPUT:
      Dlg_GetText(window, id, g_conv.output_folder, CONV_PATH_SIZE);
      break;
    case CONV_IDC_FONT_LIST: {
      int sel = Dlg_GetSelection(window, id);
      if (sel >= 0) Dlg_GetItemText(window, id, sel, g_conv.font_face, CONV_FACE_SIZE);
      break;
    }
    case CONV_IDC_VOICE_RATE:
      Conv_TakeRate(window, id, &g_conv.voice_rate_index);
      break;
    case CONV_IDC_BGM_SE_RATE:
      Conv_TakeRate(window, id, &g_conv.bgm_se_rate_index);
      break;
    default:
      break;
  }
}

static void Conv_Click(DlgHandle window, int id) {
  char path[CONV_PATH_SIZE];
  switch (id) {
    case CONV_IDC_BROWSE_INSTALL:
      memcpy(path, g_conv.install_folder, sizeof path);
      if (Conv_BrowseFolder(window, path)) {
        memcpy(g_conv.install_folder, path, CONV_PATH_SIZE);
        Dlg_SetText(window, CONV_IDC_INSTALL, path);
        Conv_ShowInstallHint(window);
      }
      break;
    case CONV_IDC_BROWSE_OUTPUT:
      memcpy(path, g_conv.output_folder, sizeof path);
      if (Conv_BrowseFolder(window, path)) {
        memcpy(g_conv.output_folder, path, CONV_PATH_SIZE);
        Dlg_SetText(window, CONV_IDC_OUTPUT, path);
      }
      break;
    case CONV_IDC_MAKE_BGM:
    case CONV_IDC_MAKE_SE: {
      int *flag = id == CONV_IDC_MAKE_BGM ? &g_conv.make_bgm : &g_conv.make_se;
      *flag = !*flag;
      int on = g_conv.make_se || g_conv.make_bgm;
      Dlg_Enable(window, CONV_IDC_BGM_SE_RATE, on);
      Dlg_Enable(window, CONV_IDC_BGM_SE_LABEL, on);
      break;
    }
    case CONV_IDC_MAKE_FONT:
      g_conv.make_font = !g_conv.make_font;
      Dlg_Enable(window, CONV_IDC_FONT_LIST, g_conv.font_count > 0 && g_conv.make_font);
      break;
    case CONV_IDC_MAKE_MAIN:
      g_conv.make_main = !g_conv.make_main;
      break;
    case CONV_IDC_MAKE_VOICE:
      g_conv.make_voice = !g_conv.make_voice;
      Dlg_Enable(window, CONV_IDC_VOICE_RATE, g_conv.make_voice);
      Dlg_Enable(window, CONV_IDC_VOICE_LABEL, g_conv.make_voice);
      break;
    case CONV_IDC_START:
      Conv_StartRun(window);
      break;
    case CONV_IDC_CANCEL:
      if (g_conv.worker) Conv_RequestCancel();
      break;
    case CONV_IDC_PLAY:
      Conv_StartPlayer();
      break;
    default:
      break;
  }
}

// The run has ended: controls back, the worker's handle and the source tables released.
static void Conv_RunDone(DlgHandle window) {
  Conv_UpdateControls(window, 1);
  Dlg_Enable(window, CONV_IDC_START, 1);
  if (g_conv.worker) {
    Dlg_CloseThread(g_conv.worker);
    g_conv.worker = nullptr;
  }
  Wbp_FreeIndexes();
  Conv_ReleaseOutput();
  if (g_conv.close_after_run) Dlg_Destroy(window);
}

// The window closed: at once when idle; during a run only after a Yes, and then once the run
// has stopped at its next safe point, so no half-made file or temporary stays.
static void Conv_Close(DlgHandle window) {
  if (!g_conv.worker) {
    Dlg_Destroy(window);
    return;
  }
  char question[DLG_TEXT_MAX];
  Conv_Tr(TXT_ASK_CLOSE, question, sizeof question);
  if (Plat_MessageBox(question, STR_CAPTION_CONFIRM, PLAT_MB_YESNO | PLAT_MB_ICONWARNING) !=
      PLAT_IDYES)
    return;
  if (!g_conv.worker) {  // the run ended while the question was open
    Dlg_Destroy(window);
    return;
  }
  g_conv.close_after_run = 1;
  Conv_RequestCancel();
}

intptr_t Conv_DialogProc(DlgHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  (void)lparam;
  switch (message) {
    case DLG_WM_INITDIALOG:
      Conv_InitDialog(window);
      return 1;
    case DLG_WM_COMMAND: {
      int id = (int)(wparam & 0xFFFF);
      int code = (int)((wparam >> 16) & 0xFFFF);
      if (code != 0)
        Conv_Notification(window, id);
      else
        Conv_Click(window, id);
      return 1;
    }
    case CONV_WM_WORKER_DONE:
      Conv_RunDone(window);
      return 1;
    case DLG_WM_CLOSE:
      Conv_Close(window);
      return 1;
    case DLG_WM_DESTROY:
      Dlg_PostQuit(0);
      return 1;
    default:
      return 0;
  }
}
