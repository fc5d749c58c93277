// The menu system. Menus are drawn into the frame buffer through the display's landscape
// mapping, one drawing access per operation. Every pixel a menu or the status bar covers is
// read back before it is drawn over and written back when it closes, so closing restores the
// picture exactly. Parts of a menu that fall outside the 320 x 240 screen (a menu wider than
// the screen is moved to x < 0) are neither drawn nor saved.
//
// Depth counts the open menus (0..MENU_DEPTH_MAX); the deepest is s_menu.stack[depth - 1] and
// receives the keys. A sub-menu opens at its parent's right edge less 4 pixels, level with the
// parent's highlighted entry, and is moved left or up to stay on the screen.
#include "player/system/menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "platform/text/menufont.h"
#include "player/gfx/planes.h"
#include "player/shell/display.h"

// Process lifetime: from Menu_Init to Menu_Term.
struct MenuSystem {
  int h;                      // font height, 6..16
  Menu *stack[MENU_DEPTH_MAX];
  int depth;
  uint32_t open_time;         // tick count when the last menu opened
  WndHandle window;
  WndProc prev_proc;          // the main window's handler while a menu has taken over
  MenuHandler handler;
  uint16_t *bar;              // SCREEN_W x (h + 6) status-bar image
  uint16_t *bar_saved;        // the screen's top rows while the status bar is shown, or null
  uint8_t bits[SYSFONT_BITMAP_BYTES];  // 1-bit text bitmap
  MenuFont *font;
};
static MenuSystem s_menu;
static MenuOverlayHook s_overlay;  // process lifetime; survives Menu_Term

void Menu_SetOverlayHook(MenuOverlayHook hook) { s_overlay = hook; }
static void overlay(int phase) {
  if (s_overlay) s_overlay(phase);
}

static const char MENU_VERSION[] = "1.01";
static const char MENU_BAR_TITLE[] = "Tovan";

// 6 x 12 glyphs of the tick column and the sub-menu arrow column ('#' = drawn).
static const char *const s_tick_glyph[12] = {"......", "......", ".....#", ".....#",
                                             "....#.", "...##.", "..##..", "..##..",
                                             "###...", ".##...", "......", "......"};
static const char *const s_arrow_glyph[12] = {"......", "......", "......", "..#...",
                                              "..##..", "..###.", "..####", "..###.",
                                              "..##..", "..#...", "......", "......"};

static int bar_rows(void) { return s_menu.h + 6; }

// ---- Frame-buffer access ----------------------------------------------------------------------

static int on_screen(int x, int y) { return x >= 0 && x < SCREEN_W && y >= 0 && y < SCREEN_H; }

static uint16_t *fb_at(uint8_t *fb, int x, int y) {
  return (uint16_t *)(fb + (intptr_t)(SCREEN_W - 1 - x) * g_disp_props.y_pitch +
                      (intptr_t)y * g_disp_props.x_pitch);
}

static void fb_put(uint8_t *fb, int x, int y, uint16_t c) {
  if (on_screen(x, y)) *fb_at(fb, x, y) = c;
}

// Copies the on-screen part of a w x h rectangle out of (save = 1) or into the frame buffer.
static void fb_copy(uint8_t *fb, uint16_t *buf, int x0, int y0, int w, int h, int save) {
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) {
      int x = x0 + c, y = y0 + r;
      if (!on_screen(x, y)) continue;
      uint16_t *p = fb_at(fb, x, y);
      if (save) buf[r * w + c] = *p;
      else *p = buf[r * w + c];
    }
}

// ---- Entries -----------------------------------------------------------------------------------

static int entry_count(const Menu *m) {
  int n = 0;
  while (n < MENU_ENTRIES && m->entries[n].text[0]) n++;
  return n;
}

static int selectable(const Menu *m, int i) {
  if (i < 0 || i >= entry_count(m)) return 0;
  const MenuEntry *e = &m->entries[i];
  return e->enabled && e->id != MENU_SEPARATOR;
}

