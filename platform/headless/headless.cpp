// Headless backend: no window. Time is the virtual clock, which starts at 0 and moves a fixed
// step at every message peek (and by whatever the player sleeps). Input comes from a script
// file read at start-up, one action per line at a virtual time:
//
//   # a comment; blank lines are skipped
//   <ms> tap <x> <y>        left-button press and release at landscape (x, y), 0..319 x 0..239
//   <ms> rtap <x> <y>       the same with the right button
//   <ms> move <x> <y>       pen move to landscape (x, y)
//   <ms> hover <x> <y>      the pointer moves to (x, y) with no button held
//   <ms> wheel <n> <x> <y>  the wheel turned n notches (n > 0 up, away from the user) at (x, y)
//   <ms> press <key>        key down; key = up down left right a b c start, ctrl (the skip
//                           key of the desktop), other (a key without a meaning), the port's
//                           keys backlog quicksave quickload auto faster slower copy
//                           pagedown, or a code (0x5B)
//   <ms> release <key>      key up
//   <ms> key <key>          key down, then key up
//   <ms> repeat <key>       a held key's repeat (a key down marked WND_KEY_REPEATED)
//   <ms> focus-out          another program takes the foreground
//   <ms> focus-in           the player gets the foreground back
//   <ms> screenshot <file>  saves the frame buffer, upright, as a landscape PNG; a file that
//                           cannot be written ends the run, which then fails
//   <ms> close              the window's close button (during a game the player asks first)
//   <ms> quit               ends the run: the window closes without a question
//   <ms> wait-for <file>    holds the clock (and the game) until the host file exists, up to
//                           60 s of real time, so a test can get outside clients ready first;
//                           a file that never comes ends the run, which then fails
//
// A line runs at the first peek at which the clock has reached its time; lines run in file
// order. A line that cannot be read stops the start with a message naming it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/gapi.h"
#include "platform/plat.h"
#include "platform/video.h"

enum {
  HL_TAP, HL_RTAP, HL_MOVE, HL_PRESS, HL_RELEASE, HL_KEY, HL_FOCUS_OUT, HL_FOCUS_IN,
  HL_SCREENSHOT, HL_QUIT, HL_CLOSE, HL_HOVER, HL_WHEEL, HL_REPEAT, HL_WAIT_FOR,
};
enum { HL_WAIT_FOR_MS = 60000, HL_WAIT_POLL_MS = 5 };

struct HeadlessLine {
  uint32_t time;
  int kind;
  int a, b;    // landscape x, y or the key code
  int n;       // wheel notches
  char *path;  // screenshot file (malloc)
};

static HeadlessLine *s_lines;
static int s_line_count, s_next_line;
static uint32_t s_step, s_run_for;
static int s_closed_by_time;
static int s_failed;  // a screenshot line could not be written

struct HeadlessName {
  const char *name;
  int kind;
  int args;  // 0 none, 1 key, 2 point, 3 path, 4 notches and a point
};
static const HeadlessName s_commands[] = {
    {"tap", HL_TAP, 2},         {"rtap", HL_RTAP, 2},           {"move", HL_MOVE, 2},
    {"press", HL_PRESS, 1},     {"release", HL_RELEASE, 1},     {"key", HL_KEY, 1},
    {"focus-out", HL_FOCUS_OUT, 0}, {"focus-in", HL_FOCUS_IN, 0}, {"screenshot", HL_SCREENSHOT, 3},
    {"quit", HL_QUIT, 0},       {"hover", HL_HOVER, 2},         {"wheel", HL_WHEEL, 4},
    {"close", HL_CLOSE, 0},     {"repeat", HL_REPEAT, 1},       {"wait-for", HL_WAIT_FOR, 3},
};

static int KeyCode(const char *word, int *out) {
  GapiKeyList k = Gapi_GetDefaultKeys(GAPI_LANDSCAPE_KEYS);
  const struct { const char *name; int code; } names[] = {
      {"up", k.up}, {"down", k.down}, {"left", k.left}, {"right", k.right},
      {"a", k.a},   {"b", k.b},       {"c", k.c},       {"start", k.start},
      {"ctrl", WND_KEY_SKIP}, {"other", WND_KEY_OTHER},
      {"backlog", WND_KEY_BACKLOG},     {"quicksave", WND_KEY_QUICKSAVE},
      {"quickload", WND_KEY_QUICKLOAD}, {"auto", WND_KEY_AUTO}, {"copy", WND_KEY_COPY},
      {"faster", WND_KEY_AUTO_FASTER},  {"slower", WND_KEY_AUTO_SLOWER},
      {"pagedown", WND_KEY_PAGEDOWN},
  };
  for (const auto &n : names)
    if (strcmp(word, n.name) == 0) {
      *out = n.code;
      return 1;
    }
  char *end;
  long v = strtol(word, &end, 0);
  if (*word && !*end && v >= 0 && v <= 0xFFFF) {
    *out = (int)v;
    return 1;
  }
  return 0;
}

