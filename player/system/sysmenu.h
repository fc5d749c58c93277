// The player's menus: the in-game system menu (save, load, settings, back to the title, quit),
// the settings and their sub-menus (text speed, skip mode, image effects, external font, three
// volumes) and the slot menus, built once at start-up over the menu system, and the command
// handler that carries out what an entry chooses. Settings live in the save block and reach the
// disk at its next write.
//
// Command ids: 100..114 save into slot id - 100; 200..214 load slot id - 200; 300 back to the
// title; 302 quit; 400..415, 420..435, 440..455 BGM, effect and voice level id - base;
// 500..502 skip mode; 600 image effects off; 601 external font; 700..702 text speed.
#pragma once
#include "platform/window.h"
#include "player/system/menu.h"

enum {
  SYSMENU_ICON_ID = 103,  // the program's icon
  SYSMENU_SAVE = 100,
  SYSMENU_LOAD = 200,
  SYSMENU_TITLE = 300,
  SYSMENU_QUIT = 302,
  SYSMENU_BACKLOG = 303,  // the history of pages (the desktop port's)
  SYSMENU_BGM = 400,
  SYSMENU_SE = 420,
  SYSMENU_VOICE = 440,
  SYSMENU_SKIP = 500,
  SYSMENU_EFFECTS = 600,
  SYSMENU_FONT = 601,
  SYSMENU_SPEED = 700,
};

// Root entries that need a resting game (page wait or choice) and the settings entries.
enum {
  SYSMENU_ROOT_SAVE = 0, SYSMENU_ROOT_LOAD = 1, SYSMENU_ROOT_BACKLOG = 3,
  SYSMENU_ROOT_SETTINGS = 4, SYSMENU_ROOT_TITLE = 6, SYSMENU_ROOT_QUIT = 8,
  SYSMENU_SET_EFFECTS = 2, SYSMENU_SET_FONT = 3,
};

// The player's menus (process lifetime, from SysMenu_Build to SysMenu_Destroy).
struct SysMenus {
  Menu *root, *save, *load, *settings, *bgm, *se, *voice, *speed, *skip;
};
extern SysMenus g_sysmenu;

// Creates the nine menus, sets their entries and ticks from the save block and prepares the
// menu system with SysMenu_Command as handler. icon_id names the picture in the status bar.
void SysMenu_Build(WndHandle window, int icon_id);
// Closes the menus, gives the window its handler back and frees every menu (at exit).
void SysMenu_Destroy(void);
// Enables (1) or greys (0) the root entries save, load and back to the title.
void SysMenu_SetGameEntries(int enabled);
// Save and load entries from the slot labels; empty slots are greyed in the load menu only.
void SysMenu_RefreshSlots(void);
// The root menu at the in-game place, below the status bar.
void SysMenu_OpenRoot(void);
// The load-slot menu as a root menu at (x, y) (the title screen's load command).
void SysMenu_OpenLoad(int x, int y);
// Greys and unticks the external-font entry of the settings: without the glyph file there is
// no other font to switch to.
void SysMenu_FontMissing(void);
void SysMenu_Command(int id);
// The 32 x 32 RGB565 picture of an icon id, or null for an unknown id.
const uint16_t *SysMenu_Icon(int icon_id);
