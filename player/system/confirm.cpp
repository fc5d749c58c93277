// The yes/no box: a menu whose first entry, greyed, holds the question, then "はい" and
// "いいえ", opened in the middle of the screen. The action waiting for the answer is kept
// here; opening any other root menu forgets it.
#include "player/system/confirm.h"

#include <cstddef>

#include "player/gfx/planes.h"
#include "player/system/hostconf.h"
#include "player/system/menu.h"

static const char s_txt_overwrite[] = "\x8f\xe3\x8f\x91\x82\xab\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48";  // 上書きしますか？
static const char s_txt_title[] = "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xc9\x96\xdf\x82\xe8\x82\xdc\x82\xb7\x82\xa9\x81\x48";  // タイトルに戻りますか？
static const char s_txt_quit[] = "\x83\x51\x81\x5b\x83\x80\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48";  // ゲームを終了しますか？
static const char s_txt_continue[] = "\x91\x4f\x89\xf1\x82\xcc\x91\xb1\x82\xab\x82\xa9\x82\xe7\x8d\xc4\x8a\x4a\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48";  // 前回の続きから再開しますか？
static const char s_txt_yes[] = "\x82\xcd\x82\xa2";        // はい
static const char s_txt_no[] = "\x82\xa2\x82\xa2\x82\xa6";  // いいえ

// Process lifetime.
static Menu *s_box;
static ConfirmAction s_run;
static int s_arg;

static const struct {
  const char *question;
  const char *setting;
} s_kinds[] = {
    {s_txt_overwrite, HOSTCONF_CONFIRM_OVERWRITE},
    {s_txt_title, HOSTCONF_CONFIRM_TITLE},
    {s_txt_quit, HOSTCONF_CONFIRM_QUIT},
    {s_txt_continue, nullptr},
};

int Confirm_Ask(int kind, int arg, ConfirmAction run) {
  if (kind < 0 || kind >= (int)(sizeof s_kinds / sizeof s_kinds[0]) || !run) return 0;
  if (s_kinds[kind].setting && !HostConf_GetInt(s_kinds[kind].setting)) {
    run(arg);
    return 1;
  }
  if (!s_box) s_box = Menu_Create();
  if (!s_box) {  // no memory for the box: doing nothing is the safe answer
    return 0;
  }
  Menu_SetEntry(s_box, 0, s_kinds[kind].question, 0, nullptr);
  Menu_SetEntry(s_box, 1, "-", MENU_SEPARATOR, nullptr);
  Menu_SetEntry(s_box, 2, s_txt_yes, CONFIRM_YES, nullptr);
  Menu_SetEntry(s_box, 3, s_txt_no, CONFIRM_NO, nullptr);
  Menu_SetState(s_box, 0, MENU_GREY);
  // Opening calls the handler with MENU_OPENED, which forgets any older question; this one is
  // set after that.
  Menu_Open(s_box, (SCREEN_W - s_box->width) / 2, (SCREEN_H - s_box->height) / 2);
  s_run = run;
  s_arg = arg;
  return 0;
}

int Confirm_Command(int id) {
  if (id == MENU_OPENED) {
    s_run = nullptr;
    return 0;
  }
  if (id != CONFIRM_YES && id != CONFIRM_NO) return 0;
  ConfirmAction run = s_run;
  s_run = nullptr;
  if (id == CONFIRM_YES && run) run(s_arg);
  return 1;
}

int Confirm_Pending(void) { return s_run != nullptr && Menu_Depth() > 0; }

void Confirm_Term(void) {
  Menu_Destroy(s_box);
  s_box = nullptr;
  s_run = nullptr;
}
