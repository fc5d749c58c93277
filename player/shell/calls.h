// Operations of other player modules that the shell calls and whose modules have not published
// headers yet, declared with the signatures those modules will have; player/shell/pending.cpp
// holds weak stand-ins for the ones not built yet.
#pragma once
#include "platform/window.h"
#include "player/audio/sound.h"

// System menu.
enum { SHELL_ICON_ID = 103 };  // the program's icon, shown in the menu bar
void SysMenu_Build(WndHandle window, int icon_id);
void SysMenu_Destroy(void);  // closes the menus and frees every menu record (at exit)
// Enables (1) or greys (0) the root entries that need a resting game: save, load and back to
// the title (entries 0, 1 and 6).
void SysMenu_SetGameEntries(int enabled);
void SysMenu_RefreshSlots(void);
void SysMenu_OpenRoot(void);     // opens the root menu at the in-game place, below the bar
void SysMenu_FontMissing(void);  // greys and unticks the external-font entry of the settings
int Menu_Depth(void);            // number of open menus; the game is frozen while above 0
