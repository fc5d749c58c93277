// The sprite table. Slots are used in table order, so slot order is creation order and the
// drawing order within a layer; deleting an owner closes the gap. Clones share their root
// owner's image (the same handle); an owner deleted while clones use its image is only hidden
// and marked pending_delete, and goes when its last clone goes. Image handles that outlive
// their image resolve to nothing, so no record ever draws a freed image.
#include "player/gfx/sprite.h"

#include <cstdio>
#include <cstring>

#include "player/gfx/fx.h"
#include "player/gfx/gfx.h"
#include "player/gfx/image.h"

static Sprite *table(void) { return g_game.sprites; }

// Slot of the live sprite with this id: the first slot with the id that is not an owner
// waiting for its clones. Skipping those keeps a reused id addressing the new sprite.
static int find_live(int32_t id) {
  if (!id) return -1;
  for (int i = 0; i < GS_SPRITE_COUNT; i++)
    if (table()[i].id == id && !table()[i].pending_delete) return i;
  return -1;
}

Sprite *Spr_Find(int32_t id) {
  int i = find_live(id);
  return i < 0 ? nullptr : &table()[i];
}

// The owner that a clone with this parent id and image shares: an owner slot with that id,
// preferably the one holding the same image handle.
static int find_root(int32_t parent, uint32_t image) {
  int any = -1;
  for (int i = 0; i < GS_SPRITE_COUNT; i++) {
    const Sprite *s = &table()[i];
    if (s->id != parent || s->parent != 0) continue;
    if (s->image == image) return i;
    if (any < 0) any = i;
  }
  return any;
}

// The root owner of a sprite, following parent links (a bounded walk: a damaged save cannot
// make it loop).
static int root_of(int slot) {
  for (int guard = 0; slot >= 0 && guard < GS_SPRITE_COUNT; guard++) {
    const Sprite *s = &table()[slot];
    if (s->parent == 0) return slot;
    slot = find_root(s->parent, s->image);
  }
  return -1;
}

static int has_clones(const Sprite *owner) {
  for (int i = 0; i < GS_SPRITE_COUNT; i++) {
    const Sprite *s = &table()[i];
    if (s->id && s->parent == owner->id && s->image == owner->image) return 1;
  }
  return 0;
}

static int free_slot(void) {
  for (int i = 0; i < GS_SPRITE_COUNT; i++)
    if (!table()[i].id) return i;
  return -1;
}

static int32_t auto_id(void) {
  for (int32_t id = SPR_AUTO_ID_FIRST; id <= SPR_AUTO_ID_LAST; id++) {
    int used = 0;
    for (int i = 0; i < GS_SPRITE_COUNT && !used; i++) used = table()[i].id == id;
    if (!used) return id;
  }
  return 0;
}

// Picks the id for a new sprite (an automatic one for 0; a given one is freed first) and the
// slot for it; 0 when either is not to be had.
static int32_t take_id_and_slot(int32_t id, int *slot) {
  if (id == 0) {
    id = auto_id();
    if (!id) return 0;
  } else {
    Spr_Delete(id);
  }
  *slot = free_slot();
  return *slot < 0 ? 0 : id;
}

// Removes an owner for good: frees its image and moves every later record down one slot.
static void remove_owner(int slot) {
  Img_Release(table()[slot].image);
  memmove(&table()[slot], &table()[slot + 1], sizeof(Sprite) * (GS_SPRITE_COUNT - 1 - slot));
  memset(&table()[GS_SPRITE_COUNT - 1], 0, sizeof(Sprite));
}

int Spr_Load(const char *name, int layer, int32_t id) {
  if (!name) return 0;
  int slot;
  id = take_id_and_slot(id, &slot);
  if (!id) return 0;
  Sprite *s = &table()[slot];
  memset(s, 0, sizeof *s);
  s->id = id;
  snprintf(s->name, sizeof s->name, "%s.WBM", name);
  Gfx_UpperName(s->name);
  s->layer = layer;
  ImageRecord *img = Img_Load(s->name);
  s->image = Img_Register(img);
  if (!s->image) {
    Img_Free(img);
    return 0;
  }
  s->w = (int32_t)img->width;
  s->h = (int32_t)img->height;
  return id;
}

int Spr_Clone(int32_t source_id, int layer, int32_t id) {
  int root = root_of(find_live(source_id));
  if (root < 0) return 0;
  Sprite r = table()[root];  // the slot may move when the new id is freed below
  int slot;
  id = take_id_and_slot(id, &slot);
  if (!id) return 0;
  Sprite *s = &table()[slot];
  memset(s, 0, sizeof *s);
  memcpy(s->name, r.name, sizeof s->name);
  s->id = id;
  s->parent = r.id;
  // Freeing the new id may have removed the root itself; its handle then resolves to nothing.
  s->image = r.image;
  s->w = r.w;
  s->h = r.h;
  s->layer = layer;
  return id;
}

