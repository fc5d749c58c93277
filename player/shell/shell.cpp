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
#include "platform/actions.h"
#include "platform/plat.h"
#include "platform/sysfont.h"
#include "platform/timing.h"
#include "platform/video.h"
#include "platform/waveout.h"
#include "player/audio/output.h"
#include "player/audio/sound.h"
#include "player/gfx/gfx.h"
#include "player/gfx/planes.h"
#include "player/movie/movie.h"
#include "player/gfx/font.h"
#include "player/gfx/message.h"
#include "player/script/gameflow.h"
#include "player/script/modes.h"
#include "player/script/script.h"
#include "player/script/texts.h"
#include "player/shell/calls.h"
#include "player/shell/display.h"
#include "player/shell/input.h"
#include "player/system/automode.h"
#include "player/system/backlog.h"
#include "player/system/hostconf.h"
#include "player/system/notice.h"
#include "player/system/confirm.h"
#include "player/system/quicksave.h"
#include "player/system/resume.h"
#include "player/system/save.h"
#include "player/system/textcopy.h"
#include "player/system/textout.h"
#include "player/system/slotpic.h"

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
  Resume_SaveAuto();  // the reader may not come back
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
    SlotPic_Capture();  // the scene as shown, before the menu covers it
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

// The wheel turned down and Page Down, on a page being typed or waiting: a tap (anywhere
// else, a choice or a button under the pointer could be taken by it unseen).
static void PageOn(void) {
  if (g_mode != MODE_PAGE_WAIT && g_mode != MODE_TEXT) return;
  Auto_Stop();
  Inp_Click(INP_PRIMARY);
}

// The desktop port's own keys (platform/window.h). WND_KEY_OTHER has done its part already:
// its key-down stopped a skip.
static void PortKeyReleased(int code) {
  switch (code) {
    case WND_KEY_BACKLOG: Backlog_Open(g_main_window); break;
    case WND_KEY_QUICKSAVE: QSave_Save(); break;
    case WND_KEY_QUICKLOAD:
      // On the title there is no game to load into yet: it offers to go on instead.
      if (Resume_OnTitle()) Resume_Offer();
      else QSave_Load();
      break;
    case WND_KEY_AUTO: Auto_Toggle(); break;
    case WND_KEY_AUTO_FASTER: Auto_ChangePace(1); break;
    case WND_KEY_AUTO_SLOWER: Auto_ChangePace(0); break;
    case WND_KEY_COPY: Text_CopyCurrentPage(); break;
    case WND_KEY_PAGEDOWN: PageOn(); break;
    default: break;
  }
}

// Keys that leave auto mode running: its own, and copying the page's text.
static int KeepsAuto(uintptr_t code) {
  return code == WND_KEY_AUTO || code == WND_KEY_AUTO_FASTER || code == WND_KEY_AUTO_SLOWER ||
         code == WND_KEY_COPY;
}

static const char s_txt_shot_saved[] = "\x83\x58\x83\x4e\x83\x8a\x81\x5b\x83\x93\x83\x56\x83\x87\x83\x62\x83\x67\x82\xf0\x95\xdb\x91\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd";  // スクリーンショットを保存しました
static const char s_txt_shot_failed[] = "\x83\x58\x83\x4e\x83\x8a\x81\x5b\x83\x93\x83\x56\x83\x87\x83\x62\x83\x67\x82\xf0\x95\xdb\x91\xb6\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";  // スクリーンショットを保存できませんでした

// The game is suspended while another program is in front, unless the reader chose otherwise.
static int PausesInBackground(void) { return HostConf_GetInt(HOSTCONF_PAUSE_IN_BACKGROUND) != 0; }

// The stylus reports portrait frame-buffer positions; the game works in landscape.
static void PointerAt(intptr_t lparam) {
  int px = Wnd_PointX(lparam), py = Wnd_PointY(lparam);
  Inp_SetPointer(319 - py, px);
}

// The window's close button during a game asks as the menu's quit does (unless that question
// is turned off); on the title, and when already asked, the window closes at once.
static void CloseNow(int) {
  if (g_main_window) Wnd_Post(g_main_window, WND_CLOSE, WND_CLOSE_NOW, 0);
}

