// The player's entry: one copy per game folder, the game folder, the one window, the game API,
// the archive, the scenario engine, the menus, the font and the sound; then the main loop,
// which hands at most one window message to the window procedure per pass and, while the
// player is in the foreground with no menu open, runs one game step and one flush. Losing the
// foreground suspends (the picture is kept, the game API suspended, sound closed, the archive
// unmapped); regaining it resumes.
#include "player/shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/archive.h"
#include "platform/plat.h"
#include "platform/video.h"
#include "platform/waveout.h"
#include "player/gfx/gfx.h"
#include "player/gfx/planes.h"
#include "player/gfx/font.h"
#include "player/script/gameflow.h"
#include "player/script/modes.h"
#include "player/script/script.h"
#include "player/script/texts.h"
#include "player/shell/calls.h"
#include "player/shell/display.h"
#include "player/shell/input.h"
#include "player/system/save.h"

static const char SHELL_CLASS[] = "Tovan_PPC";
static const char SHELL_TITLE[] = "Tovan";
static const char SHELL_ARCHIVE[] = "tovan.dat";
static const char SHELL_FONT[] = "tovan.dfn";

char g_module_dir[SHELL_PATH_MAX + 1];
WndHandle g_main_window;
int g_active;
uint16_t *g_saved_screen;

const char *Sys_ModuleDir(void) { return g_module_dir; }

void Shell_ErrorBox(const char *sjis_text) {
  Plat_MessageBox(sjis_text, g_txt_error_caption, PLAT_MB_OK | PLAT_MB_ICONSTOP);
}

// ---- Suspend and resume ----------------------------------------------------------------------

void Shell_Suspend(void) {
  if (g_active != 1) return;
  free(g_saved_screen);
  g_saved_screen = (uint16_t *)malloc(PLANE_BYTES);
  // A picture that cannot be read back is not kept: resume would show garbage otherwise.
  if (g_saved_screen && !Disp_SaveScreen(g_saved_screen)) {
    free(g_saved_screen);
    g_saved_screen = nullptr;
  }
  Disp_Suspend();
  Wnd_Show(g_main_window, WND_HIDE);
  Snd_Suspend();
  Arc_Close();
  g_active = 0;
}

void Shell_Resume(void) {
  if (g_active != 0) return;
  ArcFile_Open();  // a failure shows later as missing resources
  Snd_Resume();
  Wnd_Show(g_main_window, WND_SHOW);
  Disp_Resume();
  if (g_saved_screen) {
    Disp_RestoreScreen(g_saved_screen);
    free(g_saved_screen);
    g_saved_screen = nullptr;
  }
  g_active = 1;
}

// ---- Window procedure -----------------------------------------------------------------------

static void OpenSystemMenu(void) {
  if (g_mode == MODE_PAGE_WAIT || g_mode == MODE_CHOICE) {
    SysMenu_SetGameEntries(1);
    SysMenu_RefreshSlots();
  } else {
    SysMenu_SetGameEntries(0);
  }
  SysMenu_OpenRoot();
}

static void KeyReleased(int code) {
  const GapiKeyList &k = g_disp_keys;
  if (code == (uint16_t)k.left) Inp_Direction(INP_LEFT);
  else if (code == (uint16_t)k.right) Inp_Direction(INP_RIGHT);
  else if (code == (uint16_t)k.up) Inp_Direction(INP_UP);
  else if (code == (uint16_t)k.down) Inp_Direction(INP_DOWN);
  else if (code == (uint16_t)k.a) Inp_Click(INP_SECONDARY);
  else if (code == (uint16_t)k.b) OpenSystemMenu();
  else if (code == (uint16_t)k.c) Inp_Click(INP_PRIMARY);
  // start and every other key: nothing
}

// The stylus reports portrait frame-buffer positions; the game works in landscape.
static void PointerAt(intptr_t lparam) {
  int px = Wnd_PointX(lparam), py = Wnd_PointY(lparam);
  Inp_SetPointer(319 - py, px);
}

intptr_t Shell_WndProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case WND_CREATE: return 0;  // our windows carry no text-input context to detach
    case WND_DESTROY: Wnd_PostQuit(0); return 0;
    case WND_SETFOCUS: Shell_Resume(); return 0;
    case WND_KILLFOCUS: Shell_Suspend(); return 0;
    case WND_PAINT:
    case WND_COMMAND: return 0;
    case WND_KEYDOWN:
      if (wparam != GAPI_VK_SYSTEM) Inp_ButtonDown();
      return 0;
    case WND_KEYUP:
      if (wparam != GAPI_VK_SYSTEM) KeyReleased((int)wparam);
      return 0;
    case WND_PENMOVE:
    case WND_LBUTTONDBLCLK:
    case WND_RBUTTONDBLCLK: PointerAt(lparam); return 0;
    case WND_LBUTTONDOWN:
    case WND_RBUTTONDOWN:
      PointerAt(lparam);
      Inp_ButtonDown();
      return 0;
    case WND_LBUTTONUP: PointerAt(lparam); Inp_Click(INP_PRIMARY); return 0;
    case WND_RBUTTONUP: PointerAt(lparam); Inp_Click(INP_SECONDARY); return 0;
    default: return Wnd_DefProc(window, message, wparam, lparam);
  }
}

