// Slot pictures. The picture is a box-filtered fifth of the composed screen; the file is a
// plain 64 x 48 RGB PNG. Shown with a one-pixel frame in the menus' dark edge colour at the
// first place, in a fixed order of corners and then a scan, where it overlaps no open menu and
// not the status bar; the pixels under it are kept and put back before any menu changes.
#include "player/system/slotpic.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/formats.h"
#include "platform/plat.h"
#include "player/gfx/planes.h"
#include "player/system/menu.h"
#include "player/system/save.h"
#include "player/system/sysmenu.h"

enum { SLOTPIC_BOX_W = SLOTPIC_W + 2, SLOTPIC_BOX_H = SLOTPIC_H + 2, SLOTPIC_TOP = 18,
       SLOTPIC_FILE_MAX = 1 << 20 };

// Process lifetime.
static uint16_t s_taken[SLOTPIC_W * SLOTPIC_H];
static int s_have_taken;
static uint16_t s_under[SLOTPIC_BOX_W * SLOTPIC_BOX_H];
static int s_shown, s_x, s_y;

void SlotPic_Reset(void) {
  s_have_taken = 0;
  s_shown = 0;
}

static uint16_t blend(uint16_t under, uint16_t over, int a) {
  int r = ((over >> 11) * a + (under >> 11) * (255 - a)) / 255;
  int g = (((over >> 5) & 63) * a + ((under >> 5) & 63) * (255 - a)) / 255;
  int b = ((over & 31) * a + (under & 31) * (255 - a)) / 255;
  return (uint16_t)(r << 11 | g << 5 | b);
}

void SlotPic_Capture(void) {
  const uint16_t *disp = planes[PLANE_DISPLAY];
  if (!disp) return;
  int win = window_shown && g_window_layer.pixels && g_window_layer.alpha;
  for (int y = 0; y < SLOTPIC_H; y++)
    for (int x = 0; x < SLOTPIC_W; x++) {
      int r = 0, g = 0, b = 0;
      for (int dy = 0; dy < SLOTPIC_STEP; dy++)
        for (int dx = 0; dx < SLOTPIC_STEP; dx++) {
          int i = (y * SLOTPIC_STEP + dy) * SCREEN_W + x * SLOTPIC_STEP + dx;
          uint16_t p = disp[i];
          if (win && g_window_layer.alpha[i]) p = blend(p, g_window_layer.pixels[i], g_window_layer.alpha[i]);
          r += p >> 11;
          g += (p >> 5) & 63;
          b += p & 31;
        }
      const int n = SLOTPIC_STEP * SLOTPIC_STEP;
      s_taken[y * SLOTPIC_W + x] = (uint16_t)((r / n) << 11 | (g / n) << 5 | (b / n));
    }
  s_have_taken = 1;
}

int SlotPic_Save(int slot) {
  if (!s_have_taken || slot < 0 || slot >= SAVE_SLOT_COUNT) return 0;
  char name[32], path[1100];
  Save_PictureName(slot, name, sizeof name);
  size_t n = 0;
  void *png = Plat_PngEncode565(s_taken, SLOTPIC_W, SLOTPIC_H, &n);
  int ok = png && Save_PathOf(name, path, sizeof path) && Plat_WriteFileSafe(path, png, n);
  free(png);
  if (!ok) fprintf(stderr, "player: cannot write the slot picture %s\n", name);
  return ok;
}

int SlotPic_Load(int slot, uint16_t *out) {
  if (slot < 0 || slot >= SAVE_SLOT_COUNT) return 0;
  char name[32], path[1100];
  Save_PictureName(slot, name, sizeof name);
  if (!Save_ReadPathOf(name, path, sizeof path)) return 0;
  void *data = nullptr;
  size_t size = 0;
  if (Plat_ReadSmallFile(path, SLOTPIC_FILE_MAX, &data, &size) != PLAT_READ_OK) return 0;
  int ok = Plat_PngDecode565(data, size, out, SLOTPIC_W, SLOTPIC_H);
  free(data);
  return ok;
}

