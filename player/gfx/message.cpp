// The message window. The message text is read through one bounded reader: every position at
// or past the 512-byte buffer reads as the end code, so neither a damaged save nor a code cut
// off at the end of the buffer can move the read position outside it. Control codes are read
// whole (a colour code may hold zero bytes), so the end of the text is the first end code that
// stands where a character or code begins.
#include "player/gfx/message.h"

#include <cstdio>
#include <cstring>

#include "common/formats.h"
#include "platform/plat.h"
#include "player/gfx/font.h"
#include "player/gfx/gfx.h"
#include "player/gfx/sprite.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/script/script.h"
#include "player/script/gameflow.h"
#include "player/shell/input.h"
#include "player/system/save.h"

MsgState g_msg = {{255, 255, 255}, 0, 0, 0, 0, {255, 255, 255}, 0};

// ---- Markup expansion ---------------------------------------------------------------------

struct Expander {
  uint8_t *out;
  int len, limit;  // limit = room for bytes before the terminator
  int full;        // set once a unit did not fit: the rest of the text is cut
};

// Emits a unit (a character or a whole code) only when all of it fits.
static void emit(Expander *e, const uint8_t *bytes, int n) {
  if (e->full) return;
  if (e->len + n > e->limit) {
    e->full = 1;
    return;
  }
  memcpy(e->out + e->len, bytes, (size_t)n);
  e->len += n;
}

// Emits a zero-terminated Shift-JIS string of at most max bytes, character by character.
static void emit_text(Expander *e, const char *s, int max) {
  const uint8_t *t = (const uint8_t *)s;
  for (int i = 0; i < max && t[i];) {
    int n = Txt_CharBytes(t[i]);
    if (n == 2 && (i + 1 >= max || t[i + 1] == 0)) break;
    emit(e, t + i, n);
    i += n;
  }
}

// A decimal number: its digits, then the byte that ends it is consumed unless it is the end of
// the text. *given says whether there was a digit, *closed whether the consumed byte was "]".
static int read_number(const uint8_t **p, int *given, int *closed) {
  const uint8_t *s = *p;
  long v = 0;
  *given = 0;
  while (*s >= '0' && *s <= '9') {
    if (v < 100000000) v = v * 10 + (*s - '0');
    *given = 1;
    s++;
  }
  *closed = *s == ']' || *s == 0;
  if (*s) s++;
  *p = s;
  return (int)v;
}

static void skip_tag(const uint8_t **p, int closed) {
  if (closed) return;
  const uint8_t *s = *p;
  while (*s && *s != ']') s++;
  if (*s) s++;
  *p = s;
}

static uint8_t clamp_byte(int v) { return (uint8_t)(v > 255 ? 255 : v); }

// One tag after its "[": the tag letter and its arguments, up to and with the closing "]".
static void expand_tag(Expander *e, const uint8_t **p) {
  const uint8_t *s = *p;
  uint8_t tag = *s++;
  int given = 0, closed = 0;
  if (tag == ']') {  // "[]": the tag ends where it began and gives nothing
    *p = s;
    return;
  }
  if (tag == '$') {
    int n = read_number(&s, &given, &closed);
    if (given && (n == 8 || n == 9)) emit_text(e, g_game.names[n - 8], GS_NAME_SIZE);
  } else if (tag == '&') {
    int n = read_number(&s, &given, &closed);
    uint8_t code[2] = {MSG_EXTRA, clamp_byte(n)};
    emit(e, code, 2);
  } else if (tag == 'c' && *s == 'd') {
    uint8_t code[4] = {MSG_COLOUR, 255, 255, 255};
    emit(e, code, 4);
  } else if (tag == 'c') {
    // A component given as 0 is stored as 1, so a colour code never holds a zero byte for a
    // component that was written; one that was not given stays 0.
    uint8_t code[4] = {MSG_COLOUR, 0, 0, 0};
    for (int k = 1; k <= 3 && !closed; k++) {
      int v = read_number(&s, &given, &closed);
      if (!given) break;
      code[k] = v == 0 ? 1 : clamp_byte(v);
    }
    emit(e, code, 4);
  } else if (tag == 'w') {
    int n = read_number(&s, &given, &closed);
    if (n <= 0) n = 1000;
    int d = n / 100;
    uint8_t code[2] = {MSG_PAUSE, clamp_byte(d == 0 ? 1 : d)};
    emit(e, code, 2);
  }
  if (tag == 0) s--;  // "[" at the very end: nothing to skip
  skip_tag(&s, closed);
  *p = s;
}

