// Game flow: the per-step heart of the player. The start-up of the scenario engine and the
// per-frame step of the current game mode (run the script, advance an effect, wait for time or
// a tap, type text, pick a choice or a button, play a movie, rebuild the scene after a load),
// the return to the title and the two halves of loading a save.
#pragma once
#include <cstdint>

// Start-up: graphics, script state, name data and save file, the script "BOOT". 0 on failure
// (the shell then shows its error).
int Sys_Init(void);
// One action of the current mode. In MODE_SCRIPT the result of Scr_Step (0 ends the program);
// 1 in every other mode.
int Game_Step(void);

// Timer (MODE_TIMER): waits ms; 0xFFFFFFFF never ends by itself.
enum : uint32_t { GAME_TIMER_FOREVER = 0xFFFFFFFFu };
void Game_StartTimer(uint32_t ms);
// The pause inside text (MODE_TEXT_PAUSE): waits ms, then the text goes on.
void Game_StartTextPause(uint32_t ms);

// The system menu's back-to-title: ends a movie, frees sprites, stops sound, writes the save
// file, resets the game state and loads the script "TITLE". (A return with an empty call stack
// goes back to the title in the machine itself, keeping the game state.)
void Game_BackToTitle(void);
void Game_BeginLoad(int slot);  // the system menu's load entries, slot 0..14
// The same load flow for a record kept outside the save file (the quick slot); the record is
// copied at once.
struct GameState;
void Game_BeginLoadRecord(const GameState *record);
void Game_FinishLoad(void);     // the step of MODE_LOADED
void Game_EndMovie(void);       // the end-of-movie steps

// Shows the prepared choices (commands 72 and 73): choice frame and texts, nothing
// highlighted, MODE_CHOICE, skip flag cleared, pointer at (0, 0), whole screen dirty.
void Game_ShowChoices(void);
// Redraws the message window (when redraw_window) and, in MODE_CHOICE, the choices with the
// cursor's row highlighted and the pointer on it; marks the whole screen dirty.
void Game_RedrawWindowAndChoices(int redraw_window);

// Installs the script commands of messages, choices, buttons, waits, pictures, sound and
// movies into the machine's command table (Sys_Init does this before the first step).
void Cmd_Register(void);

// The highlighted choice or button, -1 for none (shared by the choice and button modes).
extern int g_choice_cursor;