// ---- Start-up, loop, shutdown ---------------------------------------------------------------

// Set once Sys_Init succeeded: the save block then holds what the file held plus any changes,
// and is written back at the end. A start that failed earlier leaves the file untouched.
static int s_save_loaded;

// Also the end of every start-up failure after the game API opened.
static void FinalRelease(void) {
  Arc_Close();
  Scr_Release();
  Gfx_Term();
  if (s_save_loaded) Save_Write();
  Disp_Close();
}

static int MainLoop(void) {
  for (;;) {
    WndMsg m;
    if (Wnd_PeekMessage(&m)) {
      Wnd_TakeMessage(&m);
      if (m.message == WND_QUIT) return (int)(intptr_t)m.wparam;
      Wnd_Dispatch(&m);
    }
    if (g_active == 1) {
      if (Wnd_Foreground() == g_main_window) {
        if (Menu_Depth() > 0) continue;  // the menu draws and handles input itself
        int more = Game_Step();
        Disp_Flush();
        if (!more) return 0;
      } else {
        Shell_Suspend();
      }
    }
    if (g_active == 0) {
      if (Wnd_Foreground() == g_main_window)
        Shell_Resume();
      else
        Plat_Sleep(100);
    }
  }
}

static int Run(void) {
  s_save_loaded = 0;
  if (!Wnd_RegisterClass(SHELL_CLASS, Shell_WndProc)) return 0;
  g_main_window = Wnd_Create(SHELL_CLASS, SHELL_TITLE);
  if (!g_main_window) return 0;
  Video_SetMainWindow(g_main_window);
  Wnd_Show(g_main_window, WND_SHOW);
  Wnd_Update(g_main_window);
  if (!Disp_Open(g_main_window)) return 0;
  if (!Disp_OpenInput()) {
    FinalRelease();
    return 0;
  }
  Disp_ReadProperties();
  Disp_Clear();
  Arc_ReadDirectory(g_module_dir, SHELL_ARCHIVE);
  if (!ArcFile_Open()) {
    Shell_ErrorBox("Error in ArcFile_Open()");
    FinalRelease();
    return 0;
  }
  if (!Sys_Init()) {
    Shell_ErrorBox("Error in Sys_Init()");
    FinalRelease();
    return 0;
  }
  s_save_loaded = 1;
  SysMenu_Build(g_main_window, SHELL_ICON_ID);
  char font_path[SHELL_PATH_MAX + 16];
  snprintf(font_path, sizeof font_path, "%s%s", g_module_dir, SHELL_FONT);
  if (!Font_Load(font_path)) SysMenu_FontMissing();
  Snd_Init();
  Snd_SetBgmVolume(Save_BgmLevel());
  Snd_SetSeVolume(Save_SeLevel());
  Snd_SetVoiceVolume(Save_VoiceLevel());

  g_active = 1;
  int code = MainLoop();
  g_active = 0;
  Snd_Term();
  SysMenu_Destroy();
  FinalRelease();
  return code;
}

// ---- Flags of the port ----------------------------------------------------------------------

struct ShellFlags {
  const char *game;
  const char *backend;
  const char *audio;
  const char *capture;
  VideoOptions video;
};

static void Usage(FILE *f) {
  fputs(
      "usage: player [options]\n"
      "  --game DIR         game folder (default: the folder of the program)\n"
      "  --backend NAME     sdl (default; headless when there is no display) or headless\n"
      "  --scale N          window scale 1..16 (sdl, default 3)\n"
      "  --fullscreen       start in fullscreen (sdl; F11 toggles)\n"
      "  --input FILE       input script (headless)\n"
      "  --clock-step MS    virtual ms per message peek (headless, default 1)\n"
      "  --run-for MS       close the window at this virtual time (headless)\n"
      "  --audio NAME       sdl, null or capture (default: sdl; headless: null)\n"
      "  --capture FILE     write the sound to this WAV file (implies --audio capture)\n"
      "  --help             this text\n",
      f);
}

static int ParseCount(const char *s, long lo, long hi, long *out) {
  if (!s || !*s) return 0;
  char *end;
  long v = strtol(s, &end, 10);
  if (*end || v < lo || v > hi) return 0;
  *out = v;
  return 1;
}