static int expand(const char *text, char *out, int cap) {
  if (!out || cap <= 0) return 0;
  Expander e = {(uint8_t *)out, 0, cap - 1, 0};
  const uint8_t *s = (const uint8_t *)(text ? text : "");
  while (*s && !e.full) {
    // A lead byte is copied with its second byte. Single-byte katakana (0xA0..0xDF) are one
    // character each, as the window reads them: paired, the byte after one would be taken
    // with it, so a tag behind it would show as text and the last of an odd run would be lost.
    if (*s >= 0x80 && Txt_CharBytes(*s) == 2) {
      if (s[1] == 0) break;  // a lead byte without its second byte
      emit(&e, s, 2);
      s += 2;
    } else if (*s == '[') {
      s++;
      if (*s == 0) break;  // "[" at the end ends the text
      expand_tag(&e, &s);
    } else {
      emit(&e, s, 1);
      s++;
    }
  }
  out[e.len] = 0;
  return e.len;
}

void Msg_Expand(const char *text, char *out, int cap) { expand(text, out, cap); }

// Bytes of the unit that starts with c at this position (0 for the end code).
static int unit_bytes(const uint8_t *t, int pos, int cap) {
  uint8_t c = t[pos];
  if (c == 0) return 0;
  int n = 1;
  if (c == MSG_PAUSE || c == MSG_EXTRA) n = 2;
  else if (c == MSG_COLOUR) n = 4;
  else if (c != MSG_NEWLINE && c != MSG_NO_WAIT) n = Txt_CharBytes(c);
  if (pos + n > cap) return 0;                                      // cut off by the buffer
  if (n == 2 && c != MSG_PAUSE && c != MSG_EXTRA && t[pos + 1] == 0) return 0;  // lone lead byte
  return n;
}

int Msg_UnitBytes(const char *text, int pos, int cap) {
  if (!text || pos < 0 || pos >= cap) return 0;
  return unit_bytes((const uint8_t *)text, pos, cap);
}

int Msg_TextLength(const char *text, int cap) {
  if (!text || cap <= 0) return 0;
  const uint8_t *t = (const uint8_t *)text;
  int pos = 0;
  while (pos < cap) {
    int n = unit_bytes(t, pos, cap);
    if (n == 0) break;
    pos += n;
  }
  return pos < cap ? pos : cap;
}

// ---- Text display -------------------------------------------------------------------------

static const uint8_t *msg(void) { return (const uint8_t *)g_game.msg_text; }

static uint32_t elapsed_since(uint32_t then) {
  uint32_t d = Plat_Ticks() - then;
  return (int32_t)d < 0 ? 0 : d;  // a tick before `then` counts as no time
}

enum { ITEM_NEXT, ITEM_PAGE_DONE, ITEM_PAUSED };

// Where a page is laid out: its text (cap bytes; every position at or past cap reads as the end
// code), the read position, column and line, and the place of column 0 on line 0. The message
// window lays out the message text at (WIN_TEXT_X, WIN_TEXT_Y); the history draws past pages
// elsewhere with the same rules, so a page looks there as it looked in the window.
struct Layout {
  const uint8_t *text;
  int cap;
  int pos, col, line;
  int x0, y0;
  int live;  // typing: a pause starts, the no-wait code is taken, each cell is marked dirty
};

static uint8_t at(const Layout *l, int pos) { return pos >= 0 && pos < l->cap ? l->text[pos] : 0; }

static Layout window_layout(int live) {
  Layout l = {msg(), GS_MSG_TEXT_SIZE, g_game.text_pos, g_game.text_column, g_game.text_line,
              WIN_TEXT_X, WIN_TEXT_Y, live};
  return l;
}

static void store_layout(const Layout *l) {
  g_game.text_pos = l->pos;
  g_game.text_column = l->col;
  g_game.text_line = l->line;
}

