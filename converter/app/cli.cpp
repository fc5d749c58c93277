// Command-line front end of the converter: the flags become what a user does in the dialog
// (typing the folders, ticking boxes, choosing list items, pressing the start button), done
// from a thread of its own through the dialog layer, while the dialog thread runs the
// converter's message loop. Status and progress are drawn on the terminal from the dialog's
// change hook.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "converter/app/conv.h"
#include "converter/app/strings.h"
#include "platform/plat.h"
#include "platform/registry.h"

enum { CLI_UNSET = -1 };

struct ConvCliOptions {
  const char *install;  // UTF-8, null = keep
  const char *output;
  const char *registry;
  const char *face;
  int make[5];      // main, font, bgm, se, voice: 1, 0 or CLI_UNSET
  int bgm_se_kbps;  // 0 = keep
  int voice_kbps;
  int yes;
  int list_fonts;
  int help;
};

// What the front end saw of the run; guarded by the mutex, changed from the change hook.
struct ConvCliRun {
  std::mutex mu;
  std::condition_variable cv;
  int started;
  int ended;
  int result;
  int columns;      // of the terminal on standard output; 0 when it is none
  int notes_shown;  // g_conv.notes when the status line was last drawn
  char last_status[DLG_TEXT_MAX];
};

// The bar line is drawn with the cursor left at the start of the line below it, so that a
// message box's text (written to stderr) starts on a line of its own; after such a text the
// next bar is drawn below it instead of over its last line.
static std::atomic<int> g_cli_bar_open{0};

static ConvCliOptions g_cli;
static ConvCliRun *g_cli_run;
static std::thread g_cli_user;  // the front end's user, for one run of Conv_CliMain

static const int CLI_MAKE_IDS[5] = {CONV_IDC_MAKE_MAIN, CONV_IDC_MAKE_FONT, CONV_IDC_MAKE_BGM,
                                    CONV_IDC_MAKE_SE, CONV_IDC_MAKE_VOICE};
static const char *const CLI_MAKE_NAMES[5] = {"main", "font", "bgm", "se", "voice"};

static void Conv_CliUsage(FILE *f) {
  fprintf(f, "usage: %s [options]\n", Plat_ProgramName()[0] ? Plat_ProgramName() : "converter");
  fputs(
      "Turns the desktop edition's data into the player's files.\n"
      "\n"
      "  --install DIR         folder of the installed desktop edition (Data/KOVRAX*.WBP);\n"
      "                        default: from the registry file, else the program's folder\n"
      "  --output DIR          folder the player's files go to; default: the program's folder,\n"
      "                        or $XDG_DATA_HOME/tovan/game/ for an installed converter\n"
      "  --main / --no-main    make tovan.dat (images, scripts, names)      [on]\n"
      "  --font / --no-font    make tovan.dfn from a Japanese outline font [on with a font]\n"
      "  --bgm / --no-bgm      make BGM/*.MP3                              [on with the encoder]\n"
      "  --se / --no-se        make tovan.dsn (sound effects)              [on with the encoder]\n"
      "  --voice / --no-voice  make tovan.dvc (voices)                     [on with the encoder]\n"
      "  --bgm-rate KBPS       MP3 bit rate of music and sound effects     [64]\n"
      "  --voice-rate KBPS     MP3 bit rate of voices                      [24]\n"
      "                        bit rates: 16 24 32 40 48 56 64 80 96 112 128\n"
      "  --font-face NAME      face of the glyph font (see --list-fonts)\n"
      "  --list-fonts          print the fonts offered and end\n"
      "  --yes                 create a missing output folder without asking\n"
      "  --registry FILE       key/value file standing in for the registry\n"
      "                        (default: $TOVAN_REGISTRY, else ~/.config/tovan/registry)\n"
      "  --help                this text\n"
      "\n"
      "Exit codes:\n"
      "  0  everything was converted\n"
      "  1  the run did not start or stopped (its message says why); files of earlier runs\n"
      "     that it did not finish replacing are left as they were\n"
      "  2  bad flags, or no flags without a display\n"
      "  3  finished with skipped entries (names unsafe as file names or repeated once\n"
      "     upper-cased, sounds the encoder refused): the summary says how many\n",
      f);
}

static int Conv_CliRate(const char *text) {
  char *end = nullptr;
  long v = strtol(text, &end, 10);
  if (end == text || *end != 0) return 0;
  for (int i = 0; i < CONV_RATE_COUNT; i++)
    if (CONV_BIT_RATES[i] == v) return (int)v;
  return 0;
}

