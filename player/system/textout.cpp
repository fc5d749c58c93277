// Text of pages as readers see it, and the stream and feed that carry it. The layout walk
// below follows the message window's (player/gfx/message.cpp) item by item: the same unit
// lengths, the same trailing-line-break rule, the same wrap after column 47 with closing
// punctuation hanging, the same page end on the last line. Only what it emits differs.
#include "player/system/textout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "platform/textfeed.h"
#include "player/gfx/font.h"
#include "player/gfx/message.h"
#include "player/script/gamestate.h"
#include "player/shell/shell.h"
#include "player/system/hostconf.h"

enum : uint32_t { TEXT_REPLACEMENT = 0xFFFD };

// Process lifetime: the character of each extra glyph cell (0 = none).
static uint32_t s_extra[TEXT_EXTRA_GLYPHS];

// ---- UTF-8 --------------------------------------------------------------------------------

struct Utf8Out {
  char *buf;
  size_t cap, len;  // cap includes the terminator
};

static void put_bytes(Utf8Out *o, const char *s, size_t n) {
  if (o->len + n + 1 > o->cap) return;  // a character that does not fit is left out whole
  memcpy(o->buf + o->len, s, n);
  o->len += n;
  o->buf[o->len] = 0;
}

static void put_cp(Utf8Out *o, uint32_t cp) {
  char b[4];
  size_t n;
  if (cp < 0x80) {
    b[0] = (char)cp;
    n = 1;
  } else if (cp < 0x800) {
    b[0] = (char)(0xC0 | cp >> 6);
    b[1] = (char)(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    b[0] = (char)(0xE0 | cp >> 12);
    b[1] = (char)(0x80 | (cp >> 6 & 0x3F));
    b[2] = (char)(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = (char)(0xF0 | cp >> 18);
    b[1] = (char)(0x80 | (cp >> 12 & 0x3F));
    b[2] = (char)(0x80 | (cp >> 6 & 0x3F));
    b[3] = (char)(0x80 | (cp & 0x3F));
    n = 4;
  }
  put_bytes(o, b, n);
}

// A code point that may stand in the text: a character, not a control, a surrogate, a
// private-use character or a non-character.
static int printable(uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  if (cp >= 0xD800 && cp < 0xE000) return 0;
  if (cp >= 0xE000 && cp < 0xF900) return 0;  // private use: no sure character
  if (cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF) return 0;
  if (cp >= 0xF0000) return 0;  // supplementary private use
  return 1;
}

// One character of n bytes at t. Control bytes are dropped; what has no sure character is
// U+FFFD.
static void put_char(Utf8Out *o, const uint8_t *t, int n) {
  uint8_t c = t[0];
  if (c == MSG_EXTRA) {
    uint32_t cp = s_extra[t[1]];
    put_cp(o, cp ? cp : TEXT_REPLACEMENT);
    return;
  }
  if (n == 1 && (c < 0x20 || c == 0x7F)) return;  // drawn as an empty cell: nothing to read
  if (n == 1 && c < 0x80) {
    put_cp(o, c);
    return;
  }
  // Lead bytes above 0xEF hold no character of the font (user-defined area, or nothing).
  uint32_t cp = c > 0xEF ? 0 : Plat_SjisCharToUnicode(t, n);
  put_cp(o, cp && printable(cp) ? cp : TEXT_REPLACEMENT);
}

// ---- Pages --------------------------------------------------------------------------------

static uint8_t byte_at(const uint8_t *t, int cap, int pos) { return pos >= 0 && pos < cap ? t[pos] : 0; }

void Text_FromPage(const char *speaker, int speaker_cap, const char *text, int cap, int from,
                   int col, int line, TextPage *out) {
  memset(out, 0, sizeof *out);
  if (speaker && speaker_cap > 0) {
    Text_FromChoices(speaker, speaker_cap, 1, out);  // a name is drawn as a choice is
    memcpy(out->name, out->body, sizeof out->name - 1);  // 32 bytes give at most 96
    memset(out->body, 0, sizeof out->body);
    out->is_choices = 0;
  }
  Utf8Out o = {out->body, sizeof out->body, 0};
  const uint8_t *t = (const uint8_t *)text;
  if (!t || cap < 0) cap = 0;
  int pos = from < 0 ? 0 : from;
  if (line < 0) line = 0;
  if (col < 0) col = 0;
  while (pos < cap) {
    int n = Msg_UnitBytes(text, pos, cap);
    if (n == 0) break;
    uint8_t c = t[pos];
    if (c == MSG_NEWLINE) {
      pos++;
      if (byte_at(t, cap, pos) == 0) continue;  // a trailing line break starts no line
      if (line >= WIN_LAST_LINE) break;         // the page ends here
      col = 0;
      line++;
      put_bytes(&o, "\n", 1);
      continue;
    }
    if (c == MSG_NO_WAIT || c == MSG_PAUSE || c == MSG_COLOUR) {
      pos += n;
      continue;
    }
    // The window wraps here; the reader's text runs on.
    if (col >= WIN_COLUMNS && line < WIN_LAST_LINE && Txt_KinsokuClass((const char *)t + pos) != 1) {
      col = 0;
      line++;
    }
    put_char(&o, t + pos, n);
    pos += n;
    col += n;
  }
  out->end = pos < cap ? pos : cap;
  // A line break that ends the text so far carries nothing to read.
  while (o.len > 0 && o.buf[o.len - 1] == '\n') o.buf[--o.len] = 0;
}

// A string drawn on one line (a name, a choice): its characters to its end or to a lead byte
// cut off by it, with the codes the markup makes left out.
static void put_string(Utf8Out *o, const uint8_t *s, int cap) {
  for (int i = 0; i < cap && s[i];) {
    uint8_t c = s[i];
    int n = c == MSG_PAUSE || c == MSG_EXTRA ? 2 : c == MSG_COLOUR ? 4 : Txt_CharBytes(c);
    if (i + n > cap) break;
    if (n >= 2 && s[i + 1] == 0) break;
    if (c != MSG_PAUSE && c != MSG_COLOUR) put_char(o, s + i, n);
    i += n;
  }
}

void Text_FromChoices(const char *texts, int text_cap, int count, TextPage *out) {
  memset(out, 0, sizeof *out);
  out->is_choices = 1;
  Utf8Out o = {out->body, sizeof out->body, 0};
  if (!texts || text_cap <= 0) count = 0;
  for (int i = 0; i < count; i++) {
    if (i) put_bytes(&o, "\n", 1);
    put_string(&o, (const uint8_t *)texts + (size_t)i * text_cap, text_cap);
  }
}

int Text_Joined(const TextPage *p, char *out, size_t cap) {
  if (!out || cap == 0) return 0;
  int n = p->name[0] ? snprintf(out, cap, "%s\n%s", p->name, p->body) : snprintf(out, cap, "%s", p->body);
  return n < 0 ? 0 : (size_t)n >= cap ? (int)cap - 1 : n;
}

int Text_StreamLine(const TextPage *p, char *out, size_t cap) {
  if (!out || cap == 0) return 0;
  Utf8Out o = {out, cap, 0};
  out[0] = 0;
  for (int field = 0; field < 2; field++) {
    if (field) put_bytes(&o, "\t", 1);
    for (const char *s = field ? p->body : p->name; *s; s++) {
      if (*s == '\n') put_bytes(&o, "\\n", 2);
      else if (*s == '\\') put_bytes(&o, "\\\\", 2);
      else put_bytes(&o, s, 1);
    }
  }
  if (o.len + 2 > o.cap) o.len = o.cap - 2;  // the line always ends
  put_bytes(&o, "\n", 1);
  return (int)o.len;
}

// ---- Extra glyphs -------------------------------------------------------------------------

void Text_SetExtraGlyph(int n, uint32_t codepoint) {
  if (n < 0 || n >= TEXT_EXTRA_GLYPHS) return;
  s_extra[n] = printable(codepoint) ? codepoint : 0;
}

uint32_t Text_ExtraGlyph(int n) { return n >= 0 && n < TEXT_EXTRA_GLYPHS ? s_extra[n] : 0; }

void Text_ResetExtraGlyphs(void) { memset(s_extra, 0, sizeof s_extra); }

// One UTF-8 character making up all of s, or 0.
static uint32_t one_char(const char *s) {
  const uint8_t *u = (const uint8_t *)s;
  size_t n = strlen(s);
  if (n == 1 && u[0] < 0x80) return u[0];
  int len = u[0] >= 0xF0 && u[0] < 0xF5 ? 4 : u[0] >= 0xE0 ? 3 : u[0] >= 0xC2 ? 2 : 0;
  if (len == 0 || (size_t)len != n || u[0] >= 0xF5) return 0;
  uint32_t cp = u[0] & (0x7F >> len);
  for (int i = 1; i < len; i++) {
    if ((u[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (u[i] & 0x3F);
  }
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  return cp >= kMin[len] ? cp : 0;  // overlong forms are not characters
}

static char *trim(char *s) {
  while (*s == ' ' || *s == '\t') s++;
  size_t n = strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r')) s[--n] = 0;
  return s;
}

// "n = X": 1 and the cell and character when the line is one.
static int parse_glyph_line(char *line, int *cell, uint32_t *cp) {
  char *eq = strchr(line, '=');
  if (!eq) return 0;
  *eq = 0;
  char *key = trim(line), *val = trim(eq + 1), *end;
  if (!*key) return 0;
  long n = strtol(key, &end, 10);
  if (*end || n < 0 || n >= TEXT_EXTRA_GLYPHS) return 0;
  uint32_t c;
  if ((val[0] == 'U' || val[0] == 'u') && val[1] == '+' && val[2]) {
    unsigned long v = strtoul(val + 2, &end, 16);
    c = *end || v > 0x10FFFF ? 0 : (uint32_t)v;
  } else {
    c = one_char(val);
  }
  if (!printable(c)) return 0;
  *cell = (int)n;
  *cp = c;
  return 1;
}

int Text_LoadExtraGlyphs(const char *sjis_path) {
  Text_ResetExtraGlyphs();
  FILE *f = sjis_path ? Plat_FOpen(sjis_path, "rb") : nullptr;
  if (!f) return 0;
  char line[256];
  int named = 0, bad = 0, first_bad = 0, number = 0, unreadable;
  while (Plat_ReadLine(f, line, sizeof line, &unreadable)) {
    number++;
    char *s = trim(line);
    if (!unreadable && (!*s || *s == '#')) continue;
    int cell;
    uint32_t cp;
    if (!unreadable && parse_glyph_line(s, &cell, &cp)) {
      if (!s_extra[cell]) named++;
      s_extra[cell] = cp;
    } else if (!bad++) {
      first_bad = number;
    }
  }
  fclose(f);
  if (bad)
    fprintf(stderr, "player: FONTEX.txt: %d line%s ignored (first at line %d)\n", bad,
            bad == 1 ? "" : "s", first_bad);
  return named;
}

// ---- Outputs ------------------------------------------------------------------------------

// Process lifetime: where the text goes, and how far the message buffer's page has gone out.
static int s_feed_on;
static int s_put_out_end = -1;  // message position up to which the page on screen went out

static int outputs_open(void) { return LineOut_IsOpen() || s_feed_on; }

static void emit(const TextPage *p) {
  if (LineOut_IsOpen()) {
    static char line[2 * TEXT_BODY_MAX + TEXT_NAME_MAX + 4];
    int n = Text_StreamLine(p, line, sizeof line);
    LineOut_Write(line, (size_t)n);
  }
  if (s_feed_on) {
    static char text[TEXT_BODY_MAX + TEXT_NAME_MAX + 2];
    int n = Text_Joined(p, text, sizeof text);
    WsFeed_Send(text, (size_t)n);
  }
}

int Text_StartOutputs(const char *stream_path) {
  int ok = 1;
  // The characters of the game's extra glyphs, when the game folder names them.
  char path[SHELL_PATH_MAX + 16];
  snprintf(path, sizeof path, "%sFONTEX.txt", Sys_ModuleDir());
  Text_LoadExtraGlyphs(path);
  if (stream_path && !LineOut_Open(stream_path)) ok = 0;
  if (HostConf_GetInt(HOSTCONF_TEXT_FEED)) {
    const char *address = HostConf_Get(HOSTCONF_TEXT_FEED_ADDRESS);
    int port = HostConf_GetInt(HOSTCONF_TEXT_FEED_PORT);
    s_feed_on = WsFeed_Start(address[0] ? address : "127.0.0.1", port);
    if (s_feed_on)
      fprintf(stderr, "player: text feed at ws://%s%s%s:%d/\n", strchr(address, ':') ? "[" : "",
              address, strchr(address, ':') ? "]" : "", WsFeed_Port());
    else
      ok = 0;
  }
  s_put_out_end = -1;
  return ok;
}

void Text_StopOutputs(void) {
  LineOut_Close();
  if (s_feed_on) WsFeed_Stop();
  s_feed_on = 0;
}

void Text_NoteText(int from, int col, int line) {
  if (!outputs_open()) return;
  if (from == 0) s_put_out_end = -1;                       // a new page
  if (s_put_out_end >= 0 && from < s_put_out_end) return;  // put out already
  TextPage p;
  Text_FromPage(g_game.speaker, (int)sizeof g_game.speaker, g_game.msg_text, GS_MSG_TEXT_SIZE,
                from, col, line, &p);
  s_put_out_end = p.end;
  if (p.end > from && p.body[0]) emit(&p);
}

void Text_NoteChoices(void) {
  if (!outputs_open()) return;
  int k = g_game.choice_count;
  if (k <= 0) return;
  if (k > GS_CHOICE_COUNT) k = GS_CHOICE_COUNT;
  TextPage p;
  Text_FromChoices(&g_game.choice_text[0][0], GS_CHOICE_TEXT_SIZE, k, &p);
  emit(&p);
}

void Text_NotePageTurned(void) { s_put_out_end = -1; }
