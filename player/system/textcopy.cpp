// The copy key: the current page as text, into the clipboard, with a notice.
#include "player/system/textcopy.h"

#include <cstring>

#include "platform/video.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/system/backlog.h"
#include "player/system/notice.h"

// Chooses the page a reader would expect to copy, joins its name and body and puts the result on
// the clipboard. The page held since the skip key went down comes first unless the history is
// open; then the history's highlighted page, the choices, the message text and the newest history
// page are tried in that order. Text_NoteSkipKey must hear of both press and release, as it takes
// and drops the held page.
static const char s_txt_copied[] = "\x83\x52\x83\x73\x81\x5b\x82\xb5\x82\xdc\x82\xb5\x82\xbd";  // コピーしました
static const char s_txt_failed[] = "\x83\x52\x83\x73\x81\x5b\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // コピーできません
static const char s_txt_nothing[] = "\x83\x52\x83\x73\x81\x5b\x82\xb7\x82\xe9\x95\xb6\x8f\xcd\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";  // コピーする文章がありません

// Process lifetime: the page on screen when the skip key went down, while it is held.
static TextPage s_held_page;
// Set only if the press found text; otherwise copying looks at the live screen.
static int s_held;

static int history_page(int i, TextPage *out) {
  const char *speaker, *text;
  int len;
  if (!Backlog_Page(i, &speaker, &text, &len, nullptr)) return 0;
  Text_FromPage(speaker, GS_NAME32, text, len, 0, 0, 0, out);
  return 1;
}

// What is on screen now, without the held page.
static int page_on_screen(TextPage *out) {
  if (Backlog_IsOpen()) return history_page(Backlog_Cursor(), out);
  int k = g_game.choice_count;
  if ((g_mode == MODE_CHOICE || g_mode == MODE_CHOICE_HIDDEN) && k > 0) {
    Text_FromChoices(&g_game.choice_text[0][0], GS_CHOICE_TEXT_SIZE,
                     k > GS_CHOICE_COUNT ? GS_CHOICE_COUNT : k, out);
    // A choice list without readable text ends the search here.
    return out->body[0] != 0;
  }
  if (g_game.msg_text[0]) {
    Text_FromPage(g_game.speaker, (int)sizeof g_game.speaker, g_game.msg_text, GS_MSG_TEXT_SIZE,
                  0, 0, 0, out);
    // A message made only of control codes gives an empty body, so the search goes on to the
    // history.
    if (out->body[0]) return 1;
  }
  return history_page(Backlog_Count() - 1, out) && out->body[0];
}

int Text_CurrentPage(TextPage *out) {
  if (s_held && !Backlog_IsOpen()) {
    memcpy(out, &s_held_page, sizeof *out);
    return out->body[0] != 0;
  }
  return page_on_screen(out);
}

void Text_NoteSkipKey(int down) {
  // Every call with down set takes a new snapshot, so it must come before the skip turns the page.
  s_held = down && page_on_screen(&s_held_page);
  if (!s_held) memset(&s_held_page, 0, sizeof s_held_page);
}

void Text_CopyCurrentPage(void) {
  static TextPage page;
  // The 2 extra bytes hold the line break between name and body and the terminator.
  static char text[TEXT_NAME_MAX + TEXT_BODY_MAX + 2];
  if (!Text_CurrentPage(&page)) {
    Notice_Show(s_txt_nothing);
    return;
  }
  Text_Joined(&page, text, sizeof text);
  Notice_Show(Video_SetClipboardText(text) ? s_txt_copied : s_txt_failed);
}