// 1 when a box at (x, y) stays on the screen below the status bar and off every open menu.
static int room_at(int x, int y) {
  if (x < 0 || y < SLOTPIC_TOP || x + SLOTPIC_BOX_W > SCREEN_W || y + SLOTPIC_BOX_H > SCREEN_H)
    return 0;
  for (int d = 0; d < Menu_Depth(); d++) {
    const Menu *m = Menu_At(d);
    if (!m) continue;
    if (x < m->x + m->width && m->x < x + SLOTPIC_BOX_W && y < m->y + m->height &&
        m->y < y + SLOTPIC_BOX_H)
      return 0;
  }
  return 1;
}

static int find_room(int *ox, int *oy) {
  const int corners[4][2] = {{4, SCREEN_H - SLOTPIC_BOX_H - 4},
                             {SCREEN_W - SLOTPIC_BOX_W - 4, SCREEN_H - SLOTPIC_BOX_H - 4},
                             {4, SLOTPIC_TOP + 4},
                             {SCREEN_W - SLOTPIC_BOX_W - 4, SLOTPIC_TOP + 4}};
  for (const auto &c : corners)
    if (room_at(c[0], c[1])) {
      *ox = c[0];
      *oy = c[1];
      return 1;
    }
  for (int y = SLOTPIC_TOP; y + SLOTPIC_BOX_H <= SCREEN_H; y += 2)
    for (int x = 0; x + SLOTPIC_BOX_W <= SCREEN_W; x += 2)
      if (room_at(x, y)) {
        *ox = x;
        *oy = y;
        return 1;
      }
  return 0;
}

// The slot whose picture should show: the highlighted entry of a save or load list that is
// the deepest open menu, or -1.
static int highlighted_slot(void) {
  int depth = Menu_Depth();
  const Menu *m = depth > 0 ? Menu_At(depth - 1) : nullptr;
  if (!m || (m != g_sysmenu.save && m != g_sysmenu.load)) return -1;
  return m->highlight >= 0 && m->highlight < SAVE_SLOT_COUNT ? m->highlight : -1;
}

void SlotPic_Overlay(int phase) {
  if (phase == MENU_OVERLAY_REMOVE) {
    if (s_shown) Menu_CopyPixels(s_under, s_x, s_y, SLOTPIC_BOX_W, SLOTPIC_BOX_H, 0);
    s_shown = 0;
    return;
  }
  if (s_shown) return;
  int slot = highlighted_slot();
  static uint16_t pic[SLOTPIC_W * SLOTPIC_H];
  static uint16_t box[SLOTPIC_BOX_W * SLOTPIC_BOX_H];
  int x, y;
  if (slot < 0 || !Save_SlotUsed(slot) || !SlotPic_Load(slot, pic) || !find_room(&x, &y)) return;
  for (int r = 0; r < SLOTPIC_BOX_H; r++)
    for (int c = 0; c < SLOTPIC_BOX_W; c++) {
      int edge = r == 0 || c == 0 || r == SLOTPIC_BOX_H - 1 || c == SLOTPIC_BOX_W - 1;
      box[r * SLOTPIC_BOX_W + c] = edge ? (uint16_t)MENU_DARK_EDGE : pic[(r - 1) * SLOTPIC_W + c - 1];
    }
  if (!Menu_CopyPixels(s_under, x, y, SLOTPIC_BOX_W, SLOTPIC_BOX_H, 1)) return;
  Menu_CopyPixels(box, x, y, SLOTPIC_BOX_W, SLOTPIC_BOX_H, 0);
  s_x = x;
  s_y = y;
  s_shown = 1;
}

int SlotPic_Shown(int *x, int *y, int *w, int *h) {
  if (!s_shown) return 0;
  *x = s_x;
  *y = s_y;
  *w = SLOTPIC_BOX_W;
  *h = SLOTPIC_BOX_H;
  return 1;
}
