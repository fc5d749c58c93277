// The history of pages. Pages live in a ring of BACKLOG_PAGES records; the view shows the rows
// top .. top + 2 and highlights the cursor, which the view always holds. While the history is
// open it draws into the display plane and the window layer, whose contents (and the window's
// shown flag) are kept aside and put back when it closes; it takes over the main window's
// messages the way the menus do, and the shell runs no game step meanwhile.
#include "player/system/backlog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/audio/sound.h"
#include "player/gfx/font.h"
#include "player/gfx/gfx.h"
#include "player/gfx/message.h"
#include "player/gfx/planes.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/shell/display.h"
#include "player/system/menu.h"
#include "player/system/notice.h"
#include "player/system/textcopy.h"

static const char s_txt_title[] = "\x83\x6f\x83\x62\x83\x4e\x83\x8d\x83\x4f";  // バックログ
static const char s_txt_empty[] = "\x83\x6f\x83\x62\x83\x4e\x83\x8d\x83\x4f\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";  // バックログはありません
static const char s_txt_voice[] = "\x81\xf4";  // ♪

enum { REPLAY_SLOT = 3, DRAG_STEP = BACKLOG_ROW_H / 2, TAP_SLOP = 4 };
enum : uint16_t { HIGHLIGHT = 0xFF32 };  // (255, 230, 150), the colour of the voice mark

struct BacklogPage {
  char speaker[GS_NAME32];
  char text[GS_MSG_TEXT_SIZE];
  int len;
  uint8_t colour[3];  // text colour where the page began
  char voice[GS_NAME32];
};

// Process lifetime: the pages of this run.
static BacklogPage s_pages[BACKLOG_PAGES];
static int s_first, s_count;
static int s_page_open;           // the newest record is the page still on screen
static char s_voice[GS_NAME32];   // started since the last page turn

// While open.
struct BacklogView {
  int open;
  WndHandle window;
  WndProc prev_proc;
  uint16_t *saved_display;
  uint8_t *saved_layer;
  int saved_shown;
  int top, cursor;
  int pen_down, pen_bar, pen_moved, pen_y0, pen_top0;
  int replayed;
};
static BacklogView s_view;

static BacklogPage *page(int i) { return &s_pages[(s_first + i) % BACKLOG_PAGES]; }

// ---- Recording -------------------------------------------------------------------------------

void Backlog_NotePage(void) {
  if (!s_page_open) {
    if (s_count == BACKLOG_PAGES) {
      s_first = (s_first + 1) % BACKLOG_PAGES;
      s_count--;
    }
    s_count++;
    s_page_open = 1;
  }
  BacklogPage *p = page(s_count - 1);
  memset(p, 0, sizeof *p);
  memcpy(p->speaker, g_game.speaker, sizeof p->speaker - 1);
  int len = g_game.text_pos;
  if (len < 0) len = 0;
  if (len > GS_MSG_TEXT_SIZE) len = GS_MSG_TEXT_SIZE;
  memcpy(p->text, g_game.msg_text, (size_t)len);
  p->len = len;
  memcpy(p->colour, g_msg.page_colour, sizeof p->colour);
  if (!g_msg.page_started) memcpy(p->colour, g_msg.text_colour, sizeof p->colour);
  memcpy(p->voice, s_voice, sizeof p->voice);
}

void Backlog_PageTurned(void) {
  s_page_open = 0;
  s_voice[0] = 0;
}

void Backlog_NoteVoice(const char *name) { snprintf(s_voice, sizeof s_voice, "%s", name ? name : ""); }

int Backlog_Count(void) { return s_count; }

int Backlog_Page(int i, const char **speaker, const char **text, int *len, const char **voice) {
  if (i < 0 || i >= s_count) return 0;
  BacklogPage *p = page(i);
  if (speaker) *speaker = p->speaker;
  if (text) *text = p->text;
  if (len) *len = p->len;
  if (voice) *voice = p->voice;
  return 1;
}