static void layout(Menu *m) {
  int h = s_menu.h, y = 2, width = 3 * h + 4;
  int n = entry_count(m);
  for (int i = 0; i < n; i++) {
    MenuEntry *e = &m->entries[i];
    if (e->id == MENU_SEPARATOR) {
      e->top = y + 2;
      e->bottom = -1;
      y += 6;
    } else {
      e->top = y + 1;
      e->bottom = y + h;
      y += h + 2;
    }
    int w = (int)strlen(e->text) * h / 2 + 16;
    if (w > width) width = w;
  }
  m->height = y + 2;
  m->width = width;
}

// Draws the text into the bitmap and copies its top h rows as text-coloured pixels over the
// columns [0, cols) at (x, y), the rest of the area in bg (bg = -1 leaves it untouched).
static void draw_text(uint8_t *fb, const char *text, int x, int y, int cols, uint16_t fg, int bg) {
  MenuFont_DrawText(s_menu.font, s_menu.bits, text);
  for (int r = 0; r < s_menu.h; r++)
    for (int j = 0; j < cols; j++) {
      if (MenuFont_Pixel(s_menu.bits, j, r)) fb_put(fb, x + j, y + r, fg);
      else if (bg >= 0) fb_put(fb, x + j, y + r, (uint16_t)bg);
    }
}

static void draw_glyph(uint8_t *fb, const char *const glyph[12], int on, int x, int y0,
                       uint16_t fg, uint16_t bg) {
  int h = s_menu.h, shift = (12 - h) / 2;
  for (int row = 0; row < h; row++) {
    int r = row + shift;
    for (int c = 0; c < 6; c++) {
      int ink = on && r >= 0 && r < 12 && glyph[r][c] == '#';
      fb_put(fb, x + c, y0 + row, ink ? fg : bg);
    }
  }
}

static void draw_entry(uint8_t *fb, const Menu *m, int i, int highlighted) {
  const MenuEntry *e = &m->entries[i];
  int y0 = m->y + e->top;
  if (e->id == MENU_SEPARATOR) {
    for (int k = 0; k < m->width - 8; k++) {
      fb_put(fb, m->x + 4 + k, y0, MENU_DARK_EDGE);
      fb_put(fb, m->x + 4 + k, y0 + 1, MENU_LIGHT_EDGE);
    }
    return;
  }
  uint16_t fg = e->enabled ? MENU_TEXT : MENU_GREYED_TEXT;
  uint16_t bg = highlighted ? MENU_HIGHLIGHT : MENU_FACE;
  draw_text(fb, e->text, m->x + 8, y0, m->width - 16, fg, bg);
  draw_glyph(fb, s_tick_glyph, e->ticked, m->x + 2, y0, fg, bg);
  draw_glyph(fb, s_arrow_glyph, e->submenu != nullptr, m->x + m->width - 8, y0, fg, bg);
}

// Redraws entry i of an open, drawn menu.
static void redraw_entry(Menu *m, int i, int highlighted) {
  if (!m->saved || i < 0 || i >= entry_count(m)) return;
  uint8_t *fb = Disp_Begin();
  if (!fb) return;
  draw_entry(fb, m, i, highlighted);
  Disp_End();
}

static void set_highlight(Menu *m, int i) {
  if (i == m->highlight) return;
  overlay(MENU_OVERLAY_REMOVE);
  int old = m->highlight;
  m->highlight = i;
  redraw_entry(m, old, 0);
  redraw_entry(m, i, 1);
  overlay(MENU_OVERLAY_DRAW);
}

int Menu_CopyPixels(uint16_t *buf, int x, int y, int w, int h, int save) {
  uint8_t *fb = Disp_Begin();
  if (!fb) return 0;
  fb_copy(fb, buf, x, y, w, h, save);
  Disp_End();
  return 1;
}

// ---- Opening and closing -------------------------------------------------------------------