static void draw_char(const Layout *l, const uint8_t *t) {
  int x = l->x0 + 6 * l->col, y = l->y0 + WIN_LINE_H * l->line;
  if (Save_DisplayFlags() & SAVE_DISP_TEXT_SHADOW) Glyph_Draw(x + 1, y + 1, (const char *)t, 0, 0, 0);
  Glyph_Draw(x, y, (const char *)t, g_msg.text_colour[0], g_msg.text_colour[1],
             g_msg.text_colour[2]);
  if (l->live) Gfx_MarkDirty(x, y, 13, 13);
}

// Handles the item at the read position. Live display pauses and takes the no-wait code;
// a redraw skips both and marks nothing dirty.
static int handle_item(Layout *l) {
  int pos = l->pos;
  if (pos < 0 || pos >= l->cap) return ITEM_PAGE_DONE;
  uint8_t c = at(l, pos);
  int n = unit_bytes(l->text, pos, l->cap);
  if (n == 0) return ITEM_PAGE_DONE;
  switch (c) {
    case MSG_NEWLINE:
      l->pos = pos + 1;
      if (at(l, pos + 1) == 0) return ITEM_NEXT;  // a trailing line break starts no line
      if (l->line >= WIN_LAST_LINE) return ITEM_PAGE_DONE;
      l->col = 0;
      l->line++;
      return ITEM_NEXT;
    case MSG_NO_WAIT:
      if (l->live) g_msg.no_wait_flag = 1;
      l->pos = pos + 1;
      return ITEM_NEXT;
    case MSG_PAUSE:
      l->pos = pos + 2;
      if (!l->live) return ITEM_NEXT;
      Game_StartTextPause((uint32_t)at(l, pos + 1) * 100);
      return ITEM_PAUSED;
    case MSG_COLOUR:
      g_msg.text_colour[0] = at(l, pos + 1);
      g_msg.text_colour[1] = at(l, pos + 2);
      g_msg.text_colour[2] = at(l, pos + 3);
      l->pos = pos + 4;
      return ITEM_NEXT;
    default:
      break;
  }
  // A character: one that may begin a line wraps after column 47 on lines 0 and 1; closing
  // punctuation hangs at the end of its line instead.
  const uint8_t *t = l->text + pos;
  if (l->col >= WIN_COLUMNS && l->line < WIN_LAST_LINE && Txt_KinsokuClass((const char *)t) != 1) {
    l->col = 0;
    l->line++;
  }
  draw_char(l, t);
  l->pos = pos + n;
  l->col += n;
  return ITEM_NEXT;
}

static int text_delay(void) {
  switch (Save_TextSpeed()) {
    case SAVE_SPEED_FAST: return 20;
    case SAVE_SPEED_INSTANT: return 0;
    default: return 40;
  }
}

// The text colour in force where the page on screen began, so that drawing the page again
// gives every character the colour it was typed in.
static void begin_page(void) {
  memcpy(g_msg.page_colour, g_msg.text_colour, sizeof g_msg.page_colour);
  g_msg.page_started = 1;
}

int Msg_Step(void) {
  int delay = text_delay();
  // The click is taken first: it is used up at every speed, the instant one included, so a tap
  // that arrives while a page is put out never turns the page that has just appeared.
  int click = Inp_TakeClick();
  int all = click != 0 || delay == 0 || Inp_IsSkipping();
  if (!all) {
    if (elapsed_since(g_msg.last_char_time) < (uint32_t)delay) return 0;
    g_msg.last_char_time = Plat_Ticks();
  }
  if (g_game.text_pos == 0) {
    begin_page();
    Win_DrawNamePlate();
  }
  Layout l = window_layout(1);
  for (;;) {
    int r = handle_item(&l);
    store_layout(&l);
    if (r == ITEM_PAGE_DONE) return 1;
    if (r == ITEM_PAUSED || !all) return 0;
  }
}

// Lays the page out again from its start up to `stop` (the end of the page when stop < 0),
// in the colour it began with.
static void redraw_until(int stop) {
  if (!g_msg.page_started) begin_page();  // a page shown by a load: it starts in today's colour
  memcpy(g_msg.text_colour, g_msg.page_colour, sizeof g_msg.text_colour);
  g_game.text_pos = 0;
  g_game.text_column = 0;
  g_game.text_line = 0;
  Win_DrawNamePlate();
  Layout l = window_layout(0);
  while ((stop < 0 || l.pos < stop) && handle_item(&l) == ITEM_NEXT) {
  }
  store_layout(&l);
}