void Backlog_Clear(void) {
  s_first = s_count = 0;
  s_page_open = 0;
  s_voice[0] = 0;
}

// ---- Drawing ---------------------------------------------------------------------------------

static void layer_fill(int x, int y, int w, int h, uint16_t colour) {
  for (int r = y; r < y + h; r++)
    for (int c = x; c < x + w; c++) {
      if (c < 0 || c >= SCREEN_W || r < 0 || r >= SCREEN_H) continue;
      g_window_layer.pixels[r * SCREEN_W + c] = colour;
      g_window_layer.alpha[r * SCREEN_W + c] = 255;
    }
}

static void draw_row(int row) {
  int i = s_view.top + row;
  if (i >= s_count) return;
  BacklogPage *p = page(i);
  int y = BACKLOG_TOP + BACKLOG_ROW_H * row;
  Win_PutFrame(0, y);
  Win_PutNamePlate(p->speaker, 0, y, p->colour);
  Msg_DrawText(p->text, p->len, WIN_TEXT_X - WIN_X, y + WIN_TEXT_Y - WIN_Y, p->colour);
  if (p->voice[0]) Txt_DrawString(s_txt_voice, BACKLOG_BAR_X - 20, y + 4, 255, 230, 150, 0);
  if (i == s_view.cursor) {  // the highlight: a warm frame around the page
    layer_fill(0, y, WIN_W, 2, HIGHLIGHT);
    layer_fill(0, y + BACKLOG_ROW_H - 2, WIN_W, 2, HIGHLIGHT);
    layer_fill(0, y, 2, BACKLOG_ROW_H, HIGHLIGHT);
    layer_fill(WIN_W - 2, y, 2, BACKLOG_ROW_H, HIGHLIGHT);
  }
}

static int max_top(void) { return s_count > BACKLOG_VISIBLE ? s_count - BACKLOG_VISIBLE : 0; }

static void draw_bar(void) {
  int track = SCREEN_H - BACKLOG_TOP, w = SCREEN_W - BACKLOG_BAR_X;
  layer_fill(BACKLOG_BAR_X, BACKLOG_TOP, w, track, MENU_DARK_EDGE);
  int shown = s_count < BACKLOG_VISIBLE ? s_count : BACKLOG_VISIBLE;
  int thumb = s_count ? track * shown / s_count : track;
  if (thumb < 12) thumb = 12;
  int y = BACKLOG_TOP + (max_top() ? (track - thumb) * s_view.top / max_top() : 0);
  layer_fill(BACKLOG_BAR_X + 1, y, w - 2, thumb, MENU_FACE);
  layer_fill(BACKLOG_BAR_X + 1, y, w - 2, 1, MENU_LIGHT_EDGE);
}

static void render(void) {
  const uint16_t *under = s_view.saved_display;
  for (int i = 0; i < PLANE_PIXELS; i++) planes[PLANE_DISPLAY][i] = (uint16_t)((under[i] >> 2) & 0x39E7);
  memset(g_window_layer.buffer, 0, WINDOW_LAYER_BYTES);
  char head[64];
  snprintf(head, sizeof head, "%s  %d/%d", s_txt_title, s_view.cursor + 1, s_count);
  Txt_DrawString(head, 8, 6, 255, 255, 255, 0);
  for (int row = 0; row < BACKLOG_VISIBLE; row++) draw_row(row);
  draw_bar();
  window_shown = 1;
  Gfx_MarkDirty(0, 0, SCREEN_W, SCREEN_H);
  Disp_Flush();
}

// Moves the cursor (clamped) and scrolls the view to hold it.
static void set_cursor(int c) {
  if (c < 0) c = 0;
  if (c > s_count - 1) c = s_count - 1;
  s_view.cursor = c;
  if (c < s_view.top) s_view.top = c;
  if (c >= s_view.top + BACKLOG_VISIBLE) s_view.top = c - BACKLOG_VISIBLE + 1;
}

