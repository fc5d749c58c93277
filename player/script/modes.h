// The game mode: what each game step does. The next mode is taken when an effect, a timer or a
// page wait finishes; otherwise the game returns to the script mode.
#pragma once

enum {
  MODE_SCRIPT = 1,
  MODE_EFFECT = 2,
  MODE_TIMER = 3,
  MODE_PAGE_WAIT = 4,
  MODE_CHOICE = 5,
  MODE_TEXT = 7,
  MODE_BUTTONS = 9,
  MODE_TEXT_PAUSE = 11,
  MODE_WINDOW_HIDDEN = 12,
  MODE_CHOICE_HIDDEN = 14,
  MODE_LOADED = 17,
  MODE_MOVIE = 24,
};

extern int g_mode;       // current game mode
extern int g_next_mode;  // -1 when none
