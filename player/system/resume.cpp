// The auto slot and the offer to go on. The newer slot is the one whose file was written last.
#include "player/system/resume.h"

#include <cstring>

#include "player/script/gameflow.h"
#include "player/script/gamestate.h"
#include "player/system/confirm.h"
#include "player/system/notice.h"
#include "player/system/quicksave.h"

static const char RESUME_AUTO_NAME[] = "tovan.asv";
static const char RESUME_QUICK_NAME[] = "tovan.qsv";
static const char s_txt_nothing[] = "\x91\xb1\x82\xab\x82\xcc\x83\x66\x81\x5b\x83\x5e\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";  // 続きのデータがありません

static GameState s_offered;  // the record the yes/no box offers

static int title_script(const char *field) {
  char name[GS_NAME32 + 1];
  memcpy(name, field, GS_NAME32);
  name[GS_NAME32] = 0;
  return name[0] == 0 || strcmp(name, "TITLE") == 0;
}

// On the title, or before any page or choice of a game was reached (the boot script's opening,
// say): there is no place of the reader's to keep.
int Resume_OnTitle(void) {
  return title_script(g_game.script_name) || title_script(g_checkpoint.script_name);
}

int Resume_SaveAuto(void) {
  if (Resume_OnTitle()) return 0;
  return QSave_WriteFile(RESUME_AUTO_NAME, &g_checkpoint);
}

static void go_on(int) { Game_BeginLoadRecord(&s_offered); }

int Resume_Offer(void) {
  static GameState quick, autos;
  int64_t tq = 0, ta = 0;
  int have_q = QSave_ReadFile(RESUME_QUICK_NAME, &quick, &tq) == QSAVE_OK;
  int have_a = QSave_ReadFile(RESUME_AUTO_NAME, &autos, &ta) == QSAVE_OK;
  if (!have_q && !have_a) {
    Notice_Show(s_txt_nothing);
    return 0;
  }
  memcpy(&s_offered, have_a && (!have_q || ta >= tq) ? &autos : &quick, sizeof s_offered);
  Confirm_Ask(CONFIRM_CONTINUE, 0, go_on);
  return 1;
}