// Scrolls the view (clamped), pulling the cursor along into it.
static void set_top(int t) {
  if (t < 0) t = 0;
  if (t > max_top()) t = max_top();
  s_view.top = t;
  if (s_view.cursor < t) s_view.cursor = t;
  if (s_view.cursor >= t + BACKLOG_VISIBLE) s_view.cursor = t + BACKLOG_VISIBLE - 1;
}

// ---- Opening and closing ---------------------------------------------------------------------

int Backlog_Open(WndHandle main_window) {
  if (s_view.open || Menu_Depth() > 0 || g_mode == MODE_MOVIE || g_mode == MODE_LOADED) return 0;
  if (s_count == 0) {
    Notice_Show(s_txt_empty);
    return 0;
  }
  if (!planes[PLANE_DISPLAY] || !g_window_layer.buffer) return 0;
  uint16_t *display = (uint16_t *)malloc(PLANE_BYTES);
  uint8_t *layer = (uint8_t *)malloc(WINDOW_LAYER_BYTES);
  if (!display || !layer) {
    free(display);
    free(layer);
    return 0;
  }
  Disp_Flush();  // what the game shows now is what closing puts back
  memcpy(display, planes[PLANE_DISPLAY], PLANE_BYTES);
  memcpy(layer, g_window_layer.buffer, WINDOW_LAYER_BYTES);
  memset(&s_view, 0, sizeof s_view);
  s_view.open = 1;
  s_view.window = main_window;
  s_view.saved_display = display;
  s_view.saved_layer = layer;
  s_view.saved_shown = window_shown;
  s_view.top = max_top();
  s_view.cursor = s_count - 1;
  if (main_window) s_view.prev_proc = Wnd_SetProc(main_window, Backlog_WndProc);
  render();
  return 1;
}

void Backlog_Close(void) {
  if (!s_view.open) return;
  if (s_view.replayed && !g_game.voice_names[REPLAY_SLOT][0]) Snd_StopVoice(REPLAY_SLOT);
  memcpy(planes[PLANE_DISPLAY], s_view.saved_display, PLANE_BYTES);
  memcpy(g_window_layer.buffer, s_view.saved_layer, WINDOW_LAYER_BYTES);
  window_shown = s_view.saved_shown;
  free(s_view.saved_display);
  free(s_view.saved_layer);
  if (s_view.window) Wnd_SetProc(s_view.window, s_view.prev_proc);
  memset(&s_view, 0, sizeof s_view);
  Gfx_MarkDirty(0, 0, SCREEN_W, SCREEN_H);
  Disp_Flush();
}

int Backlog_IsOpen(void) { return s_view.open; }
int Backlog_Cursor(void) { return s_view.open ? s_view.cursor : -1; }
int Backlog_Top(void) { return s_view.top; }

// ---- Input -----------------------------------------------------------------------------------

// Plays the cursor's voice again in a slot the script is not using at the moment.
static void replay(void) {
  BacklogPage *p = page(s_view.cursor);
  if (!p->voice[0] || g_game.voice_names[REPLAY_SLOT][0]) return;
  Snd_PlayVoice(p->voice, REPLAY_SLOT, 0);
  s_view.replayed = 1;
}

// The page row under a landscape point, or -1.
static int row_at(int x, int y) {
  if (x < 0 || x >= BACKLOG_BAR_X || y < BACKLOG_TOP) return -1;
  int row = (y - BACKLOG_TOP) / BACKLOG_ROW_H;
  int i = s_view.top + row;
  return row < BACKLOG_VISIBLE && i < s_count ? i : -1;
}

static void bar_to(int y) {
  int track = SCREEN_H - BACKLOG_TOP;
  set_top((int)((int64_t)(y - BACKLOG_TOP) * (max_top() + 1) / track));
}