void Msg_Redraw(void) { redraw_until(-1); }

void Msg_RedrawTyped(void) {
  int pos = g_game.text_pos, col = g_game.text_column, line = g_game.text_line;
  if (pos <= 0) return;  // nothing of the page is out yet
  uint8_t colour[3];
  memcpy(colour, g_msg.text_colour, sizeof colour);
  redraw_until(pos);
  // The replay ends where typing stopped; what it found there is kept as it was.
  g_game.text_pos = pos;
  g_game.text_column = col;
  g_game.text_line = line;
  memcpy(g_msg.text_colour, colour, sizeof colour);
}

void Msg_DrawText(const char *text, int len, int x, int y, const uint8_t colour[3]) {
  uint8_t saved[3];
  memcpy(saved, g_msg.text_colour, sizeof saved);
  memcpy(g_msg.text_colour, colour, sizeof saved);
  Layout l = {(const uint8_t *)text, len, 0, 0, 0, x, y, 0};
  while (handle_item(&l) == ITEM_NEXT) {
  }
  memcpy(g_msg.text_colour, saved, sizeof saved);
}

int Msg_PageChars(void) {
  int n = 0, pos = 0, stop = g_game.text_pos;
  while (pos < stop && pos < GS_MSG_TEXT_SIZE) {
    int k = unit_bytes(msg(), pos, GS_MSG_TEXT_SIZE);
    if (k == 0) break;
    uint8_t c = msg()[pos];
    if (c != MSG_NEWLINE && c != MSG_NO_WAIT && c != MSG_PAUSE && c != MSG_COLOUR) n++;
    pos += k;
  }
  return n;
}

int Msg_PageEnd(void) {
  int click = Inp_TakeClick();
  if (click == 2) {
    Win_Hide();  // the engine waits for the next click with the window hidden
    return 0;
  }
  if (click != 1 && !Inp_IsSkipping()) {
    Win_AnimateIcon();
    return 0;
  }
  int len = Msg_TextLength(g_game.msg_text, GS_MSG_TEXT_SIZE);
  int pos = g_game.text_pos;
  if (pos > 0 && pos < len) {
    // The page ended at a page break: the rest becomes the next page.
    memmove(g_game.msg_text, g_game.msg_text + pos, (size_t)(len - pos));
    memset(g_game.msg_text + (len - pos), 0, (size_t)(GS_MSG_TEXT_SIZE - (len - pos)));
  } else {
    memset(g_game.msg_text, 0, sizeof g_game.msg_text);
    memset(g_game.speaker, 0, sizeof g_game.speaker);
  }
  g_game.text_pos = 0;
  g_game.text_column = 0;
  g_game.text_line = 0;
  g_msg.page_started = 0;
  Win_ClearText();
  return 1;
}

int Msg_TakeNoWait(void) {
  int f = g_msg.no_wait_flag;
  g_msg.no_wait_flag = 0;
  return f;
}

void Msg_Append(const char *text, int32_t message_id) {
  if (Msg_TextLength(g_game.msg_text, GS_MSG_TEXT_SIZE) == 0) g_msg.page_started = 0;  // a new page
  int seen = Read_Get(message_id);
  int mode = Save_SkipMode();
  if (seen && mode == SAVE_SKIP_READ_AUTO) Inp_SetSkip(1);
  if (!seen && mode != SAVE_SKIP_ALWAYS) Inp_SetSkip(0);
  Read_Set(message_id);
  int end = Msg_TextLength(g_game.msg_text, GS_MSG_TEXT_SIZE - 1);
  expand(text, g_game.msg_text + end, GS_MSG_TEXT_SIZE - end);
  g_mode = MODE_TEXT;
  g_msg.last_char_time = Plat_Ticks();
}

void Msg_SetSpeaker(const char *text) { expand(text, g_game.speaker, (int)sizeof g_game.speaker); }

// ---- Window -------------------------------------------------------------------------------

