// The history of pages (backlog) of the desktop port: every page the message window showed in
// this run, newest last, the last BACKLOG_PAGES of them, kept in memory only (never saved; a
// load keeps the pages of the run and adds the loaded page). It opens from the system menu's
// "バックログ", the wheel turned up and the port's history key (Page Up) and shows three pages
// at a time as the message window showed them (frame, name plate, text in the game's font),
// newest at the bottom, with a scroll bar at the right edge. Up and down (repeating while
// held), Page Up and Page Down, the wheel, dragging the pen over the pages or along the bar
// scroll; C or a tap on a page replays its voice; the wheel turned down or Page Down past the
// newest page, B, A and the right button close it. While it is open
// the game is frozen, as under a menu, and closing puts the picture back exactly.
#pragma once
#include <cstdint>

#include "platform/window.h"

enum { BACKLOG_PAGES = 256, BACKLOG_VISIBLE = 3, BACKLOG_TOP = 24, BACKLOG_ROW_H = 72,
       BACKLOG_BAR_X = 312 };

// The game flow reports pages: a page put out completely (the page on screen, replaced while
// more text is appended to it), a page turned, and a voice started (kept with the next page).
void Backlog_NotePage(void);
void Backlog_PageTurned(void);
void Backlog_NoteVoice(const char *name);

int Backlog_Count(void);
// Page i (0 = oldest): speaker, text bytes and length, voice ("" for none). 0 outside.
int Backlog_Page(int i, const char **speaker, const char **text, int *len, const char **voice);

// Opens the history over the game (nothing happens without pages, or while a menu or a movie
// runs: a notice says so when there are no pages). 1 when it opened.
int Backlog_Open(WndHandle main_window);
void Backlog_Close(void);
int Backlog_IsOpen(void);
int Backlog_Cursor(void);  // the highlighted page, or -1
int Backlog_Top(void);     // the page in the top row
void Backlog_Clear(void);  // forgets every page (tests)

intptr_t Backlog_WndProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
