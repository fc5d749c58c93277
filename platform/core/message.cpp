// Message boxes: every box is written to stderr in UTF-8 ("caption: text"); a test hook, when
// installed, answers it; otherwise a presenter installed by a display backend shows it. With
// neither, nobody can answer: an OK box returns OK and a yes/no question returns No, so a
// question is never taken as consent.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform/plat.h"
#include "platform/sysfont.h"

static std::atomic<PlatMessageHook> g_hook{nullptr};
static std::atomic<PlatMessagePresenter> g_presenter{nullptr};

// A UTF-8 copy of Shift-JIS text (malloc); bytes that do not convert become '?'.
static char *Plat_BoxText(const char *sjis) {
  if (!sjis) sjis = "";
  size_t len = strlen(sjis);
  size_t cap = len * 3 + 1;  // a Shift-JIS byte never grows beyond three UTF-8 bytes
  char *out = (char *)malloc(cap);
  if (!out) return nullptr;
  if (Plat_SjisToUtf8(sjis, out, cap) >= 0) return out;
  size_t i = 0;
  for (; i < len; i++) out[i] = (sjis[i] & 0x80) ? '?' : sjis[i];
  out[i] = 0;
  return out;
}

int Plat_MessageBox(const char *sjis_text, const char *sjis_caption, int style) {
  char *text = Plat_BoxText(sjis_text);
  char *caption = Plat_BoxText(sjis_caption);
  fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  fflush(stderr);
  int result = (style & PLAT_MB_YESNO) == PLAT_MB_YESNO ? PLAT_IDNO : PLAT_IDOK;
  PlatMessageHook hook = g_hook.load();
  PlatMessagePresenter presenter = g_presenter.load();
  if (hook) {
    result = hook(sjis_text ? sjis_text : "", sjis_caption ? sjis_caption : "", style);
  } else if (presenter) {
    // SDL shows a box on X from a process of its own, forked from ours: no thread of ours may
    // be inside the allocator or fontconfig at that moment, or the box's process can wait on
    // their locks for ever (the font preload is the one such thread before the game runs).
    SysFont_WaitPreload();
    result = presenter(text ? text : "", caption ? caption : "", style);
  }
  free(text);
  free(caption);
  return result;
}

static char g_yes_label[128], g_no_label[128];

void Plat_SetBoxButtons(const char *yes_utf8, const char *no_utf8) {
  snprintf(g_yes_label, sizeof g_yes_label, "%s", yes_utf8 && no_utf8 ? yes_utf8 : "");
  snprintf(g_no_label, sizeof g_no_label, "%s", yes_utf8 && no_utf8 ? no_utf8 : "");
}

const char *Plat_BoxButton(int id, const char *fallback) {
  const char *set = id == PLAT_IDYES ? g_yes_label : id == PLAT_IDNO ? g_no_label : "";
  return set[0] ? set : fallback;
}

void Plat_SetMessageHook(PlatMessageHook hook) { g_hook.store(hook); }
void Plat_SetMessagePresenter(PlatMessagePresenter p) { g_presenter.store(p); }
