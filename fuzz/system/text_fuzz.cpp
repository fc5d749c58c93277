// Fuzz target for the page's text: the input as a raw message buffer (as a damaged save may
// hold it) and as a script's markup, turned into text page by page from any start, as names
// and choices, and as stream lines. Every result must be valid UTF-8 without control bytes
// other than the page's line breaks, and must end where the message window ends the page.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "player/gfx/message.h"
#include "player/script/gamestate.h"
#include "player/system/textout.h"

static void check_utf8(const char *s, int allow_newline) {
  const uint8_t *u = (const uint8_t *)s;
  for (size_t i = 0; u[i];) {
    uint8_t c = u[i];
    int n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0) abort();
    if (n == 1 && c < 0x20 && !(allow_newline && c == '\n') && c != '\t') abort();
    for (int k = 1; k < n; k++)
      if ((u[i + k] & 0xC0) != 0x80) abort();
    i += (size_t)n;
  }
}

// Seeds: pages of markup as the demo writes them (Shift-JIS), and raw codes.
extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  static const char *const kSeeds[] = {
      "\x01[c255,230,150]\x81\x75\x82\xb1\x82\xf1\x82\xce\x82\xf1\x82\xcd\x81\x42[w300]\x81\x76[cd]",
      "\x82\xa0\x0a\x82\xa2\x0a\x82\xa4\x0a\x82\xa6\x0a\x82\xa8\x5c[&1][&0][$8]",
      "\xb1\xb2\xb3\xf1\x01\xf2\x01\x02\x03\xf0\x05\x81\x42\x81\x42\x81\x42\x81\x42",
  };
  for (const char *s : kSeeds) add((const uint8_t *)s, strlen(s));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return 0;
  Text_ResetExtraGlyphs();
  if (size > 0) Text_SetExtraGlyph(data[0], 0x2605);
  TextPage p;
  static char line[2 * TEXT_BODY_MAX + TEXT_NAME_MAX + 4];

  // Raw bytes as the message buffer, from the start and from every 37th position on.
  memset(&g_game, 0, sizeof g_game);
  memcpy(g_game.msg_text, data, size < (size_t)GS_MSG_TEXT_SIZE ? size : (size_t)GS_MSG_TEXT_SIZE);
  for (int from = 0; from < GS_MSG_TEXT_SIZE; from += 37) {
    Text_FromPage((const char *)data, (int)(size < 32 ? size : 32), g_game.msg_text,
                  GS_MSG_TEXT_SIZE, from, from % 50, from % 3, &p);
    if (p.end < 0 || p.end > GS_MSG_TEXT_SIZE) abort();
    check_utf8(p.name, 0);
    check_utf8(p.body, 1);
    Text_StreamLine(&p, line, sizeof line);
    check_utf8(line, 1);
    if (strchr(line, '\n') != line + strlen(line) - 1) abort();  // one line, ended
  }
  // The page from the start ends where the window turns it.
  Text_FromPage("", 1, g_game.msg_text, GS_MSG_TEXT_SIZE, 0, 0, 0, &p);
  Msg_Redraw();
  if (g_game.text_pos != p.end) abort();

  // The bytes as markup, expanded as a message command does.
  char markup[1024];
  size_t m = size < sizeof markup - 1 ? size : sizeof markup - 1;
  memcpy(markup, data, m);
  markup[m] = 0;
  memset(g_game.msg_text, 0, sizeof g_game.msg_text);
  Msg_Expand(markup, g_game.msg_text, GS_MSG_TEXT_SIZE);
  Text_FromPage(g_game.msg_text, 32, g_game.msg_text, GS_MSG_TEXT_SIZE, 0, 0, 0, &p);
  check_utf8(p.body, 1);
  Msg_Redraw();
  if (g_game.text_pos != p.end) abort();

  // As choices: the input cut into four fields.
  char choices[GS_CHOICE_COUNT][GS_CHOICE_TEXT_SIZE] = {};
  memcpy(choices, data, size < sizeof choices ? size : sizeof choices);
  Text_FromChoices(&choices[0][0], GS_CHOICE_TEXT_SIZE, GS_CHOICE_COUNT, &p);
  check_utf8(p.body, 1);
  Text_Joined(&p, line, sizeof line);
  check_utf8(line, 1);
  return 0;
}
