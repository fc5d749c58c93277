// The player's entry, its one window, the main loop, suspend and resume.
#pragma once
#include <cstdint>

#include "platform/window.h"

enum { SHELL_PATH_MAX = 260 };

// Process lifetime.
// The game folder as Shift-JIS text ending with a separator: the base of every file the player
// opens outside the archive (archive, font, banks, save file, movies, music).
extern char g_module_dir[SHELL_PATH_MAX + 1];
const char *Sys_ModuleDir(void);  // g_module_dir
extern WndHandle g_main_window;
extern int g_active;             // 1 while running in the foreground
extern uint16_t *g_saved_screen;  // picture kept while suspended, or null

// The program: reads the flags of the port (game folder, backend, audio, headless input),
// then starts, runs the loop and shuts down. Returns the exit code.
int Player_Main(int argc, char **argv);

// The main window's procedure (focus, pointer and key messages).
intptr_t Shell_WndProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void Shell_Suspend(void);
void Shell_Resume(void);
// Modal box with the error caption and the stop icon.
void Shell_ErrorBox(const char *sjis_text);