// long long: a line's time reaches 0xFFFFFFFF, past a 32-bit long.
static int ParseNumber(const char *word, long long lo, long long hi, long long *out) {
  if (!word) return 0;
  char *end;
  long long v = strtoll(word, &end, 10);
  if (!*word || *end || v < lo || v > hi) return 0;
  *out = v;
  return 1;
}

// Parses one line into *out; 1 = a line, 0 = nothing on it, -1 = unreadable.
static int ParseLine(char *text, HeadlessLine *out) {
  char *hash = strchr(text, '#');
  if (hash) *hash = 0;
  char *save = nullptr;
  char *w_time = strtok_r(text, " \t\r\n", &save);
  if (!w_time) return 0;
  char *w_cmd = strtok_r(nullptr, " \t\r\n", &save);
  long long t;
  if (!ParseNumber(w_time, 0, 0xFFFFFFFFLL, &t) || !w_cmd) return -1;
  const HeadlessName *cmd = nullptr;
  for (const auto &c : s_commands)
    if (strcmp(c.name, w_cmd) == 0) cmd = &c;
  if (!cmd) return -1;
  memset(out, 0, sizeof *out);
  out->time = (uint32_t)t;
  out->kind = cmd->kind;
  char *w1 = strtok_r(nullptr, " \t\r\n", &save);
  long long x, y, n;
  if (cmd->args == 4) {  // the notches first, then the point as for the other pointer lines
    if (!ParseNumber(w1, -100, 100, &n) || n == 0) return -1;
    out->n = (int)n;
    w1 = strtok_r(nullptr, " \t\r\n", &save);
  }
  char *w2 = cmd->args >= 2 && cmd->args != 3 ? strtok_r(nullptr, " \t\r\n", &save) : nullptr;
  switch (cmd->args) {
    case 0: if (w1) return -1; break;
    case 1: if (!w1 || !KeyCode(w1, &out->a)) return -1; break;
    case 2:
    case 4:
      if (!ParseNumber(w1, 0, 319, &x) || !ParseNumber(w2, 0, 239, &y)) return -1;
      out->a = (int)x;
      out->b = (int)y;
      break;
    case 3:
      if (!w1) return -1;
      out->path = strdup(w1);
      if (!out->path) return -1;
      break;
  }
  if (strtok_r(nullptr, " \t\r\n", &save)) {
    free(out->path);
    return -1;
  }
  return 1;
}

static void FreeLines(void) {
  for (int i = 0; i < s_line_count; i++) free(s_lines[i].path);
  free(s_lines);
  s_lines = nullptr;
  s_line_count = s_next_line = 0;
}

static int LoadScript(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) {
    fprintf(stderr, "player: cannot open the input script %s: %s\n", path, strerror(errno));
    return 0;
  }
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    fprintf(stderr, "player: the input script %s is a folder, not a file\n", path);
    fclose(f);
    return 0;
  }
  char text[1024];
  int cap = 0, number = 0, ok = 1, bad;
  while (Plat_ReadLine(f, text, sizeof text, &bad)) {
    number++;
    HeadlessLine line;
    int r = bad ? -1 : ParseLine(text, &line);
    if (r == 0) continue;
    if (r < 0) {
      fprintf(stderr, "player: input script %s line %d cannot be read\n", path, number);
      ok = 0;
      break;
    }
    if (s_line_count == cap) {
      int ncap = cap ? cap * 2 : 32;
      HeadlessLine *n = (HeadlessLine *)realloc(s_lines, sizeof(HeadlessLine) * ncap);
      if (!n) {
        free(line.path);
        ok = 0;
        break;
      }
      s_lines = n;
      cap = ncap;
    }
    s_lines[s_line_count++] = line;
  }
  if (ok && ferror(f)) {
    fprintf(stderr, "player: cannot read the input script %s: %s\n", path, strerror(errno));
    ok = 0;
  }
  fclose(f);
  if (!ok) FreeLines();
  return ok;
}