static void CloseAsked(WndHandle window, uintptr_t wparam) {
  if (wparam == WND_CLOSE_NOW || Resume_OnTitle()) {
    Wnd_Destroy(window);
    return;
  }
  if (Backlog_IsOpen()) Backlog_Close();
  Confirm_Ask(CONFIRM_QUIT, 0, CloseNow);
}

intptr_t Shell_WndProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case WND_CLOSE: CloseAsked(window, wparam); return 0;
    case WND_CREATE: return 0;  // our windows carry no text-input context to detach
    case WND_DESTROY: Wnd_PostQuit(0); return 0;
    case WND_SETFOCUS: Shell_Resume(); return 0;
    case WND_KILLFOCUS:
      if (PausesInBackground()) Shell_Suspend();
      return 0;
    case WND_PAINT:
    case WND_COMMAND: return 0;
    case WND_KEYDOWN:
      // Every key's press stops a skip, the port's keys and keys without a meaning included;
      // the skip key's press then starts one. A held key's repeats are for menus and lists.
      if (lparam & WND_KEY_REPEATED) return 0;
      if (wparam == WND_KEY_SKIP) {
        Text_NoteSkipKey(1);  // before the skip can turn the page
        Inp_SkipKey(1);
      } else if (wparam != GAPI_VK_SYSTEM) {
        Inp_ButtonDown();
      }
      return 0;
    case WND_KEYUP:
      if (wparam == GAPI_VK_SYSTEM) return 0;
      if (!KeepsAuto(wparam)) Auto_Stop();  // any other key ends auto mode
      if (wparam == WND_KEY_SKIP) {
        Inp_SkipKey(0);
        Text_NoteSkipKey(0);
      } else if (wparam >= WND_KEY_PORT_FIRST) PortKeyReleased((int)wparam);
      else KeyReleased((int)wparam);
      return 0;
    case WND_MOUSEWHEEL:
      if ((intptr_t)wparam > 0) Backlog_Open(g_main_window);  // turned up: the history
      else PageOn();                                           // down: on through the pages
      return 0;
    case WND_NOTIFY:
      if (wparam == WND_NOTIFY_SCREENSHOT_SAVED) Notice_Show(s_txt_shot_saved);
      else if (wparam == WND_NOTIFY_SCREENSHOT_FAILED) Notice_Show(s_txt_shot_failed);
      return 0;
    case WND_MOUSEHOVER: PointerAt(lparam); return 0;  // choices and buttons light up under it
    case WND_PENMOVE:
    case WND_LBUTTONDBLCLK:
    case WND_RBUTTONDBLCLK: PointerAt(lparam); return 0;
    case WND_LBUTTONDOWN:
    case WND_RBUTTONDOWN:
      PointerAt(lparam);
      Inp_ButtonDown();
      return 0;
    case WND_LBUTTONUP: PointerAt(lparam); Auto_Stop(); Inp_Click(INP_PRIMARY); return 0;
    case WND_RBUTTONUP: PointerAt(lparam); Auto_Stop(); Inp_Click(INP_SECONDARY); return 0;
    default: return Wnd_DefProc(window, message, wparam, lparam);
  }
}

// ---- Start-up, loop, shutdown ---------------------------------------------------------------

// Wall-clock time at entry: temporaries older than this are left over from an earlier run.
static int64_t s_started_ns;

// Set once Sys_Init succeeded: the save block then holds what the file held plus any changes,
// and is written back at the end. A start that failed earlier leaves the file untouched.
static int s_save_loaded;

static void NoGameBox(void);

// Also the end of every start-up failure after the game API opened.
static void FinalRelease(void) {
  Arc_Close();
  Scr_Release();
  Gfx_Term();
  if (s_save_loaded) Save_Write();
  Disp_Close();
}

// While the game rests (a page or a choice waiting, buttons or a hidden window waiting for a
// tap) nothing changes on screen but the wait icon, at its own steps, until input comes: the
// backend may wait for an event until the icon's next step, and at most SHELL_REST_MS.
enum { SHELL_REST_MS = 100 };