int Spr_SetPos(int32_t id, int x, int y) {
  Sprite *s = Spr_Find(id);
  if (!s) return 0;
  s->x = x >> 1;
  s->y = y >> 1;
  return 1;
}

int Spr_SetSrcRect(int32_t id, int sx, int sy, int w, int h) {
  Sprite *s = Spr_Find(id);
  if (!s) return 0;
  s->src_x = sx >> 1;
  s->src_y = sy >> 1;
  s->w = w >> 1;
  s->h = h >> 1;
  return 1;
}

int Spr_Show(int32_t id, int visible, int fade_ms) {
  Sprite *s = Spr_Find(id);
  if (!s) return 0;
  visible = visible != 0;
  if (s->visible == visible) return 1;
  s->visible = visible;
  if (g_game.redraw_deferred) return 1;
  Gfx_Compose();
  if (fade_ms != 0) {
    Fx_Start(FX_CROSSFADE, fade_ms);
  } else {
    Gfx_CopyRect(PLANE_DISPLAY, PLANE_SCENE, s->x, s->y, s->w, s->h);
    Gfx_MarkDirty(s->x, s->y, s->w, s->h);
  }
  return 1;
}

// Deletes the record in `slot` (a clone or an owner) and returns whether it was visible.
static int delete_slot(int slot) {
  Sprite *s = &table()[slot];
  int was_visible = s->visible;
  if (s->parent != 0) {
    int32_t parent = s->parent;
    uint32_t image = s->image;
    memset(s, 0, sizeof *s);
    int root = root_of(find_root(parent, image));
    if (root >= 0 && table()[root].pending_delete && !has_clones(&table()[root]))
      remove_owner(root);
  } else if (has_clones(s)) {
    s->pending_delete = 1;
    s->visible = 0;
  } else {
    remove_owner(slot);
  }
  return was_visible;
}

int Spr_Delete(int32_t id) {
  int slot = find_live(id);
  if (slot < 0) return 0;
  if (delete_slot(slot) && !g_game.redraw_deferred) Gfx_Compose();
  return 1;
}

int Spr_Move(int32_t id, int x, int y, int duration_ms) {
  Sprite *s = Spr_Find(id);
  if (!s) return 0;
  s->from_x = s->x;
  s->from_y = s->y;
  s->to_x = x >> 1;
  s->to_y = y >> 1;
  Fx_Start(FX_MOVE, duration_ms);
  return 1;
}

// Frees every owner's image and zeroes its record. Clones of those owners are zeroed too: their
// shared image is gone, so they could only draw nothing.
void Spr_ClearAll(void) {
  for (int i = 0; i < GS_SPRITE_COUNT; i++) {
    Sprite *s = &table()[i];
    if (s->image && s->parent == 0) {
      Img_Release(s->image);
      memset(s, 0, sizeof *s);
    }
  }
  for (int i = 0; i < GS_SPRITE_COUNT; i++) {
    Sprite *s = &table()[i];
    if (s->parent != 0 && s->image && !Img_Resolve(s->image)) memset(s, 0, sizeof *s);
  }
}

// After a save replaced the table: the stored handles belong to another run. Owners that had an
// image load it again by name; every clone then takes its root's new handle.
void Spr_ReloadAfterLoad(void) {
  for (int i = 0; i < GS_SPRITE_COUNT; i++) {
    Sprite *s = &table()[i];
    s->name[sizeof s->name - 1] = 0;
    if (!s->id || s->parent != 0 || !s->image) continue;
    ImageRecord *img = Img_Load(s->name);
    s->image = Img_Register(img);
    if (!s->image) Img_Free(img);
  }
  for (int i = 0; i < GS_SPRITE_COUNT; i++) {
    Sprite *s = &table()[i];
    if (!s->id || s->parent == 0) continue;
    int root = -1;
    for (int j = 0; j < GS_SPRITE_COUNT && root < 0; j++)
      if (table()[j].id == s->parent && table()[j].parent == 0) root = j;
    s->image = root >= 0 ? table()[root].image : 0;
  }
}

int Spr_LoadChoiceFrame(void) {
  int id = Spr_Load("FRAME8", SPR_LAYER_MAX, SPR_CHOICE_FRAME_ID);
  Sprite *s = Spr_Find(SPR_CHOICE_FRAME_ID);
  if (s) {
    s->x = SPR_CHOICE_FRAME_X;
    s->y = SPR_CHOICE_FRAME_Y;
  }
  return id;
}