// 1 = run, 0 = stop with *code.
static int ParseFlags(int argc, char **argv, ShellFlags *f, int *code) {
  memset(f, 0, sizeof *f);
  f->backend = "sdl";
  f->video.scale = 3;
  f->video.clock_step = 1;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    const char *v = nullptr;
    char name[32];
    const char *eq = strchr(a, '=');
    if (strncmp(a, "--", 2) == 0 && eq && (size_t)(eq - a) < sizeof name) {
      memcpy(name, a, (size_t)(eq - a));
      name[eq - a] = 0;
      v = eq + 1;
    } else {
      snprintf(name, sizeof name, "%s", a);
    }
    static const char *const known[] = {"--help", "--fullscreen", "--game", "--backend",
                                        "--scale", "--input", "--clock-step", "--run-for",
                                        "--audio", "--capture"};
    int is_known = 0;
    for (const char *k : known) is_known |= strcmp(name, k) == 0;
    if (!is_known) {
      fprintf(stderr, "player: unknown option %s\n", a);
      Usage(stderr);
      *code = 2;
      return 0;
    }
    int needs = strcmp(name, "--help") && strcmp(name, "--fullscreen");
    if (needs && !v) {
      if (i + 1 >= argc) {
        fprintf(stderr, "player: %s needs a value\n", name);
        *code = 2;
        return 0;
      }
      v = argv[++i];
    }
    long n = 0;
    int ok = 1;
    if (strcmp(name, "--help") == 0) {
      Usage(stdout);
      *code = 0;
      return 0;
    } else if (strcmp(name, "--fullscreen") == 0) {
      f->video.fullscreen = 1;
    } else if (strcmp(name, "--game") == 0) {
      f->game = v;
    } else if (strcmp(name, "--backend") == 0) {
      ok = strcmp(v, "sdl") == 0 || strcmp(v, "headless") == 0;
      f->backend = v;
    } else if (strcmp(name, "--scale") == 0) {
      ok = ParseCount(v, 1, 16, &n);
      f->video.scale = (int)n;
    } else if (strcmp(name, "--input") == 0) {
      f->video.input_path = v;
    } else if (strcmp(name, "--clock-step") == 0) {
      ok = ParseCount(v, 1, 1000, &n);
      f->video.clock_step = (uint32_t)n;
    } else if (strcmp(name, "--run-for") == 0) {
      ok = ParseCount(v, 1, 0x7FFFFFFF, &n);
      f->video.run_for = (uint32_t)n;
    } else if (strcmp(name, "--audio") == 0) {
      ok = strcmp(v, "sdl") == 0 || strcmp(v, "null") == 0 || strcmp(v, "capture") == 0;
      f->audio = v;
    } else {  // --capture
      f->capture = v;
    }
    if (!ok) {
      fprintf(stderr, "player: bad value for %s: %s\n", name, v);
      *code = 2;
      return 0;
    }
  }
  if (f->audio && strcmp(f->audio, "capture") == 0 && !f->capture) {
    fprintf(stderr, "player: --audio capture needs --capture FILE\n");
    *code = 2;
    return 0;
  }
  return 1;
}

// The game folder as Shift-JIS text with a trailing separator. A folder that does not exist or
// whose path does not fit is refused here rather than cut to some other folder.
static int SetModuleDir(const char *host_dir) {
  char sjis[SHELL_PATH_MAX + 2];
  int n = Plat_Utf8ToSjis(host_dir, sjis, sizeof sjis);
  if (n <= 0) {
    fprintf(stderr, "player: the game folder %s cannot be named in Shift-JIS or is too long\n",
            host_dir);
    return 0;
  }
  int need_sep = sjis[n - 1] != '/' && sjis[n - 1] != '\\';
  if (n + need_sep > SHELL_PATH_MAX) {
    fprintf(stderr, "player: the game folder path %s is too long\n", host_dir);
    return 0;
  }
  if (need_sep) {
    sjis[n++] = '/';
    sjis[n] = 0;
  }
  PlatStat st;
  if (!Plat_Stat(sjis, &st) || !st.is_dir) {
    fprintf(stderr, "player: no game folder %s\n", host_dir);
    return 0;
  }
  memcpy(g_module_dir, sjis, (size_t)n + 1);
  Save_SetFolder(g_module_dir);
  return 1;
}

int Player_Main(int argc, char **argv) {
  ShellFlags f;
  int code = 0;
  if (!ParseFlags(argc, argv, &f, &code)) return code;
  const char *game = f.game ? f.game : Plat_ProgramDir();
  if (!SetModuleDir(game)) return 1;

  // A second player of the same folder brings the first to the front and ends. Headless runs
  // (tests, CI) may run side by side and take no lock.
  if (strcmp(f.backend, "sdl") == 0 && !Wnd_ClaimInstance(game)) return 0;

  if (!Video_Start(f.backend, &f.video)) {
    Wnd_ReleaseInstance();
    return 1;
  }
  const char *audio = f.audio;
  if (!audio) audio = f.capture ? "capture" : strcmp(Video_Current()->name, "sdl") == 0 ? "sdl" : "null";
  WaveDev_Configure(audio, f.capture);

  Inp_Reset();
  int result = Run();

  free(g_saved_screen);
  g_saved_screen = nullptr;
  g_main_window = 0;
  Video_Stop();
  Wnd_Reset();
  Wnd_ReleaseInstance();
  return result;
}