// Places and draws the menu at stack[d]; it counts as open even when it could not be drawn.
static void draw_menu(int d) {
  Menu *m = s_menu.stack[d];
  if (d > 0) {
    const Menu *p = s_menu.stack[d - 1];
    m->x = p->x + p->width - 4;
    m->y = p->y + (p->highlight >= 0 ? p->entries[p->highlight].top : 0);
  }
  if (m->x + m->width > SCREEN_W) m->x = SCREEN_W - m->width;
  if (m->y + m->height > SCREEN_H) m->y = SCREEN_H - m->height;
  m->highlight = MENU_NO_HIGHLIGHT;
  s_menu.open_time = Plat_Ticks();
  free(m->saved);
  m->saved = (uint16_t *)malloc((size_t)m->width * (size_t)m->height * sizeof(uint16_t));
  if (!m->saved) return;
  uint8_t *fb = Disp_Begin();
  if (!fb) {
    free(m->saved);
    m->saved = nullptr;
    return;
  }
  m->saved_x = m->x;
  m->saved_y = m->y;
  m->saved_w = m->width;
  m->saved_h = m->height;
  fb_copy(fb, m->saved, m->x, m->y, m->width, m->height, 1);
  for (int r = 0; r < m->height; r++)
    for (int c = 0; c < m->width; c++) {
      uint16_t v = c == 0 || r == m->height - 1   ? MENU_DARK_EDGE
                   : c == m->width - 1 || r == 0 ? MENU_LIGHT_EDGE
                                                 : MENU_FACE;
      fb_put(fb, m->x + c, m->y + r, v);
    }
  int n = entry_count(m);
  for (int i = 0; i < n; i++) draw_entry(fb, m, i, 0);
  Disp_End();
}

static void open_submenu(void) {
  if (s_menu.depth < 1 || s_menu.depth >= MENU_DEPTH_MAX) return;
  Menu *p = s_menu.stack[s_menu.depth - 1];
  if (p->highlight < 0 || !p->entries[p->highlight].submenu) return;
  Menu *sub = p->entries[p->highlight].submenu;
  for (int d = 0; d < s_menu.depth; d++)
    if (s_menu.stack[d] == sub) return;  // a menu is open at most once
  overlay(MENU_OVERLAY_REMOVE);
  s_menu.stack[s_menu.depth] = sub;
  draw_menu(s_menu.depth);
  s_menu.depth++;
  overlay(MENU_OVERLAY_DRAW);
}

static void close_deepest(void) {
  if (s_menu.depth < 1) return;
  overlay(MENU_OVERLAY_REMOVE);
  Menu *m = s_menu.stack[--s_menu.depth];
  s_menu.stack[s_menu.depth] = nullptr;
  if (m->saved) {
    uint8_t *fb = Disp_Begin();
    if (fb) {
      fb_copy(fb, m->saved, m->saved_x, m->saved_y, m->saved_w, m->saved_h, 0);
      Disp_End();
    }
    free(m->saved);
    m->saved = nullptr;
  }
  overlay(MENU_OVERLAY_DRAW);
}

void Menu_CloseAll(void) {
  if (s_menu.depth == 0) return;
  while (s_menu.depth > 0) close_deepest();
  if (s_menu.window) Wnd_SetProc(s_menu.window, s_menu.prev_proc);
  s_menu.prev_proc = nullptr;
  if (s_menu.handler) s_menu.handler(MENU_CLOSED);
  if (s_menu.bar_saved) {
    uint8_t *fb = Disp_Begin();
    if (fb) {
      fb_copy(fb, s_menu.bar_saved, 0, 0, SCREEN_W, bar_rows(), 0);
      Disp_End();
    }
    free(s_menu.bar_saved);
    s_menu.bar_saved = nullptr;
  }
}

