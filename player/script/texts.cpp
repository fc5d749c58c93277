/*
 * Defines the constant texts as Shift-JIS byte escapes, so the source file's encoding cannot alter
 * them.
 */
#include "player/script/texts.h"

const char g_txt_error_caption[] = "\x83\x47\x83\x89\x81\x5b";  // エラー

static const char s_scenario0[] =
    "\x82\xbf\x82\xa2\x82\xb3\x82\xc8\x82\xd0\x82\xa9\x82\xe8\x82\xcc\x82\xdd\x82\xbf\x82\xb5"
    "\x82\xe9\x82\xd7";  // ちいさなひかりのみちしるべ
const char *const g_txt_scenario_names[] = {s_scenario0};
// Counted by hand, so it must change with every title added above.
const int g_txt_scenario_count = 1;

const char g_txt_default_name0[] = "\x93\xc4\x90\x62";  // 篤臣
const char g_txt_default_name1[] = "\x8e\xd1\x96\xeb";  // 紗耶
const char g_txt_empty_slot[] = "--/-- --:--";
