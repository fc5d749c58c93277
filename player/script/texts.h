// The player's Shift-JIS texts that the scenario engine and the save data show or compare, as
// byte strings (the UTF-8 text is beside each in texts.cpp).
#pragma once

extern const char g_txt_error_caption[];    // caption of every error box
extern const char *const g_txt_scenario_names[];  // scenario titles, indexed from 0
extern const int g_txt_scenario_count;
extern const char g_txt_default_name0[];    // first character name when there is no name data
extern const char g_txt_default_name1[];    // second character name
extern const char g_txt_empty_slot[];       // label of an empty save slot in the menus
