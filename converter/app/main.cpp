// The converter program. Without options it is the desktop application: the dialog in a real
// window. With options it is the command-line front end; --gui asks for the window even so
// (with at most a --registry file beside it).
#include <stdio.h>
#include <string.h>

#include "converter/app/conv.h"
#ifndef TOVAN_NO_WINDOW
#include "platform/dlggtk.h"

// Where each control of the template stands in the window, in template order: rows of a label
// over its field and browse button, the options each beside its list, the buttons, then
// the status, the progress and the summary. Every label and button has its mnemonic.
static const DlgGtkCell CONV_CELLS[] = {
    {0, 0, 3, 1, 1, 'I', CONV_IDC_INSTALL},   // 「とばんぬ」 インストール場所 :
    {1, 0, 2, 1, 1, 0, 0},                    // install folder
    {1, 2, 1, 1, 0, 'B', 0},                  // 参照
    {3, 0, 3, 1, 1, 'O', CONV_IDC_OUTPUT},    // 作成データ出力先 :
    {4, 0, 2, 1, 1, 0, 0},                    // output folder
    {4, 2, 1, 1, 0, 'R', 0},                  // 参照
    {5, 0, 1, 1, 0, 'F', 0},                  // font check box
    {5, 1, 2, 1, 1, 0, 0},                    // font list
    {6, 0, 1, 1, 0, 'G', 0},                  // music check box
    {7, 0, 1, 1, 0, 'E', 0},                  // sound-effect check box
    {6, 1, 1, 2, 0, 'T', CONV_IDC_BGM_SE_RATE},  // BGM/SE
    {6, 2, 1, 2, 0, 0, 0},                    // its bit rate
    {8, 0, 1, 1, 0, 'V', 0},                  // voice check box
    {8, 1, 1, 1, 0, 'K', CONV_IDC_VOICE_RATE},  // Voice
    {8, 2, 1, 1, 0, 0, 0},                    // its bit rate
    {9, 2, 1, 1, 0, 'S', 0},                  // 作成開始
    {9, 0, 1, 1, 0, 'M', 0},                  // main data check box
    {10, 0, 3, 1, 1, 0, 0},                   // status line
    {11, 0, 2, 1, 1, 0, 0},                   // progress bar
    {11, 2, 1, 1, 0, 0, 0},                   // percentage
    {2, 0, 3, 1, 1, 0, 0},                    // what the install folder holds
    {9, 1, 1, 1, 0, 'C', 0},                  // 中止
    {12, 0, 2, 1, 1, 0, 0},                   // summary
    {12, 2, 1, 1, 0, 'P', 0},                 // play
};

#endif
#include "platform/fontenum.h"
#include "platform/plat.h"
#include "platform/registry.h"

#ifndef TOVAN_NO_WINDOW
static void Conv_GuiFrontEnd(DlgHandle window) {
  DlgGtkLayout layout = {CONV_CELLS, (int)(sizeof CONV_CELLS / sizeof CONV_CELLS[0]),
                         CONV_IDC_INSTALL};
  DlgGtk_Attach(window, Conv_DialogTemplate(), &layout);
}
#endif

// The window's own options: 1 when argv asks for the window (filling *registry), 0 when it is
// the command line's, -1 after a message when --gui comes with options it does not take.
static int Conv_WantsWindow(int argc, char **argv, const char **registry) {
  if (argc <= 1) return 1;
  int gui = 0;
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--gui") == 0) gui = 1;
  if (!gui) return 0;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--gui") == 0) continue;
    if (strcmp(argv[i], "--registry") == 0 && i + 1 < argc) {
      *registry = argv[++i];
      continue;
    }
    fprintf(stderr, "converter: --gui takes no other option than --registry FILE (%s)\n",
            argv[i]);
    return -1;
  }
  return 1;
}

int main(int argc, char **argv) {
  const char *registry = nullptr;
  int window = Conv_WantsWindow(argc, argv, &registry);
  if (window < 0) return 2;
  if (window == 0) return Conv_CliMain(argc, argv);
#ifdef TOVAN_NO_WINDOW
  // A build without the window (a handheld's): the command line is all there is.
  if (argc > 1) {
    fprintf(stderr, "converter: --gui: this build of the converter has no window\n");
    return 2;
  }
  char help[] = "--help", *args[] = {argv[0], help, nullptr};
  Conv_CliMain(2, args);
  fprintf(stderr,
          "\nconverter: this build has no window. To convert, name the folders, for example:\n"
          "  converter --install /path/to/the/desktop/edition --output /path/for/the/player\n");
  (void)registry;
  return 2;
#else
  // The font list and the window's font are made on threads of their own while the toolkit
  // connects to the display, so the window paints sooner.
  Plat_PrefetchFontFamilies();
  DlgGtk_Prepare(Conv_DialogTemplate());
  if (!DlgGtk_Init()) {
    Plat_EndFontFamilyPrefetch();
    // Without a display nothing is started: a run on the program folder that nobody asked
    // for could overwrite what is there.
    if (argc > 1) {
      fprintf(stderr, "converter: --gui: there is no display to open the window on\n");
      return 2;
    }
    char help[] = "--help", *args[] = {argv[0], help, nullptr};
    Conv_CliMain(2, args);
    fprintf(stderr,
            "\nconverter: there is no display to open the window on, so nothing was started.\n"
            "To convert from the command line, name the folders, for example:\n"
            "  converter --install /path/to/the/desktop/edition --output /path/for/the/player\n");
    return 2;
  }
  if (registry) Reg_SetFile(registry);
  Plat_InitTexts();
  Conv_SetLookAround(1);
  Conv_SetFrontEnd(Conv_GuiFrontEnd);
  Conv_Main(nullptr, 1);
  Conv_SetFrontEnd(nullptr);
  DlgGtk_Detach();
  Plat_EndFontFamilyPrefetch();
  if (registry) Reg_SetFile(nullptr);
  return 0;
#endif
}
