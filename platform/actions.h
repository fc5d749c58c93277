// The port's input actions: one table of what the reader can do (read on, cancel, the system
// menu, the history, auto mode, skip while held, quick save and load, screenshot, copy text,
// fullscreen ...), fed by the keyboard map and the game-controller map. Each action sends the
// window the key code of the handheld (up, down, left, right, A, B, C, start) or one of the
// port's own (platform/window.h), or is carried out by the window itself (fullscreen,
// screenshot); the handheld's key rules apply to those codes underneath, unchanged.
//
// Both maps are lists of names, remappable in player.conf as key_<action> and pad_<action>:
// keys by their SDL names ("Return", "Page Up", "F5", "Z"), a key with a modifier as "Ctrl+C"
// or "Alt+Return"; pad inputs by SDL's game-controller names ("a", "b", "x", "y", "back",
// "start", "leftshoulder", "rightshoulder", "leftstick", "rightstick", "dpup" ... "misc1"),
// the triggers as "lefttrigger" and "righttrigger", and the left and right stick's directions
// as "leftx-", "leftx+", "lefty-", "lefty+" (and "rightx-" ...). pad_layout = nintendo swaps
// the pad's A with B and X with Y (for pads whose confirm button is on the right).
#pragma once
#include <cstddef>
#include <cstdio>

#include "platform/gapi.h"
#include "platform/window.h"

enum {
  ACT_WINDOW_FULLSCREEN = -1,  // codes of the actions the window carries out itself
  ACT_WINDOW_SCREENSHOT = -2,
  ACT_WINDOW_SCALE_MODE = -3,
};

// X(id, name in player.conf, code sent, default keys, default pad inputs, meaning for the help)
#define ACTIONS_TABLE(X)                                                                          \
  X(UP, "up", GAPI_VK_UP, "Up", "dpup, lefty-", "up; held, it repeats in menus and lists")        \
  X(DOWN, "down", GAPI_VK_DOWN, "Down", "dpdown, lefty+", "down; held, it repeats too")          \
  X(LEFT, "left", GAPI_VK_LEFT, "Left", "dpleft, leftx-", "left; outside a choice it starts a skip") \
  X(RIGHT, "right", GAPI_VK_RIGHT, "Right", "dpright, leftx+", "right; turns a waiting page")    \
  X(CONFIRM, "confirm", GAPI_VK_C, "Return, Keypad Enter, Space, Z", "a",                         \
    "tap (C): read on, choose")                                                                   \
  X(CANCEL, "cancel", GAPI_VK_A, "X, Backspace", "back",                                          \
    "secondary click (A): hide the window, back in menus")                                        \
  X(MENU, "menu", GAPI_VK_B, "Escape", "b, start", "system menu (B); closes menus")               \
  X(START, "start", GAPI_VK_START, "Tab", "", "start")                                            \
  X(SKIP, "skip", WND_KEY_SKIP, "Left Ctrl, Right Ctrl", "rightshoulder, lefttrigger",            \
    "skip while held")                                                                            \
  X(BACKLOG, "backlog", WND_KEY_BACKLOG, "PageUp", "leftshoulder",                                \
    "history of pages (also the wheel turned up)")                                                \
  X(PAGE_DOWN, "page_down", WND_KEY_PAGEDOWN, "PageDown", "",                                     \
    "turns a page; the next pages in the history")                                 \
  X(QUICKSAVE, "quicksave", WND_KEY_QUICKSAVE, "F5", "y", "quick save")                           \
  X(QUICKLOAD, "quickload", WND_KEY_QUICKLOAD, "F9", "leftstick", "quick load")                   \
  X(AUTO, "auto", WND_KEY_AUTO, "F6", "x", "auto mode on / off")                                  \
  X(AUTO_FASTER, "auto_faster", WND_KEY_AUTO_FASTER, "=, Keypad +", "",                           \
    "auto mode faster (shorter pause)")                                                           \
  X(AUTO_SLOWER, "auto_slower", WND_KEY_AUTO_SLOWER, "-, Keypad -", "",                           \
    "auto mode slower (longer pause)")                                                            \
  X(COPY, "copy", WND_KEY_COPY, "Ctrl+C", "righttrigger", "copy the page's text to the clipboard") \
  X(SCREENSHOT, "screenshot", ACT_WINDOW_SCREENSHOT, "F12", "rightstick, misc1",                  \
    "screenshot into the pictures folder")                                                        \
  X(SCALE_MODE, "scale_mode", ACT_WINDOW_SCALE_MODE, "F8", "",                                   \
    "scale mode: integer, fit, stretch")                                                          \
  X(FULLSCREEN, "fullscreen", ACT_WINDOW_FULLSCREEN, "F11, Alt+Return", "",                       \
    "fullscreen on / off")                                                                        \
  X(SYSTEM, "system", GAPI_VK_SYSTEM, "Left GUI, Right GUI", "", "nothing (the system key)")

#define ACTIONS_ENUM(id, name, code, keys, pad, meaning) ACT_##id,
enum { ACTIONS_TABLE(ACTIONS_ENUM) ACT_COUNT };
#undef ACTIONS_ENUM

// Lists longer than this many names keep the first ones.
enum { ACT_BINDINGS_MAX = 6 };

const char *Actions_Name(int action);         // "confirm"; null outside the table
int Actions_Code(int action);
const char *Actions_DefaultKeys(int action);  // as in the table
const char *Actions_DefaultPad(int action);

// Binds an action to a list of names separated by commas ("" = none). Names that are not
// known are left out and the first of them is copied into bad (else bad is ""). 1 when every
// name was known.
int Actions_BindKeys(int action, const char *list, char *bad, size_t cap);
int Actions_BindPad(int action, const char *list, char *bad, size_t cap);
// 0 = xbox (A is the bottom button and confirms), 1 = nintendo (A and B, X and Y swapped).
void Actions_SetPadLayout(int nintendo);
// Every action back to its default keys and pad inputs, xbox layout.
void Actions_Reset(void);
// The table as the help shows it: keys and pad inputs of every action now bound.
void Actions_PrintTable(FILE *f);