// Fills g_cli; 0 with a message on stderr when the flags are wrong.
static int Conv_CliParse(int argc, char **argv) {
  memset(&g_cli, 0, sizeof g_cli);
  for (int i = 0; i < 5; i++) g_cli.make[i] = CLI_UNSET;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    int matched = 0;
    for (int k = 0; k < 5; k++) {
      if (a[0] == '-' && a[1] == '-' && strcmp(a + 2, CLI_MAKE_NAMES[k]) == 0) {
        g_cli.make[k] = 1;
        matched = 1;
      } else if (strncmp(a, "--no-", 5) == 0 && strcmp(a + 5, CLI_MAKE_NAMES[k]) == 0) {
        g_cli.make[k] = 0;
        matched = 1;
      }
    }
    if (matched) continue;
    if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
      g_cli.help = 1;
      continue;
    }
    if (strcmp(a, "--yes") == 0) {
      g_cli.yes = 1;
      continue;
    }
    if (strcmp(a, "--list-fonts") == 0) {
      g_cli.list_fonts = 1;
      continue;
    }
    static const char *const valued[] = {"--install",   "--output",   "--registry",
                                         "--font-face", "--bgm-rate", "--voice-rate"};
    int which = -1;
    for (int k = 0; k < 6; k++)
      if (strcmp(a, valued[k]) == 0) which = k;
    if (which < 0) {
      fprintf(stderr, "converter: unknown option %s (see --help)\n", a);
      return 0;
    }
    if (i + 1 >= argc) {
      fprintf(stderr, "converter: %s needs a value\n", a);
      return 0;
    }
    const char *v = argv[++i];
    switch (which) {
      case 0:
        g_cli.install = v;
        break;
      case 1:
        g_cli.output = v;
        break;
      case 2:
        g_cli.registry = v;
        break;
      case 3:
        g_cli.face = v;
        break;
      default: {
        int kbps = Conv_CliRate(v);
        if (!kbps) {
          fprintf(stderr,
                  "converter: %s %s is not one of the bit rates "
                  "16 24 32 40 48 56 64 80 96 112 128\n",
                  a, v);
          return 0;
        }
        if (which == 4)
          g_cli.bgm_se_kbps = kbps;
        else
          g_cli.voice_kbps = kbps;
      }
    }
  }
  return 1;
}

// ---- Terminal output (dialog thread) ----------------------------------------------------------

// Cuts UTF-8 text to at most columns terminal cells (wide characters take two).
static void Conv_CliFit(char *utf8, int columns) {
  int used = 0;
  for (char *p = utf8; *p;) {
    uint8_t c = (uint8_t)*p;
    int len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    int width = c >= 0xE0 ? 2 : 1;  // U+0800 and up: the Japanese text is full width
    for (int k = 1; k < len; k++)
      if (!p[k]) len = k;
    if (used + width > columns) {
      *p = 0;
      return;
    }
    used += width;
    p += len;
  }
}

static void Conv_CliDraw(DlgHandle window, int status_changed) {
  ConvCliRun *run = g_cli_run;
  char sjis[DLG_TEXT_MAX], utf8[DLG_TEXT_MAX * 3];
  Dlg_GetText(window, CONV_IDC_STATUS, sjis, sizeof sjis);
  if (Plat_SjisToUtf8(sjis, utf8, sizeof utf8) < 0) snprintf(utf8, sizeof utf8, "%s", sjis);
  int note = status_changed && g_conv.notes != run->notes_shown;
  run->notes_shown = g_conv.notes;
  if (note && run->columns) {
    // A note (an entry left out) stays in view: it goes above the bar, which the next status
    // line would otherwise overwrite.
    printf("%s\r\033[K%s\n", g_cli_bar_open.load() ? "\033[A" : "", utf8);
    g_cli_bar_open.store(0);
  }
  if (!run->columns) {
    // A log gets each new status line once and no bar.
    if (status_changed && strcmp(sjis, run->last_status) != 0) {
      printf("%s\n", utf8);
      fflush(stdout);
    }
  } else {
    int hi = 0, pos = 0;
    Dlg_GetProgress(window, CONV_IDC_PROGRESS, &hi, &pos);
    char percent[16];
    Dlg_GetText(window, CONV_IDC_PERCENT, percent, sizeof percent);
    enum { BAR = 30 };
    char bar[BAR + 1];
    int filled = hi > 0 ? (int)((int64_t)pos * BAR / hi) : 0;
    for (int i = 0; i < BAR; i++) bar[i] = i < filled ? '#' : '.';
    bar[BAR] = 0;
    // "pass k of n" beside the pass's own bar, once a pass runs.
    char pass[32] = "";
    if (g_conv.pass_index > 0 && g_conv.pass_count > 0)
      snprintf(pass, sizeof pass, "pass %d of %d ", g_conv.pass_index, g_conv.pass_count);
    Conv_CliFit(utf8, run->columns - (BAR + 9 + (int)strlen(pass)));
    printf("%s\r\033[K[%s] %4s %s%s\n", g_cli_bar_open.load() ? "\033[A" : "", bar, percent, pass,
           utf8);
    fflush(stdout);
    g_cli_bar_open.store(1);
  }
  snprintf(run->last_status, sizeof run->last_status, "%s", sjis);
}