// Copies part of an image into the window layer, pixels and alpha (an image without an alpha
// plane is opaque), clipped to the image and to the screen.
static void layer_put(const ImageRecord *img, int sx, int sy, int w, int h, int dx, int dy,
                      int blend) {
  if (!img || !g_window_layer.buffer) return;
  const uint16_t *pix = Img_Pixels(img);
  const uint8_t *alpha = Img_Alpha(img);
  for (int row = 0; row < h; row++) {
    int iy = sy + row, y = dy + row;
    if (iy < 0 || (uint32_t)iy >= img->height || y < 0 || y >= SCREEN_H) continue;
    for (int col = 0; col < w; col++) {
      int ix = sx + col, x = dx + col;
      if (ix < 0 || (uint32_t)ix >= img->width || x < 0 || x >= SCREEN_W) continue;
      size_t s = (size_t)iy * img->width + (size_t)ix, o = (size_t)y * SCREEN_W + (size_t)x;
      uint32_t a = alpha ? alpha[s] : 255;
      if (!blend) {
        g_window_layer.pixels[o] = pix[s];
        g_window_layer.alpha[o] = (uint8_t)a;
        continue;
      }
      uint32_t p = pix[s], d = g_window_layer.pixels[o], na = 256 - a;
      uint32_t r = ((p & 0xF800) * a + (d & 0xF800) * na) >> 8 & 0xF800;
      uint32_t g = ((p & 0x07E0) * a + (d & 0x07E0) * na) >> 8 & 0x07E0;
      uint32_t b = ((p & 0x001F) * a + (d & 0x001F) * na) >> 8 & 0x001F;
      g_window_layer.pixels[o] = (uint16_t)(r | g | b);
      uint32_t q = g_window_layer.alpha[o];
      g_window_layer.alpha[o] = (uint8_t)(q + (((255 - q) * (a + 1)) >> 8));
    }
  }
}

static void clear_layer(void) {
  if (g_window_layer.buffer) memset(g_window_layer.buffer, 0, WINDOW_LAYER_BYTES);
}

static void put_frame(void) {
  layer_put(g_window_images.frame, 0, 0, WIN_W, WIN_H, WIN_X, WIN_Y, 0);
}

static void mark_all(void) { Gfx_MarkDirty(0, 0, SCREEN_W, SCREEN_H); }

void Win_DrawNamePlate(void) {
  char name[sizeof g_game.speaker];
  memcpy(name, g_game.speaker, sizeof name);
  name[sizeof name - 1] = 0;
  if (name[0]) {
    int k = (int)strlen(name) / 2;
    layer_put(g_window_images.plates, 0, WIN_PLATE_H * k, WIN_PLATE_W, WIN_PLATE_H, WIN_X, WIN_Y,
              0);
    Txt_DrawString(name, WIN_NAME_X, WIN_NAME_Y, g_msg.text_colour[0], g_msg.text_colour[1],
                   g_msg.text_colour[2], 0);
  }
  Gfx_MarkDirty(WIN_X, WIN_Y, WIN_PLATE_W, WIN_PLATE_H);
}

void Win_Show(void) {
  Win_DrawNamePlate();
  if (window_shown) return;
  put_frame();
  Msg_Redraw();
  window_shown = 1;
  g_msg.icon_frame = 0;
  g_msg.icon_time = Plat_Ticks();
  mark_all();
}

void Win_Hide(void) {
  if (!window_shown) return;
  window_shown = 0;
  clear_layer();
  Gfx_MarkDirty(WIN_X, WIN_Y, WIN_W, WIN_H);
}

int Win_IsShown(void) { return window_shown; }

void Win_ClearText(void) {
  if (!window_shown) return;
  clear_layer();
  put_frame();
  Gfx_MarkDirty(WIN_X, WIN_Y, WIN_W, WIN_H);
}

void Win_Refresh(void) {
  if (!window_shown) return;
  put_frame();
  Msg_Redraw();
}

void Win_RefreshTyped(void) {
  if (!window_shown) return;
  put_frame();
  Msg_RedrawTyped();
}

void Win_PutFrame(int x, int y) { layer_put(g_window_images.frame, 0, 0, WIN_W, WIN_H, x, y, 0); }