void Menu_StatusText(char *out, int cap) {
  PlatLocalTime t;
  Plat_LocalTime(&t);
  int battery = Plat_BatteryPercent();
  if (battery >= 0)
    snprintf(out, (size_t)cap, " Ver.%s  %3d%% %02d:%02d", MENU_VERSION, battery, t.hour, t.minute);
  else
    snprintf(out, (size_t)cap, " Ver.%s  %02d:%02d", MENU_VERSION, t.hour, t.minute);
}

static void show_status_bar(void) {
  if (!s_menu.bar) return;
  uint16_t *saved = (uint16_t *)malloc((size_t)SCREEN_W * bar_rows() * sizeof(uint16_t));
  if (!saved) return;
  uint8_t *fb = Disp_Begin();
  if (!fb) {
    free(saved);
    return;
  }
  fb_copy(fb, saved, 0, 0, SCREEN_W, bar_rows(), 1);
  s_menu.bar_saved = saved;
  fb_copy(fb, s_menu.bar, 0, 0, SCREEN_W, bar_rows(), 0);
  char status[48];
  Menu_StatusText(status, sizeof status);
  int cols = (int)strlen(status) * s_menu.h / 2;
  draw_text(fb, status, SCREEN_W - 3 - cols, 3, cols, MENU_LIGHT_EDGE, -1);
  Disp_End();
}

void Menu_Open(Menu *menu, int x, int y) {
  Menu_CloseAll();
  if (!menu) return;
  // A menu opened by a script command comes before the step's flush: the picture is brought
  // up to date first, so the pixels kept under the menu are the ones the game shows and no
  // flush draws over the menu while it is open.
  Disp_Flush();
  if (x == 0 && y == 0) {
    show_status_bar();
    y = bar_rows();
  }
  menu->x = x;
  menu->y = y;
  s_menu.stack[0] = menu;
  draw_menu(0);
  if (s_menu.window) s_menu.prev_proc = Wnd_SetProc(s_menu.window, Menu_WndProc);
  s_menu.depth = 1;
  if (s_menu.handler) s_menu.handler(MENU_OPENED);
  overlay(MENU_OVERLAY_DRAW);
}

int Menu_Depth(void) { return s_menu.depth; }

Menu *Menu_At(int depth) {
  return depth >= 0 && depth < s_menu.depth ? s_menu.stack[depth] : nullptr;
}

// ---- Pen and keys --------------------------------------------------------------------------------

static int inside(const Menu *m, int x, int y) {
  return x >= m->x && x < m->x + m->width && y >= m->y && y < m->y + m->height;
}

// The selectable entry under (x, y), or MENU_NO_HIGHLIGHT.
static int entry_at(const Menu *m, int x, int y) {
  if (x < m->x || x >= m->x + m->width) return MENU_NO_HIGHLIGHT;
  int n = entry_count(m);
  for (int i = 0; i < n; i++) {
    const MenuEntry *e = &m->entries[i];
    if (selectable(m, i) && e->top <= y - m->y && y - m->y < e->bottom) return i;
  }
  return MENU_NO_HIGHLIGHT;
}

static void pen_track(int x, int y) {
  while (s_menu.depth > 1 && !inside(s_menu.stack[s_menu.depth - 1], x, y)) {
    const Menu *parent = s_menu.stack[s_menu.depth - 2];
    if (entry_at(parent, x, y) == parent->highlight) break;  // on the entry that opened it
    close_deepest();
  }
  if (s_menu.depth < 1) return;
  Menu *m = s_menu.stack[s_menu.depth - 1];
  int i = entry_at(m, x, y);
  if (i == m->highlight) return;
  set_highlight(m, i);
  if (i >= 0 && m->entries[i].submenu) open_submenu();
}

// Closes every menu, then runs the chosen entry's command.
static void choose(const MenuEntry *e) {
  int id = e->id;
  Menu_CloseAll();
  if (s_menu.handler) s_menu.handler(id);
}