static void Conv_CliChanged(DlgHandle window, int id, void *user) {
  (void)user;
  ConvCliRun *run = g_cli_run;
  if (id == CONV_IDC_START) {
    // The start button goes grey for a run and comes back when it is over.
    int enabled = Dlg_IsEnabled(window, id);
    std::lock_guard<std::mutex> lock(run->mu);
    if (!enabled)
      run->started = 1;
    else if (run->started)
      run->ended = 1;
    run->cv.notify_all();
    return;
  }
  if (id == CONV_IDC_STATUS || id == CONV_IDC_PROGRESS || id == CONV_IDC_PERCENT)
    Conv_CliDraw(window, id == CONV_IDC_STATUS);
}

// ---- The user (front-end thread) ---------------------------------------------------------------

static int Conv_CliToSjis(const char *utf8, char *out, size_t cap, const char *what) {
  if (Plat_Utf8ToSjis(utf8, out, cap) >= 0) return 1;
  fprintf(stderr, "converter: %s \"%s\" cannot be written in Shift-JIS or is too long\n", what,
          utf8);
  return 0;
}

static int Conv_CliSelectRate(DlgHandle window, int id, int kbps, const char *flag) {
  if (!kbps) return 1;
  for (int i = 0; i < CONV_RATE_COUNT; i++) {
    if (CONV_BIT_RATES[i] != kbps) continue;
    if (Dlg_UserSelect(window, id, i)) return 1;
    fprintf(stderr, "converter: %s cannot be chosen: the sound data it is for is not made%s\n",
            flag, g_conv.encoder_available ? "" : " (no MP3 encoder GOGO.DLL)");
    return 0;
  }
  return 0;
}

static int Conv_CliListFonts(DlgHandle window) {
  int n = Dlg_ItemCount(window, CONV_IDC_FONT_LIST);
  for (int i = 0; i < n; i++) {
    char sjis[DLG_ITEM_MAX], utf8[DLG_ITEM_MAX * 3];
    Dlg_GetItemText(window, CONV_IDC_FONT_LIST, i, sjis, sizeof sjis);
    if (Plat_SjisToUtf8(sjis, utf8, sizeof utf8) < 0) continue;
    printf("%s\n", utf8);
  }
  if (n == 0) fprintf(stderr, "converter: no Japanese outline font found\n");
  return 0;
}

// Sets the dialog from the flags; 1 when every flag could be applied.
static int Conv_CliApply(DlgHandle window) {
  char sjis[CONV_PATH_SIZE];
  if (g_cli.install) {
    if (!Conv_CliToSjis(g_cli.install, sjis, sizeof sjis, "install folder")) return 0;
    Dlg_UserType(window, CONV_IDC_INSTALL, sjis);
  }
  if (g_cli.output) {
    if (!Conv_CliToSjis(g_cli.output, sjis, sizeof sjis, "output folder")) return 0;
    Dlg_UserType(window, CONV_IDC_OUTPUT, sjis);
  }
  for (int k = 0; k < 5; k++) {
    if (g_cli.make[k] == CLI_UNSET) continue;
    if ((Dlg_IsChecked(window, CLI_MAKE_IDS[k]) != 0) == (g_cli.make[k] != 0)) continue;
    if (!Dlg_UserClick(window, CLI_MAKE_IDS[k])) {
      fprintf(
          stderr, "converter: --%s is not available: %s\n", CLI_MAKE_NAMES[k],
          k == 1 ? "no Japanese outline font was found" : "the MP3 encoder GOGO.DLL was not found");
      return 0;
    }
  }
  if (!Conv_CliSelectRate(window, CONV_IDC_BGM_SE_RATE, g_cli.bgm_se_kbps, "--bgm-rate") ||
      !Conv_CliSelectRate(window, CONV_IDC_VOICE_RATE, g_cli.voice_kbps, "--voice-rate"))
    return 0;
  if (g_cli.face) {
    char face[CONV_FACE_SIZE];
    if (!Conv_CliToSjis(g_cli.face, face, sizeof face, "font face")) return 0;
    int n = Dlg_ItemCount(window, CONV_IDC_FONT_LIST), found = -1;
    for (int i = 0; i < n && found < 0; i++) {
      char item[DLG_ITEM_MAX];
      Dlg_GetItemText(window, CONV_IDC_FONT_LIST, i, item, sizeof item);
      if (strcmp(item, face) == 0) found = i;
    }
    if (found < 0 || !Dlg_UserSelect(window, CONV_IDC_FONT_LIST, found)) {
      fprintf(stderr, "converter: font \"%s\" is not offered (see --list-fonts)\n", g_cli.face);
      return 0;
    }
  }
  return 1;
}

