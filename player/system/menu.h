// The menu system: cascading pop-up menus drawn straight into the frame buffer in landscape
// game coordinates, driven by the pen and the hardware keys. While a menu is open the menu
// takes over the main window's message handling (the game is frozen: the shell runs no game
// step while Menu_Depth() > 0), keeps the pixels each menu covers and puts them back when it
// closes. Choosing an entry calls one command handler with the entry's id.
//
// Geometry with the font height h (12 in the player): entries start at y 2; a separator is 6
// pixels high, any other entry h + 2; a menu is that sum + 4 high and as wide as the longest
// text (6 x bytes + 16), at least 3h + 4. Opened at (0, 0), the root menu goes below the status
// bar, which is h + 6 rows high.
#pragma once
#include <cstdint>

#include "platform/window.h"

enum {
  MENU_ENTRIES = 16,
  MENU_TEXT_MAX = 64,       // bytes of an entry's text, terminator included
  MENU_DEPTH_MAX = 4,       // open menus at most
  MENU_SEPARATOR = -1,      // id of a separator (its text is "-")
  MENU_NO_HIGHLIGHT = -2,
  MENU_OPENED = -1,         // the handler's argument when a root menu opens
  MENU_CLOSED = -2,         // ... and when every menu has closed
  MENU_RELEASE_GUARD_MS = 500,  // a pen release this soon after a menu opened chooses nothing
  MENU_FONT_HEIGHT = 12,
};

// Menu_SetState flags (combinations allowed).
enum { MENU_ENABLE = 1, MENU_GREY = 2, MENU_TICK = 4, MENU_UNTICK = 8 };

// Colours (RGB565).
enum : uint16_t {
  MENU_FACE = 0xC618,
  MENU_DARK_EDGE = 0x630C,
  MENU_LIGHT_EDGE = 0xFFFF,
  MENU_HIGHLIGHT = 0x7BFF,
  MENU_TEXT = 0x0000,
  MENU_GREYED_TEXT = 0x7BEF,
};

struct Menu;

// In memory only: the submenu is a pointer.
struct MenuEntry {
  int32_t id;                // command number; MENU_SEPARATOR; 0 for an entry that only opens a submenu
  char text[MENU_TEXT_MAX];  // Shift-JIS; the list of entries ends at the first empty text
  Menu *submenu;             // or null
  int32_t enabled;
  int32_t ticked;
  int32_t top, bottom;       // relative to the menu's y; bottom -1 for a separator
};

// In memory only.
struct Menu {
  int32_t x, y;              // top-left corner, set when the menu opens
  int32_t width, height;     // recomputed whenever an entry is set
  int32_t highlight;         // entry index, or MENU_NO_HIGHLIGHT
  MenuEntry entries[MENU_ENTRIES];
  uint16_t *saved;           // the pixels under the menu while it is open and drawn, or null
  // The rectangle `saved` holds: an entry set while the menu is open changes width and height,
  // and closing must put back exactly what was taken.
  int32_t saved_x, saved_y, saved_w, saved_h;
};

typedef void (*MenuHandler)(int id);

// Prepares the font, the text bitmap and the status-bar image (with the program's icon, 32 x 32
// RGB565 pixels, or null for none). 1 on success; without a usable font the menus still work,
// their texts are just not drawn.
int Menu_Init(WndHandle main_window, const uint16_t *icon32, MenuHandler handler);
// Closes everything, gives the main window its handler back, frees font, bitmap and bar.
void Menu_Term(void);

Menu *Menu_Create(void);  // zeroed, no highlight; null when out of memory
void Menu_Destroy(Menu *menu);
// Sets entry index (0..15; others are ignored) enabled and unticked, and recomputes the size.
void Menu_SetEntry(Menu *menu, int index, const char *text, int id, Menu *submenu);
void Menu_SetState(Menu *menu, int index, int flags);
// Closes any open menus and opens menu as the root at (x, y); (0, 0) is the in-game place
// below the status bar.
void Menu_Open(Menu *menu, int x, int y);
void Menu_CloseAll(void);
int Menu_Depth(void);
// The open menu at depth 0..Menu_Depth() - 1, or null.
Menu *Menu_At(int depth);
// The status-bar text as drawn: " Ver.1.01  %3d%% %02d:%02d" with the battery, or without it.
void Menu_StatusText(char *out, int cap);

// A picture drawn beside the open menus (the slot pictures of the save and load lists): the
// hook is called with MENU_OVERLAY_REMOVE before any menu is drawn, redrawn or closed, so it
// can put back what it covered, and with MENU_OVERLAY_DRAW once the menus are drawn again.
enum { MENU_OVERLAY_REMOVE = 0, MENU_OVERLAY_DRAW = 1 };
typedef void (*MenuOverlayHook)(int phase);
void Menu_SetOverlayHook(MenuOverlayHook hook);
// Copies the on-screen part of a w x h rectangle of the screen into buf (save = 1) or buf
// onto the screen (save = 0). 0 when no drawing access could be had.
int Menu_CopyPixels(uint16_t *buf, int x, int y, int w, int h, int save);

// The window procedure that the open menus install (exposed for tests).
intptr_t Menu_WndProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