static void pen_up(int x, int y) {
  pen_track(x, y);
  if (s_menu.depth < 1) return;
  if (Plat_Ticks() - s_menu.open_time <= MENU_RELEASE_GUARD_MS) return;
  Menu *m = s_menu.stack[s_menu.depth - 1];
  if (m->highlight >= 0) {
    const MenuEntry *e = &m->entries[m->highlight];
    if (!e->submenu) choose(e);
  } else if (s_menu.depth == 1 && !inside(m, x, y)) {
    Menu_CloseAll();
  }
}

// Back one step: the deepest menu closes, at the root every menu.
static void back(void) {
  if (s_menu.depth >= 2) close_deepest();
  else Menu_CloseAll();
}

static void key_up(int code) {
  if (s_menu.depth < 1) return;
  const GapiKeyList &k = g_disp_keys;
  Menu *m = s_menu.stack[s_menu.depth - 1];
  if (code == (uint16_t)k.up) {
    for (int i = m->highlight >= 0 ? m->highlight - 1 : MENU_ENTRIES - 1; i >= 0; i--)
      if (selectable(m, i)) {
        set_highlight(m, i);
        break;
      }
  } else if (code == (uint16_t)k.down) {
    for (int i = m->highlight >= 0 ? m->highlight + 1 : 0; i < MENU_ENTRIES; i++)
      if (selectable(m, i)) {
        set_highlight(m, i);
        break;
      }
  } else if (code == (uint16_t)k.right) {
    if (s_menu.depth <= MENU_DEPTH_MAX - 1) open_submenu();
  } else if (code == (uint16_t)k.left) {
    if (s_menu.depth >= 2) close_deepest();
  } else if (code == (uint16_t)k.a) {
    back();
  } else if (code == (uint16_t)k.b) {
    Menu_CloseAll();
  } else if (code == (uint16_t)k.c) {
    if (m->highlight < 0) return;
    const MenuEntry *e = &m->entries[m->highlight];
    if (e->submenu) open_submenu();
    else choose(e);
  }
  // start and every other key: nothing
}

intptr_t Menu_WndProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case WND_KEYDOWN:
      // Up or down held moves on by itself, one entry per repeat of the key.
      if ((lparam & WND_KEY_REPEATED) &&
          (wparam == (uint16_t)g_disp_keys.up || wparam == (uint16_t)g_disp_keys.down))
        key_up((int)wparam);
      return 0;
    case WND_KEYUP: key_up((int)wparam); return 0;
    case WND_MOUSEWHEEL: return 0;
    case WND_RBUTTONDOWN: return 0;
    case WND_RBUTTONUP: back(); return 0;  // the right button steps back as the A key does
    case WND_MOUSEHOVER: {
      // The pointer over an open menu highlights the entry under it, as the pen does; off the
      // menus it changes nothing (a desktop pointer may wander without closing a sub-menu).
      int x = SCREEN_W - 1 - Wnd_PointY(lparam), y = Wnd_PointX(lparam);
      for (int d = 0; d < s_menu.depth; d++)
        if (inside(s_menu.stack[d], x, y)) {
          pen_track(x, y);
          break;
        }
      return 0;
    }
    case WND_LBUTTONDOWN:
    case WND_PENMOVE:
    case WND_LBUTTONUP: {
      // Portrait frame-buffer position to game coordinates.
      int x = SCREEN_W - 1 - Wnd_PointY(lparam), y = Wnd_PointX(lparam);
      if (message == WND_LBUTTONUP) pen_up(x, y);
      else pen_track(x, y);
      return 0;
    }
    default:
      break;
  }
  WndProc prev = s_menu.prev_proc;
  return prev ? prev(window, message, wparam, lparam) : Wnd_DefProc(window, message, wparam, lparam);
}

// ---- Records -------------------------------------------------------------------------------

Menu *Menu_Create(void) {
  Menu *m = (Menu *)calloc(1, sizeof(Menu));
  if (m) m->highlight = MENU_NO_HIGHLIGHT;
  return m;
}

