// The sprite table: the images that scenario scripts place over the background. The 80 records
// live in the game-state record (g_game.sprites) so that a save keeps them; each record's
// `image` is a handle of the image table (player/gfx/image.h). Positions and rectangles from
// scripts are in a 640 x 480 space and are stored halved.
#pragma once
#include <cstdint>

#include "player/script/gamestate.h"

enum {
  SPR_LAYER_MAX = 4,
  SPR_AUTO_ID_FIRST = 10000,
  SPR_AUTO_ID_LAST = 10079,
  SPR_CHOICE_FRAME_ID = 20000,  // the choice-menu frame "FRAME8", layer 4, at (32, 68)
  SPR_CHOICE_FRAME_X = 32,
  SPR_CHOICE_FRAME_Y = 68,
};

// Each returns 0 and changes nothing when no live sprite has the id (an owner deleted while
// its clones still use its image no longer counts as live).
int Spr_Load(const char *name, int layer, int32_t id);  // the id, or 0
int Spr_Clone(int32_t source_id, int layer, int32_t id);  // the new id, or 0
int Spr_SetPos(int32_t id, int x, int y);
int Spr_SetSrcRect(int32_t id, int sx, int sy, int w, int h);
int Spr_Show(int32_t id, int visible, int fade_ms);
int Spr_Delete(int32_t id);
int Spr_Move(int32_t id, int x, int y, int duration_ms);
void Spr_ClearAll(void);
void Spr_ReloadAfterLoad(void);
// Loads the choice-menu frame as sprite 20000 (start-up and back to the title).
int Spr_LoadChoiceFrame(void);
// The live sprite with this id, or null.
Sprite *Spr_Find(int32_t id);