static int HlInit(const VideoOptions *opt) {
  FreeLines();
  s_step = opt && opt->clock_step ? opt->clock_step : 1;
  s_run_for = opt ? opt->run_for : 0;
  s_closed_by_time = 0;
  s_failed = 0;
  if (opt && opt->input_path && !LoadScript(opt->input_path)) return 0;
  Plat_UseVirtualClock(1);
  Plat_SetClock(0);
  return 1;
}

static void HlTerm(void) { FreeLines(); }

static void PostPointer(WndHandle w, uint32_t msg, int x, int y) {
  // Landscape (x, y) sits at portrait (y, 319 - x).
  Wnd_Post(w, msg, 0, Wnd_MakePoint(y, 319 - x));
}

static void RunLine(WndHandle w, const HeadlessLine *l) {
  switch (l->kind) {
    case HL_TAP:
      PostPointer(w, WND_LBUTTONDOWN, l->a, l->b);
      PostPointer(w, WND_LBUTTONUP, l->a, l->b);
      break;
    case HL_RTAP:
      PostPointer(w, WND_RBUTTONDOWN, l->a, l->b);
      PostPointer(w, WND_RBUTTONUP, l->a, l->b);
      break;
    case HL_MOVE: PostPointer(w, WND_PENMOVE, l->a, l->b); break;
    case HL_HOVER: PostPointer(w, WND_MOUSEHOVER, l->a, l->b); break;
    case HL_WHEEL:
      Wnd_Post(w, WND_MOUSEWHEEL, (uintptr_t)(intptr_t)l->n, Wnd_MakePoint(l->b, 319 - l->a));
      break;
    case HL_PRESS: Wnd_Post(w, WND_KEYDOWN, (uintptr_t)l->a, 0); break;
    case HL_RELEASE: Wnd_Post(w, WND_KEYUP, (uintptr_t)l->a, 0); break;
    case HL_REPEAT: Wnd_Post(w, WND_KEYDOWN, (uintptr_t)l->a, WND_KEY_REPEATED); break;
    case HL_KEY:
      Wnd_Post(w, WND_KEYDOWN, (uintptr_t)l->a, 0);
      Wnd_Post(w, WND_KEYUP, (uintptr_t)l->a, 0);
      break;
    case HL_FOCUS_OUT:
      Wnd_SetForeground(0);
      Wnd_Post(w, WND_KILLFOCUS, 0, 0);
      break;
    case HL_FOCUS_IN:
      Wnd_SetForeground(w);
      Wnd_Post(w, WND_SETFOCUS, 0, 0);
      break;
    case HL_SCREENSHOT:
      if (!Video_SavePng(l->path)) {
        fprintf(stderr, "player: cannot write the screenshot %s: %s\n", l->path, strerror(errno));
        s_failed = 1;
        Wnd_Post(w, WND_CLOSE, WND_CLOSE_NOW, 0);
      }
      break;
    case HL_QUIT: Wnd_Post(w, WND_CLOSE, WND_CLOSE_NOW, 0); break;
    case HL_CLOSE: Wnd_Post(w, WND_CLOSE, 0, 0); break;
    case HL_WAIT_FOR: {
      struct stat st;
      int waited = 0;
      while (stat(l->path, &st) != 0 && waited < HL_WAIT_FOR_MS) {
        struct timespec ts = {0, HL_WAIT_POLL_MS * 1000000L};
        nanosleep(&ts, nullptr);
        waited += HL_WAIT_POLL_MS;
      }
      if (waited >= HL_WAIT_FOR_MS) {
        fprintf(stderr, "player: %s did not come in time\n", l->path);
        s_failed = 1;
        Wnd_Post(w, WND_CLOSE, WND_CLOSE_NOW, 0);
      }
      break;
    }
  }
}

static void HlPump(WndHandle w) {
  Plat_AdvanceClock(s_step);
  uint32_t now = Plat_Ticks();
  while (s_next_line < s_line_count && (int32_t)(now - s_lines[s_next_line].time) >= 0)
    RunLine(w, &s_lines[s_next_line++]);
  if (s_run_for && !s_closed_by_time && (int32_t)(now - s_run_for) >= 0) {
    s_closed_by_time = 1;
    Wnd_Post(w, WND_CLOSE, WND_CLOSE_NOW, 0);
  }
}

static void HlShow(int) {}

const VideoBackend g_video_headless = {"headless", HlInit, HlTerm, HlPump, HlShow, nullptr};

int HeadlessVideo_PendingLines(void) { return s_line_count - s_next_line; }
int HeadlessVideo_Failed(void) { return s_failed; }
