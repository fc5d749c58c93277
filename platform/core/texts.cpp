// Message catalogs of the port's own texts (gettext, domain "tovan", UTF-8).
#include <libintl.h>
#include <locale.h>

#include <cstdio>

#include "platform/plat.h"

static const char TEXT_DOMAIN[] = "tovan";
static int s_texts_ready;

void Plat_InitTexts(void) {
  if (s_texts_ready) return;
  s_texts_ready = 1;
  setlocale(LC_MESSAGES, "");  // the texts follow the reader's language
  char dir[PLAT_HOST_PATH_MAX];
  snprintf(dir, sizeof dir, "%s../%s", Plat_ProgramDir(),
           Plat_ProgramInstalled() ? "share/locale" : "locale");
  bindtextdomain(TEXT_DOMAIN, dir);
  bind_textdomain_codeset(TEXT_DOMAIN, "UTF-8");
}

const char *Plat_Text(const char *utf8_key) {
  if (!s_texts_ready) Plat_InitTexts();
  return dgettext(TEXT_DOMAIN, utf8_key);
}
