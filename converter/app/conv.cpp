// Converter entry: the options and run state, program start, the install folder from the
// registry, the main window and the message loop.
#include "converter/app/conv.h"

#include <stdio.h>
#include <string.h>

#include "common/names.h"
#include "converter/app/strings.h"
#include "converter/output/mp3enc.h"
#include "converter/source/wbp.h"
#include "platform/plat.h"
#include "platform/registry.h"

ConvState g_conv;

const int CONV_BIT_RATES[CONV_RATE_COUNT] = {16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128};

static ConvFrontEndFn g_front_end;

int Conv_BitRate(int index) {
  if (index < 0) index = 0;
  if (index >= CONV_RATE_COUNT) index = CONV_RATE_COUNT - 1;
  return CONV_BIT_RATES[index];
}

int Conv_ArchivePath(char *out, int cap, const char *folder, int n) {
  if (!out || cap <= 0) return 0;
  char rel[32];
  snprintf(rel, sizeof rel, STR_ARCHIVE_FORMAT, STR_ARCHIVE_BASE, n);
  // Archives found in the install folder itself drop the "Data\" before their names.
  const char *name = rel;
  if (folder && folder[0] && g_conv.archives_flat) name = strchr(rel, '\\') + 1;
  int len = snprintf(out, (size_t)cap, "%s%s", folder ? folder : "", name);
  if (len < 0 || len >= cap) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

// Steps over one Shift-JIS character: a lead byte 0x81..0x9F or 0xE0..0xFC takes the next
// byte with it (unless that is the terminator).
static const char *Conv_NextChar(const char *p) {
  uint8_t c = (uint8_t)*p;
  if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && p[1]) return p + 2;
  return p + 1;
}

char *Conv_LastSeparator(char *path) {
  if (!path) return nullptr;
  char *last = nullptr;
  for (char *p = path; *p; p = (char *)Conv_NextChar(p))
    if (*p == '\\' || *p == '/') last = p;
  return last;
}

int Conv_EndsInSeparator(const char *path) {
  if (!path || !*path) return 0;
  const char *last = path;
  for (const char *p = path; *p; p = Conv_NextChar(p)) last = p;
  return (*last == '\\' || *last == '/') && last[1] == 0;
}

int Conv_AppendSeparator(char *path, int cap) {
  if (!path || cap <= 0) return 0;
  if (Conv_EndsInSeparator(path)) return 1;
  size_t n = strlen(path);
  if (n + 2 > (size_t)cap) return 0;
  // A path written with '/' keeps to it; otherwise the separator is '\'.
  char *last = Conv_LastSeparator(path);
  path[n] = last && *last == '/' ? '/' : '\\';
  path[n + 1] = 0;
  return 1;
}

void Conv_ReadableName(const char *sjis, char *out, int cap) {
  if (!out || cap <= 0) return;
  int used = 0;
  out[0] = 0;
  if (!sjis) return;
  for (const uint8_t *p = (const uint8_t *)sjis; *p;) {
    int len = Name_IsLeadByte(*p) && p[1] ? 2 : 1;
    uint32_t cp = *p >= 0x20 && *p < 0x7F ? *p : Plat_SjisCharToUnicode(p, len);
    int shown = cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0);
    char piece[12];
    int n = 0;
    if (shown) {
      memcpy(piece, p, (size_t)len);
      n = len;
    } else {
      for (int k = 0; k < len; k++) n += snprintf(piece + n, sizeof piece - n, "\\x%02X", p[k]);
    }
    if (used + n >= cap) break;  // whole characters only
    memcpy(out + used, piece, (size_t)n);
    used += n;
    out[used] = 0;
    p += len;
  }
}

void Conv_InitState(void) {
  memset(&g_conv, 0, sizeof g_conv);
  g_conv.make_main = 1;
  g_conv.make_font = 1;
  g_conv.bgm_se_rate_index = 6;
  g_conv.voice_rate_index = 1;
  snprintf(g_conv.name1, sizeof g_conv.name1, "--");
  snprintf(g_conv.name2, sizeof g_conv.name2, "--");
  g_conv.last_percent = -1;
}

void Conv_SetFrontEnd(ConvFrontEndFn fn) { g_front_end = fn; }

int Conv_FindInstallFolder(void) {
  RegKey key;
  if (!Reg_OpenKey(REG_CURRENT_USER, STR_INSTALL_KEY, &key)) return 0;
  char value[CONV_PATH_SIZE];
  int ok = Reg_QueryString(key, STR_INSTALL_VALUE, value, sizeof value);
  Reg_CloseKey(key);
  if (!ok) return 0;
  // The install folder is the value, a separator and the product's own subfolder; a value
  // too long to take the subfolder leaves the program folder in place.
  char folder[CONV_PATH_SIZE];
  snprintf(folder, sizeof folder, "%s", value);
  if (!Conv_AppendSeparator(folder, sizeof folder)) return 0;
  size_t used = strlen(folder);
  if (used + strlen(STR_INSTALL_SUBFOLDER) >= sizeof folder) return 0;
  memcpy(folder + used, STR_INSTALL_SUBFOLDER, strlen(STR_INSTALL_SUBFOLDER) + 1);
  memcpy(g_conv.install_folder, folder, sizeof folder);
  return 1;
}

DlgHandle Conv_CreateMainWindow(void *instance, int show_command) {
  (void)instance;
  if (!Dlg_RegisterClass(STR_TITLE_NAME)) return 0;
  DlgHandle window = Dlg_Create(STR_TITLE_NAME, Conv_DialogTemplate(), Conv_DialogProc);
  if (!window) {
    Dlg_UnregisterClass(STR_TITLE_NAME);
    return 0;
  }
  // There is no screen to centre on here; a graphical front end places the window itself.
  Dlg_Show(window, show_command);
  Dlg_Update(window);
  return window;
}

int Conv_Main(void *instance, int show_command) {
  DlgHandle running = Dlg_FindWindow(STR_TITLE_NAME);
  if (running) {
    Dlg_Show(running, 1);
    Dlg_BringToFront(running);
    return 0;
  }
  Conv_InitState();
  Conv_DefaultFolders();
  g_conv.encoder_available = Mp3Enc_Load() != 0;
  g_conv.make_bgm = g_conv.make_se = g_conv.make_voice = g_conv.encoder_available;

  DlgHandle window = Conv_CreateMainWindow(instance, show_command);
  if (window) {
    if (g_front_end) g_front_end(window);
    // Messages go straight to the dialog: this layer has no keyboard handling to offer first.
    DlgMsg m;
    while (Dlg_GetMessage(&m)) Dlg_Dispatch(&m);
    Dlg_EndLoop();
    Dlg_UnregisterClass(STR_TITLE_NAME);
  }
  // A run still going when the window closed is waited for: the source tables it reads are
  // freed below, and its output archive is finished rather than left half written. Its
  // messages to the dialog return at once now that the loop has ended.
  if (g_conv.worker) {
    while (Dlg_ThreadRunning(g_conv.worker)) Plat_Sleep(10);
    Dlg_CloseThread(g_conv.worker);
    g_conv.worker = nullptr;
  }
  Wbp_FreeIndexes();
  Conv_ReleaseOutput();
  if (g_conv.encoder_available) Mp3Enc_Unload();
  return 0;
}