void Menu_Destroy(Menu *menu) {
  if (!menu) return;
  for (int d = 0; d < s_menu.depth; d++)
    if (s_menu.stack[d] == menu) {
      Menu_CloseAll();
      break;
    }
  free(menu->saved);
  free(menu);
}

static int lead_byte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

void Menu_SetEntry(Menu *menu, int index, const char *text, int id, Menu *submenu) {
  if (!menu || index < 0 || index >= MENU_ENTRIES) return;
  MenuEntry *e = &menu->entries[index];
  // At most 63 bytes, never ending in half a double-byte character.
  const uint8_t *t = (const uint8_t *)(text ? text : "");
  int n = 0;
  while (t[n]) {
    int len = lead_byte(t[n]) && t[n + 1] ? 2 : 1;
    if (n + len > MENU_TEXT_MAX - 1) break;
    n += len;
  }
  memcpy(e->text, t, (size_t)n);
  memset(e->text + n, 0, (size_t)(MENU_TEXT_MAX - n));
  e->id = id;
  e->submenu = submenu;
  e->enabled = 1;
  e->ticked = 0;
  layout(menu);
}

void Menu_SetState(Menu *menu, int index, int flags) {
  if (!menu || index < 0 || index >= MENU_ENTRIES) return;
  MenuEntry *e = &menu->entries[index];
  if (flags & MENU_ENABLE) e->enabled = 1;
  if (flags & MENU_GREY) e->enabled = 0;
  if (flags & MENU_TICK) e->ticked = 1;
  if (flags & MENU_UNTICK) e->ticked = 0;
}

// ---- Start-up and exit ---------------------------------------------------------------------

static void build_bar(const uint16_t *icon32) {
  int h = s_menu.h, rows = bar_rows();
  uint16_t *bar = s_menu.bar;
  for (int r = 0; r < rows; r++)
    for (int k = 0; k < SCREEN_W; k++) {
      uint16_t v;
      if (k == 0 || r == rows - 1) v = MENU_DARK_EDGE;
      else if (k == 1 || r == h + 4 || k == SCREEN_W - 1 || r == 0) v = MENU_FACE;
      else if (k == SCREEN_W - 2 || r == 1) v = MENU_LIGHT_EDGE;
      else v = (uint16_t)(20 - 12 * (k + 1) / SCREEN_W);  // blue 20 at the left down to 9
      bar[r * SCREEN_W + k] = v;
    }
  if (icon32)
    for (int dy = 0; dy < h; dy++)
      for (int dx = 0; dx < h; dx++)
        bar[(3 + dy) * SCREEN_W + 3 + dx] = icon32[(dy * 32 / h) * 32 + dx * 32 / h];
  MenuFont_DrawText(s_menu.font, s_menu.bits, MENU_BAR_TITLE);
  for (int r = 0; r < h; r++)
    for (int j = 0; j < SCREEN_W - (h + 7); j++)
      if (MenuFont_Pixel(s_menu.bits, j, r)) bar[(3 + r) * SCREEN_W + h + 7 + j] = MENU_LIGHT_EDGE;
}

int Menu_Init(WndHandle main_window, const uint16_t *icon32, MenuHandler handler) {
  Menu_Term();
  s_menu.h = MENU_FONT_HEIGHT;
  s_menu.window = main_window;
  s_menu.handler = handler;
  s_menu.font = MenuFont_Create(s_menu.h);  // null: the menus work, their texts stay blank
  s_menu.bar = (uint16_t *)malloc((size_t)SCREEN_W * bar_rows() * sizeof(uint16_t));
  if (!s_menu.bar) return 0;
  build_bar(icon32);
  return 1;
}

void Menu_Term(void) {
  Menu_CloseAll();
  MenuFont_Destroy(s_menu.font);
  s_menu.font = nullptr;
  free(s_menu.bar);
  s_menu.bar = nullptr;
  s_menu.handler = nullptr;
  s_menu.window = 0;
}