// The wheel scrolls the pages by a page a notch, the highlight moving along; turned down with
// the newest page at the bottom it goes to that page, and once more closes the history.
static void wheel(int notches) {
  if (notches < 0 && s_view.top >= max_top()) {
    if (s_view.cursor >= s_count - 1) {
      Backlog_Close();
      return;
    }
    set_cursor(s_count - 1);
  } else {
    int cursor = s_view.cursor - notches;
    set_top(s_view.top - notches);
    set_cursor(cursor < s_view.top ? s_view.top : cursor);
  }
  render();
}

static void key_up(int code) {
  const GapiKeyList &k = g_disp_keys;
  if (code == (uint16_t)k.up) set_cursor(s_view.cursor - 1);
  else if (code == (uint16_t)k.down) set_cursor(s_view.cursor + 1);
  else if (code == WND_KEY_BACKLOG) set_cursor(s_view.cursor - BACKLOG_VISIBLE);
  else if (code == WND_KEY_PAGEDOWN) {
    if (s_view.cursor >= s_count - 1) {  // past the newest page, as the wheel turned down
      Backlog_Close();
      return;
    }
    set_cursor(s_view.cursor + BACKLOG_VISIBLE);
  }
  else if (code == (uint16_t)k.c) replay();
  else if (code == WND_KEY_COPY) {
    Text_CopyCurrentPage();  // the highlighted page
    return;
  }
  else if (code == (uint16_t)k.a || code == (uint16_t)k.b) {
    Backlog_Close();
    return;
  } else {
    return;
  }
  render();
}

static void pen(uint32_t message, int x, int y) {
  if (message == WND_LBUTTONDOWN) {
    s_view.pen_down = 1;
    s_view.pen_bar = x >= BACKLOG_BAR_X;
    s_view.pen_moved = 0;
    s_view.pen_y0 = y;
    s_view.pen_top0 = s_view.top;
    if (s_view.pen_bar) {
      bar_to(y);
      render();
    }
    return;
  }
  if (!s_view.pen_down) return;
  int dy = y - s_view.pen_y0;
  if (dy > TAP_SLOP || dy < -TAP_SLOP) s_view.pen_moved = 1;
  if (s_view.pen_bar) {
    bar_to(y);
  } else if (s_view.pen_moved) {
    set_top(s_view.pen_top0 - dy / DRAG_STEP);  // the pages follow the pen
  }
  if (message == WND_LBUTTONUP) {
    s_view.pen_down = 0;
    int i = row_at(x, y);
    if (!s_view.pen_bar && !s_view.pen_moved && i >= 0) {
      set_cursor(i);
      replay();
    }
  }
  render();
}

intptr_t Backlog_WndProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  int x = SCREEN_W - 1 - Wnd_PointY(lparam), y = Wnd_PointX(lparam);  // portrait to landscape
  switch (message) {
    case WND_KEYDOWN:
      if ((lparam & WND_KEY_REPEATED) &&
          (wparam == (uint16_t)g_disp_keys.up || wparam == (uint16_t)g_disp_keys.down))
        key_up((int)wparam);  // held, up and down move on by themselves
      return 0;
    case WND_KEYUP: key_up((int)wparam); return 0;
    case WND_MOUSEWHEEL: wheel((int)(intptr_t)wparam); return 0;
    case WND_MOUSEHOVER: {
      int i = row_at(x, y);
      if (i >= 0 && i != s_view.cursor) {
        set_cursor(i);
        render();
      }
      return 0;
    }
    case WND_LBUTTONDOWN:
    case WND_PENMOVE:
    case WND_LBUTTONUP: pen(message, x, y); return 0;
    case WND_RBUTTONDOWN: return 0;
    case WND_RBUTTONUP: Backlog_Close(); return 0;
    default: break;
  }
  WndProc prev = s_view.prev_proc;
  return prev ? prev(window, message, wparam, lparam) : Wnd_DefProc(window, message, wparam, lparam);
}