static void RestHint(void) {
  if (Wnd_QueueLength() > 0 || Inp_IsSkipping()) return;
  uint32_t now = Plat_Ticks(), next = now + SHELL_REST_MS;
  switch (g_mode) {
    case MODE_SCRIPT:
      // The script runs its next command at once (a click's sound, the menu it opens).
      Video_IdleUntil(now);
      return;
    case MODE_PAGE_WAIT:
      if (Win_IsShown() && (uint32_t)(g_msg.icon_time + WIN_ICON_MS - now) < SHELL_REST_MS)
        next = g_msg.icon_time + WIN_ICON_MS;
      break;
    case MODE_CHOICE:
    case MODE_BUTTONS:
    case MODE_WINDOW_HIDDEN:
    case MODE_CHOICE_HIDDEN: break;
    case MODE_MOVIE: {
      // Nothing to show before the next frame's tick (the sound plays on by itself).
      uint32_t frame;
      if (!Movie_NextTick(&frame) || (int32_t)(frame - now) <= 0) return;
      if ((uint32_t)(frame - now) < SHELL_REST_MS) next = frame;
      break;
    }
    default: return;
  }
  Video_IdleUntil(next);
}

// Presents are held back until the game has drawn its first picture (the cleared screen of
// the start is no picture of the game's).
static uint32_t s_frames_at_start;

static void FirstPicture(void) {
  static int s_shown;
  if (s_shown || g_disp_frames == s_frames_at_start) return;
  s_shown = 1;
  Plat_TimingMark("first picture drawn");
  if (strcmp(Video_Current()->name, "sdl") != 0) Plat_TimingReport(stderr);
  Video_Hold(0);
}

