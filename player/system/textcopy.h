// The copy key of the desktop port (Ctrl+C, and the pad's copy button): the text of the page
// on screen goes to the clipboard as textout.h gives it, and a notice says so. In the history
// of pages it copies the highlighted page; at a choice, the choice list; with no text on
// screen, the last page shown.
#pragma once

#include "player/system/textout.h"

void Text_CopyCurrentPage(void);
// The text the copy key takes now; 0 when there is none.
int Text_CurrentPage(TextPage *out);
// The skip key (Ctrl) went down or up. Ctrl+C begins with Ctrl, whose press starts a skip that
// may turn the page before C arrives: while the key is held, the copy takes the page that was
// on screen when it went down.
void Text_NoteSkipKey(int down);
