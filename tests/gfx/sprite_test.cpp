// The sprite table: clones and deletion, slot order, ids, clearing and reloading after a load.
#include <cstring>

#include "player/gfx/fx.h"
#include "player/gfx/gfx.h"
#include "player/gfx/image.h"
#include "player/gfx/sprite.h"
#include "player/script/gamestate.h"
#include "tests/gfx/gfx_support.h"

namespace {

class Sprites : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    Gfx_Fill(PLANE_BACKGROUND, 0, 0, 0);
    AddEntry("RED.WBM", SolidImage(20, 20, 0xF800));
    AddEntry("GREEN.WBM", SolidImage(20, 20, 0x07E0));
    AddEntry("BLUE.WBM", SolidImage(20, 20, 0x001F));
  }
  // Loads, places (script coordinates are halved) and shows a sprite.
  int Put(const char *name, int layer, int id, int x, int y) {
    int got = Spr_Load(name, layer, id);
    Spr_SetPos(got, x * 2, y * 2);
    Spr_Show(got, 1, 0);
    return got;
  }
  uint16_t Scene(int x, int y) {
    Gfx_Compose();
    return PlanePixel(PLANE_SCENE, x, y);
  }
};

TEST_F(Sprites, OwnerDeletedWhileCloneUsesItStaysUntilTheLastClone) {
  int owner = Put("red", 1, 5, 0, 0);
  int clone = Spr_Clone(owner, 3, 0);
  ASSERT_EQ(clone, 10000);
  Spr_SetPos(clone, 100, 100);  // (50, 50)
  Spr_Show(clone, 1, 0);
  uint32_t image = Spr_Find(clone)->image;
  EXPECT_EQ(image, g_game.sprites[0].image);

  EXPECT_EQ(Spr_Delete(owner), 1);
  EXPECT_EQ(g_game.sprites[0].pending_delete, 1);
  EXPECT_EQ(g_game.sprites[0].visible, 0);
  EXPECT_EQ(Spr_Find(owner), nullptr);  // deleted as far as scripts can tell
  EXPECT_EQ(Scene(5, 5), 0);            // the owner is hidden ...
  EXPECT_EQ(Scene(55, 55), 0xF800);     // ... and the clone still draws its image

  EXPECT_EQ(Spr_Delete(clone), 1);
  EXPECT_EQ(g_game.sprites[0].id, 0);  // the owner went with its last clone
  EXPECT_EQ(Img_Resolve(image), nullptr);
  EXPECT_EQ(Scene(55, 55), 0);
}

TEST_F(Sprites, CloneOfACloneSharesTheRootAndDeletingTheMiddleKeepsOrder) {
  Put("red", 1, 1, 0, 0);
  int c1 = Spr_Clone(1, 1, 0);
  int c2 = Spr_Clone(c1, 1, 0);
  EXPECT_EQ(Spr_Find(c2)->parent, 1);
  // Three owners overlapping in one layer, drawn in slot order: deleting the middle one moves the
  // later records down without changing who is on top.
  Spr_ClearAll();
  Put("red", 2, 11, 0, 0);
  Put("green", 2, 12, 5, 5);
  Put("blue", 2, 13, 10, 10);
  EXPECT_EQ(Scene(12, 12), 0x001F);
  ASSERT_EQ(Spr_Delete(12), 1);
  EXPECT_EQ(g_game.sprites[0].id, 11);
  EXPECT_EQ(g_game.sprites[1].id, 13);
  EXPECT_EQ(g_game.sprites[2].id, 0);
  EXPECT_EQ(Scene(12, 12), 0x001F);
  EXPECT_EQ(Scene(7, 7), 0xF800);
  ASSERT_NE(Spr_Load("green", 2, 14), 0);  // a new sprite takes the first free slot, on top
  Spr_SetPos(14, 12, 12);
  Spr_Show(14, 1, 0);
  EXPECT_EQ(g_game.sprites[2].id, 14);
  EXPECT_EQ(Scene(12, 12), 0x07E0);
}

TEST_F(Sprites, IdsAreGivenReusedAndExhausted) {
  EXPECT_EQ(Spr_Load("red", 1, 0), 10000);
  EXPECT_EQ(Spr_Load("red", 1, 0), 10001);
  EXPECT_EQ(Spr_Delete(10000), 1);
  EXPECT_EQ(Spr_Load("red", 1, 0), 10000);  // the first id no slot uses
  EXPECT_EQ(Spr_Delete(4242), 0);
  EXPECT_EQ(Spr_SetPos(4242, 0, 0), 0);
  EXPECT_EQ(Spr_Show(4242, 1, 0), 0);

  // Reusing an id whose owner waits for its clone: the id addresses the new sprite.
  Put("red", 1, 7, 0, 0);
  Spr_Clone(7, 1, 0);
  Put("blue", 1, 7, 30, 30);
  ASSERT_NE(Spr_Find(7), nullptr);
  EXPECT_EQ(Spr_Find(7)->pending_delete, 0);
  Spr_SetPos(7, 200, 200);
  EXPECT_EQ(Scene(105, 105), 0x001F);

  // Loading under a used id replaces that sprite in place of adding a second.
  int before = 0;
  for (const Sprite &s : g_game.sprites) before += s.id != 0;
  Spr_Load("green", 1, 10001);
  int after = 0;
  for (const Sprite &s : g_game.sprites) after += s.id != 0;
  EXPECT_EQ(after, before);

  Spr_ClearAll();
  memset(g_game.sprites, 0, sizeof g_game.sprites);
  for (int i = 0; i < GS_SPRITE_COUNT; i++) ASSERT_EQ(Spr_Load("red", 1, 0), 10000 + i);
  EXPECT_EQ(Spr_Load("red", 1, 0), 0);     // no automatic id left
  EXPECT_EQ(Spr_Load("red", 1, 99), 0);    // no slot left
  EXPECT_EQ(Spr_Clone(10000, 1, 99), 0);
}

