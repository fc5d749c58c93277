// Helpers shared by the script command files (cmd_*.cpp) of the game flow.
#pragma once
#include <cstring>

#include "player/script/script.h"

enum { GO_ON = 1, YIELD = 0 };

// Copies src into dst (cap bytes, cut to cap - 1 and terminated) and upper-cases it as entry
// names are.
void Cmd_CopyName(char *dst, const char *src, int cap);

// The command tables of the command files, installed by Cmd_Register.
extern const ScrCommand g_cmd_text_commands[];
extern const int g_cmd_text_command_count;
extern const ScrCommand g_cmd_picture_commands[];
extern const int g_cmd_picture_command_count;
extern const ScrCommand g_cmd_sound_commands[];
extern const int g_cmd_sound_command_count;