void Win_PutNamePlate(const char *name, int x, int y, const uint8_t colour[3]) {
  char buf[GS_NAME32];
  snprintf(buf, sizeof buf, "%s", name ? name : "");
  if (!buf[0]) return;
  int k = (int)strlen(buf) / 2;
  layer_put(g_window_images.plates, 0, WIN_PLATE_H * k, WIN_PLATE_W, WIN_PLATE_H, x, y, 0);
  Txt_DrawString(buf, x + WIN_NAME_X - WIN_X, y + WIN_NAME_Y - WIN_Y, colour[0], colour[1],
                 colour[2], 0);
}

void Win_AnimateIcon(void) {
  if (!window_shown || elapsed_since(g_msg.icon_time) < WIN_ICON_MS) return;
  g_msg.icon_time = Plat_Ticks();
  // The frame's own pixels under the icon first, then the icon frame blended over them.
  layer_put(g_window_images.frame, WIN_ICON_X - WIN_X, WIN_ICON_Y - WIN_Y, WIN_ICON_SIZE,
            WIN_ICON_SIZE, WIN_ICON_X, WIN_ICON_Y, 0);
  layer_put(g_window_images.icon, WIN_ICON_SIZE * g_msg.icon_frame, 0, WIN_ICON_SIZE,
            WIN_ICON_SIZE, WIN_ICON_X, WIN_ICON_Y, 1);
  Gfx_MarkDirty(WIN_ICON_X, WIN_ICON_Y, WIN_ICON_SIZE, WIN_ICON_SIZE);
  g_msg.icon_frame = (g_msg.icon_frame + 1) % WIN_ICON_FRAMES;
}

// ---- Choices ------------------------------------------------------------------------------

static int choice_count(void) {
  int n = g_game.choice_count;
  return n < 0 ? 0 : n > GS_CHOICE_COUNT ? GS_CHOICE_COUNT : n;
}

// Choice i as a terminated string (a damaged save may leave the field unterminated).
static const char *choice_text(int i, char *buf) {
  memcpy(buf, g_game.choice_text[i], GS_CHOICE_TEXT_SIZE);
  buf[GS_CHOICE_TEXT_SIZE - 1] = 0;
  return buf;
}

static void draw_choice(int i, int r, int g, int b, int shadow_grey) {
  char buf[GS_CHOICE_TEXT_SIZE];
  Txt_DrawString(choice_text(i, buf), WIN_CHOICE_X, WIN_CHOICE_Y + WIN_CHOICE_H * i, r, g, b,
                 shadow_grey);
}

void Win_ShowChoices(void) {
  window_shown = 1;
  clear_layer();
  Spr_Show(SPR_CHOICE_FRAME_ID, 1, 0);
  for (int i = 0; i < choice_count(); i++) draw_choice(i, 0, 0, 0, 192);
  Gfx_Compose();
  Gfx_CopyRect(PLANE_DISPLAY, PLANE_SCENE, 0, 0, SCREEN_W, SCREEN_H);
}

void Win_HighlightChoice(int old_row, int new_row) {
  int longest = 0;
  char buf[GS_CHOICE_TEXT_SIZE];
  for (int i = 0; i < choice_count(); i++) {
    int n = (int)strlen(choice_text(i, buf));
    if (n > longest) longest = n;
  }
  int w = 6 * longest + 1;
  if (old_row >= 0 && old_row < choice_count()) {
    int y = WIN_CHOICE_Y + WIN_CHOICE_H * old_row;
    draw_choice(old_row, 0, 0, 0, 192);
    Gfx_InvertRect(PLANE_DISPLAY, WIN_CHOICE_X, y, w, 13);
    Gfx_MarkDirty(WIN_CHOICE_X, y, w, 13);
  }
  if (new_row >= 0 && new_row < choice_count()) {
    int y = WIN_CHOICE_Y + WIN_CHOICE_H * new_row;
    draw_choice(new_row, 255, 255, 255, 64);
    Gfx_InvertRect(PLANE_DISPLAY, WIN_CHOICE_X, y, w, 13);
    Gfx_MarkDirty(WIN_CHOICE_X, y, w, 13);
  }
}

void Win_HideChoices(void) {
  Spr_Show(SPR_CHOICE_FRAME_ID, 0, 0);
  Gfx_Compose();
  Gfx_CopyRect(PLANE_DISPLAY, PLANE_SCENE, 0, 0, SCREEN_W, SCREEN_H);
  window_shown = 0;
  clear_layer();
  mark_all();
}