TEST_F(Sprites, ClearAllNeverLeavesACloneDrawingAFreedImage) {
  Put("red", 1, 1, 0, 0);
  int c = Spr_Clone(1, 1, 0);
  Spr_Show(c, 1, 0);
  Spr_ClearAll();
  EXPECT_EQ(Spr_Find(1), nullptr);
  EXPECT_EQ(Spr_Find(c), nullptr);
  EXPECT_EQ(Scene(5, 5), 0);  // under the sanitizer a freed image would be caught here
  // A clone made under its own source's id frees that source first: it then draws nothing.
  Put("red", 1, 2, 0, 0);
  EXPECT_EQ(Spr_Clone(2, 1, 2), 2);
  Spr_Show(2, 1, 0);
  EXPECT_EQ(Scene(5, 5), 0);
}

TEST_F(Sprites, ShowCopiesOnlyItsRectangleAndDoesNothingWhenUnchanged) {
  Gfx_Fill(PLANE_DISPLAY, 255, 255, 255);
  Put("red", 1, 1, 10, 10);
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 10, 10), 0xF800);
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 9, 10), 0xFFFF);  // outside the sprite: not copied
  EXPECT_EQ(g_dirty.left, 10);
  EXPECT_EQ(g_dirty.right, 29);
  Gfx_ResetDirty();
  g_fx.duration = -1;
  EXPECT_EQ(Spr_Show(1, 1, 500), 1);  // already visible: no fade, nothing copied
  EXPECT_EQ(g_fx.duration, -1);
  EXPECT_EQ(g_dirty.dirty, 0);
  Spr_Show(1, 0, 300);  // a change with a fade starts the cross-fade
  EXPECT_EQ(g_fx.effect, FX_CROSSFADE);
  EXPECT_EQ(g_fx.duration, 300);
  // While redrawing is deferred the table changes and nothing is drawn.
  g_game.redraw_deferred = 1;
  Gfx_Compose();
  Gfx_Fill(PLANE_DISPLAY, 255, 255, 255);
  Spr_Show(1, 1, 0);
  EXPECT_EQ(Spr_Find(1)->visible, 1);
  EXPECT_EQ(PlanePixel(PLANE_DISPLAY, 10, 10), 0xFFFF);
}

TEST_F(Sprites, ReloadAfterLoadGivesOwnersNewImagesAndClonesTheirRoots) {
  Put("red", 1, 1, 0, 0);
  int c = Spr_Clone(1, 2, 0);
  Spr_SetPos(c, 100, 0);
  Spr_Show(c, 1, 0);
  ASSERT_EQ(Spr_Load("missing", 1, 3), 0);
  GameState saved = g_game;  // what a save slot holds
  Spr_ClearAll();
  g_game = saved;  // loading replaces the record: its handles belong to the images just freed
  Spr_ReloadAfterLoad();
  ASSERT_NE(Img_Resolve(g_game.sprites[0].image), nullptr);
  EXPECT_EQ(Spr_Find(c)->image, g_game.sprites[0].image);
  EXPECT_EQ(Spr_Find(3)->image, 0u);
  EXPECT_EQ(Scene(5, 5), 0xF800);
  EXPECT_EQ(Scene(55, 5), 0xF800);
}

TEST_F(Sprites, MoveAndSourceRectangleAreHalved) {
  Put("red", 1, 1, 10, 20);
  Spr_SetSrcRect(1, 2, 4, 21, 9);
  const Sprite *s = Spr_Find(1);
  EXPECT_EQ(s->src_x, 1);
  EXPECT_EQ(s->w, 10);
  EXPECT_EQ(s->h, 4);
  Spr_SetPos(1, -3, 5);
  EXPECT_EQ(s->x, -2);  // arithmetic shift
  Spr_Move(1, 301, 41, 700);
  EXPECT_EQ(s->from_x, -2);
  EXPECT_EQ(s->to_x, 150);
  EXPECT_EQ(s->to_y, 20);
  EXPECT_EQ(g_fx.effect, FX_MOVE);
  EXPECT_EQ(g_fx.duration, 700);
  ASSERT_EQ(Spr_LoadChoiceFrame(), SPR_CHOICE_FRAME_ID);
  s = Spr_Find(SPR_CHOICE_FRAME_ID);
  EXPECT_EQ(s->x, 32);
  EXPECT_EQ(s->y, 68);
  EXPECT_EQ(s->layer, 4);
  EXPECT_STREQ(s->name, "FRAME8.WBM");
}

}  // namespace
