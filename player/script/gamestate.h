// The player's game-state records: the live one and its checkpoint copy. The record itself is
// common/gamestate.h (the save block holds it too).
#pragma once
#include "common/gamestate.h"

// The live record and its checkpoint copy (the one a save writes).
extern GameState g_game;
extern GameState g_checkpoint;