static int MainLoop(void) {
  Plat_TimingMark("main loop");
  s_frames_at_start = g_disp_frames;
  int last_mode = g_mode;
  for (;;) {
    // A termination signal (noted by its handler only) ends the loop as a quit does.
    if (Plat_QuitSignal()) return 0;
    // Each choice keeps the reader's place in the auto slot.
    if (g_mode == MODE_CHOICE && last_mode != MODE_CHOICE) Resume_SaveAuto();
    last_mode = g_mode;
    WndMsg m;
    if (Wnd_PeekMessage(&m)) {
      Wnd_TakeMessage(&m);
      if (m.message == WND_QUIT) return (int)(intptr_t)m.wparam;
      Wnd_Dispatch(&m);
    }
    if (g_active == 1) {
      if (Wnd_Foreground() == g_main_window || !PausesInBackground()) {
        // The menu and the history draw and handle input themselves.
        if (Menu_Depth() > 0) continue;
        if (Backlog_IsOpen()) {  // no game step; a notice (the copy key's) comes and goes
          Notice_BeforeFlush();
          Disp_Flush();
          Notice_AfterFlush();
          continue;
        }
        int more = Game_Step();
        Notice_BeforeFlush();
        Disp_Flush();
        Notice_AfterFlush();
        FirstPicture();
        if (!more) return 0;
        RestHint();
      } else {
        Shell_Suspend();
      }
    }
    if (g_active == 0) {
      if (Wnd_Foreground() == g_main_window || !PausesInBackground())
        Shell_Resume();
      else if (strcmp(Video_Current()->name, "sdl") == 0)
        Video_IdleUntil(Plat_Ticks() + 100);  // the next peek waits, and an event ends the wait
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
  Plat_TimingMark("display open");
  Arc_ReadDirectory(g_module_dir, SHELL_ARCHIVE);
  // A start that cannot go on ends with status 1, so a script or a launcher sees it.
  if (!ArcFile_Open()) {
    NoGameBox();
    FinalRelease();
    return 1;
  }
  Plat_TimingMark("archive open");
  // The save folder depends on the game (its id comes from the archive).
  Save_ChooseFolder(g_module_dir);
  Save_RemoveStaleTemps(s_started_ns);
  if (!Sys_Init()) {
    Shell_ErrorBox("Error in Sys_Init()");
    FinalRelease();
    return 1;
  }
  s_save_loaded = 1;
  Plat_TimingMark("scenario engine (Sys_Init)");
  SysMenu_Build(g_main_window, SHELL_ICON_ID);
  Plat_TimingMark("system menu");
  char font_path[SHELL_PATH_MAX + 16];
  snprintf(font_path, sizeof font_path, "%s%s", g_module_dir, SHELL_FONT);
  if (!Font_Load(font_path)) SysMenu_FontMissing();
  Plat_TimingMark("font file");
  Snd_Init();
  Snd_SetBgmVolume(Save_BgmLevel());
  Snd_SetSeVolume(Save_SeLevel());
  Snd_SetVoiceVolume(Save_VoiceLevel());
  Plat_TimingMark("sound started");

  g_active = 1;
  int code = MainLoop();
  // Every way out (the menu, the window, a signal, the scenario's end) keeps the place.
  Resume_SaveAuto();
  g_active = 0;
  Snd_Term();
  Backlog_Close();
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
  const char *text_out;
  int timing;
  VideoOptions video;
};

static void Usage(FILE *f) {
  fprintf(f, "usage: %s [options]\n", Plat_ProgramName()[0] ? Plat_ProgramName() : "player");
  fputs(
      "  --game DIR         game folder (default: the current folder, else the program's\n"
      "                     folder, else $XDG_DATA_HOME/tovan/game: the first holding tovan.dat)\n"
      "  --backend NAME     sdl (default; headless only when there is no display at all;\n"
      "                     a display that cannot be opened ends the start with status 1)\n"
      "                     or headless (runs until the game ends unless --run-for or\n"
      "                     --input says otherwise)\n"
      "  --scale N          window at N times the picture, 1..16 (sdl; reduced to fit the\n"
      "                     screen; default: the size the window had last time, else 3)\n"
      "  --fullscreen       start in fullscreen (sdl; F11 or Alt+Enter toggles)\n"
      "  --input FILE       input script (headless)\n"
      "  --clock-step MS    virtual ms per message peek (headless, default 1)\n"
      "  --run-for MS       close the window at this virtual time (headless)\n"
      "  --audio NAME       sdl, null or capture (default: sdl; headless: null)\n"
      "  --capture FILE     write the sound to this WAV file (implies --audio capture)\n"
      "  --timing           print the time of each start-up stage up to the first picture,\n"
      "                     how fast the picture answers input, and at the end the sound\n"
      "                     queue, the device period and the underruns met\n"
      "  --text-out FILE    write each page's text as it starts to be shown, one line a\n"
      "                     page (name, a tab, the text; \\n for its line breaks); - is\n"
      "                     standard output, a FIFO is never waited for\n"
      "  --help             this text\n"
      "\n"
      "Keys and game controller (sdl window):\n",
      f);
  Video_PrintKeys(f);
  fputs(
      "\n"
      "The window's size, fullscreen, the scale mode and the audio device are remembered in\n"
      "$XDG_CONFIG_HOME/tovan/player.conf; screenshots go to $XDG_PICTURES_DIR/tovan.\n"
      "Screen: scale_mode = integer (whole scales, the default), fit (the whole screen in the\n"
      "picture's shape, sharp pixels) or stretch (the whole screen); rotate = 0, 90, 180 or\n"
      "270 turns the picture clockwise for a panel mounted turned, and the pointer with it.\n"
      "Every action above can be remapped there: key_<action> and pad_<action> take a list\n"
      "of names separated by commas (key_confirm = Return, Space; pad_skip = rightshoulder),\n"
      "pad_layout = nintendo swaps a with b and x with y; SDL_GAMECONTROLLERCONFIG and\n"
      "SDL_GAMECONTROLLERCONFIG_FILE add pad mappings. Any tap or other key ends auto mode;\n"
      "its pause (auto_pause_ms, auto_pause_per_char_ms, also set by the faster and slower\n"
      "keys), the questions before overwriting, back to the title and quitting\n"
      "(confirm_overwrite, confirm_title, confirm_quit) and pause_in_background (0: the\n"
      "game and its music go on behind other windows) are settings of player.conf; the\n"
      "quick slot is tovan.qsv. audio_ahead_ms (0 = 20) is how much sound is mixed ahead\n"
      "of the sound device; raise it on a system whose sound crackles.\n"
      "\n"
      "Saves: tovan.sav and its side files (tovan.qsv, the auto slot tovan.asv, the slot\n"
      "pictures tovan-slotNN.png, the backup tovan.sav.bak) are kept in the game folder, or in\n"
      "$XDG_DATA_HOME/tovan/saves/<game id>/ when the game folder cannot be written. The auto\n"
      "slot keeps the place on every way out (menu, window, SIGTERM, SIGHUP, SIGINT), on\n"
      "leaving the window and at each choice; F9 on the title offers to go on from it. During\n"
      "a game the window's close button asks first (confirm_quit).\n",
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
    static const char *const known[] = {"--help", "--fullscreen", "--timing", "--game",
                                        "--backend", "--scale", "--input", "--clock-step",
                                        "--run-for", "--audio", "--capture", "--text-out"};
    int is_known = 0;
    for (const char *k : known) is_known |= strcmp(name, k) == 0;
    if (!is_known) {
      fprintf(stderr, "player: unknown option %s\n", a);
      Usage(stderr);
      *code = 2;
      return 0;
    }
    int needs = strcmp(name, "--help") && strcmp(name, "--fullscreen") && strcmp(name, "--timing");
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
    } else if (strcmp(name, "--timing") == 0) {
      f->timing = 1;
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
    } else if (strcmp(name, "--text-out") == 0) {
      ok = v[0] != 0;
      f->text_out = v;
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

// ---- The game folder ------------------------------------------------------------------------

// Host paths of the folders looked in for a game when none was named, for the message that
// says where no game was found.
enum { SHELL_LOOKED_MAX = 3 };
static char s_looked[SHELL_LOOKED_MAX][PLAT_HOST_PATH_MAX];
static int s_looked_count;
static int s_game_named;

// 1 when the host folder holds the archive.
static int HoldsGame(const char *host_dir) {
  char host[PLAT_HOST_PATH_MAX + 16], sjis[PLAT_HOST_PATH_MAX + 16];
  int w = snprintf(host, sizeof host, "%s%s%s", host_dir,
                   host_dir[0] && host_dir[strlen(host_dir) - 1] == '/' ? "" : "/", SHELL_ARCHIVE);
  PlatStat st;
  return w > 0 && (size_t)w < sizeof host && Plat_Utf8ToSjis(host, sjis, sizeof sjis) > 0 &&
         Plat_Stat(sjis, &st) && !st.is_dir;
}

// The game folder (host path): the named one, else the first of the current folder, the
// program's folder and $XDG_DATA_HOME/tovan/game that holds the archive, else the current
// folder (whose missing archive start-up then reports, naming every folder looked in).
static const char *FindGame(const char *named) {
  s_game_named = named != nullptr;
  s_looked_count = 0;
  if (named) return named;
  char data[PLAT_HOST_PATH_MAX];
  const char *candidates[SHELL_LOOKED_MAX] = {Plat_CurrentDir(), Plat_ProgramDir(), nullptr};
  if (Plat_UserDir(PLAT_DIR_DATA, data, sizeof data) && strlen(data) + 6 < sizeof data) {
    strcat(data, "game/");
    candidates[2] = data;
  }
  for (const char *c : candidates) {
    if (!c) continue;
    int seen = 0;
    for (int i = 0; i < s_looked_count; i++) seen |= strcmp(s_looked[i], c) == 0;
    if (seen) continue;
    snprintf(s_looked[s_looked_count++], PLAT_HOST_PATH_MAX, "%s", c);
    if (HoldsGame(c)) return s_looked[s_looked_count - 1];
  }
  return s_looked[0];
}

// Texts of the first-run box, keys in Japanese (UTF-8 byte escapes, the text in the comment);
// Plat_Text gives them in the reader's language.
// ゲームのデータがまだありません.\n先にコンバータで, ゲームのデスクトップ版のデータをこのプレイヤー用に変換してください.
#define TXT_FIRST_RUN                                                                             \
  "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0\xe3\x81\xae\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf\xe3\x81" \
  "\x8c\xe3\x81\xbe\xe3\x81\xa0\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93.\n"   \
  "\xe5\x85\x88\xe3\x81\xab\xe3\x82\xb3\xe3\x83\xb3\xe3\x83\x90\xe3\x83\xbc\xe3\x82\xbf\xe3\x81" \
  "\xa7, \xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0\xe3\x81\xae\xe3\x83\x87\xe3\x82\xb9\xe3\x82\xaf"    \
  "\xe3\x83\x88\xe3\x83\x83\xe3\x83\x97\xe7\x89\x88\xe3\x81\xae\xe3\x83\x87\xe3\x83\xbc\xe3\x82" \
  "\xbf\xe3\x82\x92\xe3\x81\x93\xe3\x81\xae\xe3\x83\x97\xe3\x83\xac\xe3\x82\xa4\xe3\x83\xa4\xe3" \
  "\x83\xbc\xe7\x94\xa8\xe3\x81\xab\xe5\xa4\x89\xe6\x8f\x9b\xe3\x81\x97\xe3\x81\xa6\xe3\x81\x8f" \
  "\xe3\x81\xa0\xe3\x81\x95\xe3\x81\x84."
// コンバータを開く
#define TXT_OPEN_CONVERTER \
  "\xe3\x82\xb3\xe3\x83\xb3\xe3\x83\x90\xe3\x83\xbc\xe3\x82\xbf\xe3\x82\x92\xe9\x96\x8b\xe3\x81\x8f"
// 終了
#define TXT_QUIT "\xe7\xb5\x82\xe4\xba\x86"
// はじめに
#define TXT_FIRST_RUN_CAPTION "\xe3\x81\xaf\xe3\x81\x98\xe3\x82\x81\xe3\x81\xab"

// The converter installed beside the player (either of its names), started on its own. 1
// when it was started.
static int StartConverter(void) {
  static const char *const names[] = {"tovan-converter", "converter"};
  char program[PLAT_HOST_PATH_MAX];
  if (!Plat_FindSibling(names, 2, program, sizeof program)) {
    fprintf(stderr, "player: no converter (tovan-converter or converter) in %s\n",
            Plat_ProgramDir());
    return 0;
  }
  const char *argv[] = {program, nullptr};
  if (Plat_SpawnDetached(program, argv)) return 1;
  fprintf(stderr, "player: cannot start %s: %s\n", program, Plat_LastErrorText());
  return 0;
}

// The first run: no game was named and none was found. The box says the data must be made
// first and offers the converter; stderr keeps where the player looked.
static void FirstRunBox(const char *detail) {
  fprintf(stderr, "player: %s\n", detail);
  char text[1024], caption[128];
  if (Plat_Utf8ToSjis(Plat_Text(TXT_FIRST_RUN), text, sizeof text) < 0 ||
      Plat_Utf8ToSjis(Plat_Text(TXT_FIRST_RUN_CAPTION), caption, sizeof caption) < 0) {
    Shell_ErrorBox("Error in ArcFile_Open()");
    return;
  }
  Plat_SetBoxButtons(Plat_Text(TXT_OPEN_CONVERTER), Plat_Text(TXT_QUIT));
  int answer = Plat_MessageBox(text, caption, PLAT_MB_YESNO | PLAT_MB_ICONINFO);
  Plat_SetBoxButtons(nullptr, nullptr);
  if (answer == PLAT_IDYES && !StartConverter())
    Shell_ErrorBox("Error in ArcFile_Open()\n\nThe converter could not be started.");
}

// The archive could not be opened. A folder named with --game gets the error box of the
// handheld with where it looked; otherwise this is a first run, and its box leads to the
// converter.
static void NoGameBox(void) {
  char text[PLAT_HOST_PATH_MAX * 4], dir[PLAT_HOST_PATH_MAX];
  int n;
  if (s_game_named || s_looked_count == 0) {
    if (Plat_SjisToUtf8(g_module_dir, dir, sizeof dir) < 0) snprintf(dir, sizeof dir, "?");
    n = snprintf(text, sizeof text,
                 "Error in ArcFile_Open()\n\nNo game in %s: %s is missing or cannot be read.\n"
                 "Name the folder that holds the game with --game DIR.",
                 dir, SHELL_ARCHIVE);
  } else {
    n = snprintf(text, sizeof text, "Error in ArcFile_Open()\n\nNo game found: %s is in none of",
                 SHELL_ARCHIVE);
    for (int i = 0; i < s_looked_count && n > 0 && (size_t)n < sizeof text; i++)
      n += snprintf(text + n, sizeof text - n, "%s %s", i ? "," : "", s_looked[i]);
    if (n > 0 && (size_t)n < sizeof text)
      snprintf(text + n, sizeof text - n,
               ".\nName the folder that holds the game with --game DIR.");
    FirstRunBox(text);
    return;
  }
  char sjis[sizeof text];
  if (Plat_Utf8ToSjis(text, sjis, sizeof sjis) > 0) {
    Shell_ErrorBox(sjis);
  } else {
    // A folder name the box cannot show: the box says what it can, stderr says the rest.
    fprintf(stderr, "player: %s\n", text);
    Shell_ErrorBox("Error in ArcFile_Open()\n\nNo game found. Name the folder that holds the "
                   "game with --game DIR.");
  }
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
    fprintf(stderr, "player: no game folder %s (name the folder that holds %s with --game DIR)\n",
            host_dir, SHELL_ARCHIVE);
    return 0;
  }
  memcpy(g_module_dir, sjis, (size_t)n + 1);
  Save_SetFolder(g_module_dir);
  return 1;
}

// ---- Host settings --------------------------------------------------------------------------

// The keys and pad inputs of the actions as player.conf names them; a name that is no key or
// pad input is left out, with a line that says so.
static void BindActions(void) {
  Actions_Reset();
  Actions_SetPadLayout(strcmp(HostConf_Get(HOSTCONF_PAD_LAYOUT), "nintendo") == 0);
  for (int a = 0; a < ACT_COUNT; a++) {
    char key[64], bad[64];
    snprintf(key, sizeof key, "%s%s", HOSTCONF_KEY_PREFIX, Actions_Name(a));
    if (!Actions_BindKeys(a, HostConf_Get(key), bad, sizeof bad))
      fprintf(stderr, "player: %s: %s: no key is called \"%s\"; it is left out\n",
              HostConf_Path(), key, bad);
    snprintf(key, sizeof key, "%s%s", HOSTCONF_PAD_PREFIX, Actions_Name(a));
    if (!Actions_BindPad(a, HostConf_Get(key), bad, sizeof bad))
      fprintf(stderr, "player: %s: %s: no pad input is called \"%s\"; it is left out\n",
              HostConf_Path(), key, bad);
  }
}

// The window's remembered state goes into the video options unless a flag said otherwise.
static void ApplyHostSettings(ShellFlags *f) {
  HostConf_Load();
  f->video.picture_scale = HostConf_GetInt(HOSTCONF_SCALE);
  f->video.window_w = HostConf_GetInt(HOSTCONF_WINDOW_WIDTH);
  f->video.window_h = HostConf_GetInt(HOSTCONF_WINDOW_HEIGHT);
  if (!f->video.fullscreen) f->video.fullscreen = HostConf_GetInt(HOSTCONF_FULLSCREEN);
  int mode = Video_ScaleModeFromName(HostConf_Get(HOSTCONF_SCALE_MODE));
  f->video.scale_mode = mode >= 0 ? mode : VIDEO_SCALE_INTEGER;
  f->video.rotate = HostConf_GetInt(HOSTCONF_ROTATE);
  WaveDev_SetDeviceName(HostConf_Get(HOSTCONF_AUDIO_DEVICE));
  WaveDev_SetAheadMs(HostConf_GetInt(HOSTCONF_AUDIO_AHEAD_MS));
  BindActions();
}

// What the window was like at the end, written back when it changed.
static void RememberWindow(void) {
  int w, h, fs;
  if (!Video_WindowState(&w, &h, &fs)) return;
  const char *mode = Video_ScaleModeName(Video_ScaleMode());
  if (w == HostConf_GetInt(HOSTCONF_WINDOW_WIDTH) && h == HostConf_GetInt(HOSTCONF_WINDOW_HEIGHT) &&
      fs == HostConf_GetInt(HOSTCONF_FULLSCREEN) &&
      (!mode[0] || strcmp(mode, HostConf_Get(HOSTCONF_SCALE_MODE)) == 0))
    return;
  HostConf_SetInt(HOSTCONF_WINDOW_WIDTH, w);
  HostConf_SetInt(HOSTCONF_WINDOW_HEIGHT, h);
  HostConf_SetInt(HOSTCONF_FULLSCREEN, fs);
  if (mode[0]) HostConf_Set(HOSTCONF_SCALE_MODE, mode);
  if (!HostConf_Save())
    fprintf(stderr, "player: cannot write the settings file %s\n", HostConf_Path());
}

// Under --timing, at the end: how the sound device fared over the whole run.
static void SoundReport(void) {
  WaveDevStats st;
  WaveDev_GetStats(&st);
  uint32_t frames = 0, count = 0;
  if (!WaveDev_BufferLayout(SND_OUTPUT_RATE, &frames, &count)) {
    frames = WAVEOUT_FRAMES;
    count = WAVEOUT_BUFFERS;
  }
  fprintf(stderr,
          "timing: sound: %u buffers of %u frames ahead of the device (%u ms), device period %u "
          "frames; %u underruns; device lost %u times, found again %u times\n",
          count, frames, count * frames * 1000 / SND_OUTPUT_RATE, st.period, st.underruns, st.lost,
          st.reopened);
}

int Player_Main(int argc, char **argv) {
  ShellFlags f;
  int code = 0;
  if (!ParseFlags(argc, argv, &f, &code)) return code;
  s_started_ns = Plat_WallClockNs();
  Plat_CatchQuitSignals();
  if (f.timing) Plat_TimingEnable(1);
  Plat_TimingMark("program entry");
  Video_Prepare();
  // fontconfig and the system font are made ready while the window opens.
  SysFont_Preload();
  const char *game = FindGame(f.game);
  if (!SetModuleDir(game) || (f.capture && !WaveDev_CanCapture(f.capture))) {
    SysFont_EndPreload();
    return 1;
  }

  // The settings are read before the lock is taken: whatever stands at their name, nothing
  // there may keep a player that holds the lock from starting.
  ApplyHostSettings(&f);
  // A second player of the same folder brings the first to the front and ends. Headless runs
  // (tests, CI) may run side by side and take no lock.
  int claim = strcmp(f.backend, "sdl") == 0 ? Wnd_ClaimInstance(game) : 1;
  if (claim != 1) {
    fprintf(stderr, "player: the game in %s is already running; %s\n", game,
            claim == 0 ? "it has been brought to the front"
                       : "it could not be asked to come to the front");
    SysFont_EndPreload();
    return 0;
  }
  if (!Video_Start(f.backend, &f.video)) {
    Wnd_ReleaseInstance();
    SysFont_EndPreload();
    return 1;
  }
  const char *audio = f.audio;
  if (!audio) audio = f.capture ? "capture" : strcmp(Video_Current()->name, "sdl") == 0 ? "sdl" : "null";
  WaveDev_Configure(audio, f.capture);

  Inp_Reset();
  // The text outputs are the reader's aids: one that cannot start is said and the game plays.
  Text_StartOutputs(f.text_out);
  int result = Run();
  Text_StopOutputs();
  if (Video_RunFailed()) result = 1;
  Plat_TimingReport(stderr);
  if (f.timing) SoundReport();
  RememberWindow();
  SysFont_EndPreload();

  free(g_saved_screen);
  g_saved_screen = nullptr;
  g_main_window = 0;
  Video_Stop();
  Wnd_Reset();
  Wnd_ReleaseInstance();
  return result;
}
