// The converter program. Without options it is the desktop application: the dialog in a real
// window. With options it is the command-line front end; --gui asks for the window even so
// (with at most a --registry file beside it).
#include <stdio.h>
#include <string.h>

#include "converter/app/conv.h"
#ifndef TOVAN_NO_WINDOW
#include "platform/dlggtk.h"
#endif
#include "platform/registry.h"

#ifndef TOVAN_NO_WINDOW
static void Conv_GuiFrontEnd(DlgHandle window) {
  DlgGtk_Attach(window, Conv_DialogTemplate());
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
  if (!DlgGtk_Init()) {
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
  Conv_SetFrontEnd(Conv_GuiFrontEnd);
  Conv_Main(nullptr, 1);
  Conv_SetFrontEnd(nullptr);
  DlgGtk_Detach();
  if (registry) Reg_SetFile(nullptr);
  return 0;
#endif
}
