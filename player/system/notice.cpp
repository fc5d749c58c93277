// Notices and the auto-mode marker over the picture. Each is a rectangle of the screen with a
// darkened band and text in the game's font; the text is drawn into a scratch layer of our own
// (the glyph routines draw into whatever layer g_window_layer names) and blended from there
// into the frame buffer through the display's landscape mapping.
#include "player/system/notice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "player/gfx/font.h"
#include "player/gfx/planes.h"
#include "player/shell/display.h"

enum { NOTICE_X = 4, NOTICE_Y = 4, NOTICE_H = 18, NOTICE_TEXT_MAX = 64 };

static const char s_txt_auto[] = "AUTO";

struct Overlay {
  int shown;      // on screen after the last flush
  int want;       // should be on screen
  int changed;    // text or place changed since it was drawn
  int x, y, w, h;
  char text[NOTICE_TEXT_MAX];
};

// Process lifetime.
static Overlay s_notice, s_marker;
static uint32_t s_notice_until;
static uint8_t *s_scratch;  // a window layer of our own for the glyphs

static void set_text(Overlay *o, const char *text, int x) {
  if (o->shown) Gfx_MarkDirty(o->x, o->y, o->w, o->h);  // the old one may be wider
  snprintf(o->text, sizeof o->text, "%s", text ? text : "");
  o->w = 6 * (int)strlen(o->text) + 8;
  o->h = NOTICE_H;
  o->x = x < 0 ? SCREEN_W - NOTICE_X - o->w : x;
  o->y = NOTICE_Y;
  o->changed = 1;
}

void Notice_Show(const char *text) {
  set_text(&s_notice, text, NOTICE_X);
  s_notice.want = s_notice.text[0] != 0;
  s_notice_until = Plat_Ticks() + NOTICE_MS;
}

void Notice_SetMarker(int on) {
  if (on && !s_marker.want) set_text(&s_marker, s_txt_auto, -1);
  if (!on && s_marker.want) s_marker.changed = 1;
  s_marker.want = on != 0;
}

const char *Notice_Text(void) { return s_notice.want ? s_notice.text : ""; }

void Notice_Reset(void) {
  memset(&s_notice, 0, sizeof s_notice);
  memset(&s_marker, 0, sizeof s_marker);
}

static int overlaps_dirty(const Overlay *o) {
  const DirtyRect &d = g_dirty;
  if (d.left > d.right || d.top > d.bottom) return 0;
  return o->x <= d.right && d.left < o->x + o->w && o->y <= d.bottom && d.top < o->y + o->h;
}

// Decides whether the overlay must be drawn after this flush; marks its place dirty when the
// picture under it has to be put back first.
static int prepare(Overlay *o) {
  if (!o->want) {
    if (o->shown) Gfx_MarkDirty(o->x, o->y, o->w, o->h);  // the flush takes it away
    o->shown = 0;
    o->changed = 0;
    return 0;
  }
  if (!o->shown || o->changed || overlaps_dirty(o)) {
    Gfx_MarkDirty(o->x, o->y, o->w, o->h);
    return 1;
  }
  return 0;
}

static int s_draw_notice, s_draw_marker;

void Notice_BeforeFlush(void) {
  if (s_notice.want && (int32_t)(Plat_Ticks() - s_notice_until) >= 0) s_notice.want = 0;
  // An old picture under a notice that moved is put back too.
  s_draw_notice = prepare(&s_notice);
  s_draw_marker = prepare(&s_marker);
}

static uint16_t *fb_at(uint8_t *fb, int x, int y) {
  return (uint16_t *)(fb + (intptr_t)(SCREEN_W - 1 - x) * g_disp_props.y_pitch +
                      (intptr_t)y * g_disp_props.x_pitch);
}

// The band: the picture at half brightness, the text blended over it by its coverage.
static void draw(Overlay *o) {
  if (!s_scratch) s_scratch = (uint8_t *)calloc(WINDOW_LAYER_BYTES, 1);
  if (!s_scratch) return;
  WindowLayer saved = g_window_layer;
  g_window_layer.buffer = s_scratch;
  g_window_layer.pixels = (uint16_t *)s_scratch;
  g_window_layer.alpha = s_scratch + PLANE_BYTES;
  for (int r = 0; r < o->h; r++) {
    int y = o->y + r;
    if (y < 0 || y >= SCREEN_H) continue;
    memset(g_window_layer.alpha + y * SCREEN_W + (o->x < 0 ? 0 : o->x), 0,
           (size_t)(o->w > SCREEN_W ? SCREEN_W : o->w));
  }
  Txt_DrawString(o->text, o->x + 4, o->y + 3, 255, 255, 255, 0);
  g_window_layer = saved;
  uint8_t *fb = Disp_Begin();
  if (!fb) return;
  const uint16_t *tp = (const uint16_t *)s_scratch;
  const uint8_t *ta = s_scratch + PLANE_BYTES;
  for (int r = 0; r < o->h; r++)
    for (int c = 0; c < o->w; c++) {
      int x = o->x + c, y = o->y + r;
      if (x < 0 || x >= SCREEN_W || y < 0 || y >= SCREEN_H) continue;
      uint16_t *p = fb_at(fb, x, y);
      uint32_t u = (*p >> 1) & 0x7BEF, a = ta[y * SCREEN_W + x], o16 = tp[y * SCREEN_W + x];
      uint32_t na = 256 - a;
      uint32_t red = ((o16 & 0xF800) * a + (u & 0xF800) * na) >> 8 & 0xF800;
      uint32_t grn = ((o16 & 0x07E0) * a + (u & 0x07E0) * na) >> 8 & 0x07E0;
      uint32_t blu = ((o16 & 0x001F) * a + (u & 0x001F) * na) >> 8 & 0x001F;
      *p = (uint16_t)(red | grn | blu);
    }
  Disp_End();
  o->shown = 1;
  o->changed = 0;
}

void Notice_AfterFlush(void) {
  // The flush emptied the dirty rectangle only if it could draw; otherwise try again next pass.
  int flushed = g_dirty.left > g_dirty.right || g_dirty.top > g_dirty.bottom;
  if (!flushed) return;
  if (s_draw_notice) draw(&s_notice);
  if (s_draw_marker) draw(&s_marker);
  s_draw_notice = s_draw_marker = 0;
}