// The folders a run uses, first of all it prints.
static void Conv_CliShowFolders(DlgHandle window) {
  static const struct {
    int id;
    const char *label;
  } rows[] = {{CONV_IDC_INSTALL, "install folder"}, {CONV_IDC_OUTPUT, "output folder"}};
  for (const auto &row : rows) {
    char sjis[CONV_PATH_SIZE], utf8[CONV_PATH_SIZE * 4];
    Dlg_GetText(window, row.id, sjis, sizeof sjis);
    if (Plat_SjisToUtf8(sjis, utf8, sizeof utf8) < 0) Conv_ReadableName(sjis, utf8, sizeof utf8);
    printf("%s: %s\n", row.label, utf8);
  }
  fflush(stdout);
}

static int Conv_CliRunOnce(DlgHandle window) {
  ConvCliRun *run = g_cli_run;
  if (g_cli.list_fonts) return Conv_CliListFonts(window);
  if (!Conv_CliApply(window)) return 2;
  Conv_CliShowFolders(window);
  Conv_CliDraw(window, 1);  // the status the dialog started with
  Dlg_UserClick(window, CONV_IDC_START);
  std::unique_lock<std::mutex> lock(run->mu);
  if (!run->started) return 1;  // a check refused the run and has said why
  run->cv.wait(lock, [&] { return run->ended != 0; });
  return g_conv.run_result == CONV_RESULT_DONE      ? 0
         : g_conv.run_result == CONV_RESULT_SKIPPED ? 3
                                                    : 1;
}

static void Conv_CliUser(DlgHandle window) {
  int result = Conv_CliRunOnce(window);
  fflush(stdout);
  {
    std::lock_guard<std::mutex> lock(g_cli_run->mu);
    g_cli_run->result = result;
  }
  Dlg_UserClose(window);
}

static void Conv_CliFrontEnd(DlgHandle window) {
  Dlg_SetChangeHook(window, Conv_CliChanged, nullptr);
  g_cli_user = std::thread(Conv_CliUser, window);
}

// Questions are answered by --yes, else asked on the terminal; without one the answer is no.
static int Conv_CliPresent(const char *text, const char *caption, int style) {
  (void)text;
  (void)caption;
  g_cli_bar_open.store(0);
  if ((style & PLAT_MB_YESNO) != PLAT_MB_YESNO) return PLAT_IDOK;
  if (g_cli.yes) return PLAT_IDYES;
  if (!Dlg_TerminalColumns(0)) {
    fprintf(stderr,
            "converter: no terminal to answer on, so the answer is no; add --yes to answer "
            "yes\n");
    return PLAT_IDNO;
  }
  fprintf(stderr, "[y/N] ");
  fflush(stderr);
  char line[16];
  if (!fgets(line, sizeof line, stdin)) return PLAT_IDNO;
  return (line[0] == 'y' || line[0] == 'Y') ? PLAT_IDYES : PLAT_IDNO;
}

int Conv_CliMain(int argc, char **argv) {
  if (!Conv_CliParse(argc, argv)) return 2;
  if (g_cli.help) {
    Conv_CliUsage(stdout);
    return 0;
  }
  if (g_cli.registry) Reg_SetFile(g_cli.registry);
  ConvCliRun run;
  run.started = run.ended = 0;
  run.notes_shown = 0;
  run.result = 1;
  run.columns = Dlg_TerminalColumns(1);
  g_cli_bar_open.store(0);
  run.last_status[0] = 0;
  g_cli_run = &run;
  Plat_SetMessagePresenter(Conv_CliPresent);
  Conv_SetFrontEnd(Conv_CliFrontEnd);
  Conv_Main(nullptr, 1);
  Conv_SetFrontEnd(nullptr);
  Plat_SetMessagePresenter(nullptr);
  if (g_cli_user.joinable()) g_cli_user.join();
  if (g_cli.registry) Reg_SetFile(nullptr);
  g_cli_run = nullptr;
  return run.result;
}
