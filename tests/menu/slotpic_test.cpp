// Slot pictures in the save and load lists: the picture taken of the scene is written beside
// the slot and shown for the highlighted slot where no menu is; an empty slot or one without
// a picture shows none; every change of highlight and the closing put the screen back exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gapi.h"
#include "player/gfx/planes.h"
#include "player/script/modes.h"
#include "player/shell/shell.h"
#include "player/system/menu.h"
#include "player/system/save.h"
#include "player/system/slotpic.h"
#include "player/system/sysmenu.h"
#include "tests/menu/menu_fixture.h"

namespace {

struct SlotPicTest : MenuFixture {
  void SetUp() override {
    MenuFixture::SetUp();
    SysMenu_Build(g_main_window, SYSMENU_ICON_ID);
    SlotPic_Reset();
  }
  void TearDown() override {
    SysMenu_Destroy();
    MenuFixture::TearDown();
  }
};

TEST_F(SlotPicTest, HighlightedSlotShowsItsPictureBesideTheList) {
  // The scene: left half red, right half blue; the picture keeps that at a fifth of the size.
  for (int i = 0; i < PLANE_PIXELS; i++) planes[PLANE_DISPLAY][i] = (i % SCREEN_W) < 160 ? 0xF800 : 0x001F;
  window_shown = 0;
  SlotPic_Capture();
  for (int slot : {0, 2}) {
    g_save.slots[slot].stamp.used = 1;
    ASSERT_TRUE(SlotPic_Save(slot));
  }
  g_save.slots[1].stamp.used = 1;  // saved before pictures existed: none
  uint16_t pic[SLOTPIC_W * SLOTPIC_H];
  ASSERT_TRUE(SlotPic_Load(0, pic));
  EXPECT_EQ(pic[0], 0xF800);
  EXPECT_EQ(pic[SLOTPIC_W - 1], 0x001F);
  EXPECT_FALSE(SlotPic_Load(1, pic));

  FillScreen();
  const std::vector<uint16_t> before = Screen();
  g_mode = MODE_PAGE_WAIT;
  SysMenu_SetGameEntries(1);
  SysMenu_RefreshSlots();
  SysMenu_OpenRoot();
  Key(GAPI_VK_DOWN);   // セーブ
  Key(GAPI_VK_RIGHT);  // the save list
  const std::vector<uint16_t> list_open = Screen();
  int x, y, w, h;
  EXPECT_FALSE(SlotPic_Shown(&x, &y, &w, &h)) << "nothing highlighted yet";

  struct Step {
    int slot;        // highlighted after one more key down
    bool picture;
  };
  const Step steps[] = {{0, true}, {1, false}, {2, true}, {3, false}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.slot);
    Key(GAPI_VK_DOWN);
    ASSERT_EQ(g_sysmenu.save->highlight, s.slot);
    ASSERT_EQ(SlotPic_Shown(&x, &y, &w, &h), s.picture ? 1 : 0);
    if (!s.picture) continue;
    // Where no open menu is, under the status bar, with the picture inside a frame.
    for (int d = 0; d < Menu_Depth(); d++) {
      const Menu *m = Menu_At(d);
      EXPECT_TRUE(x + w <= m->x || m->x + m->width <= x || y + h <= m->y || m->y + m->height <= y);
    }
    EXPECT_GE(y, 18);
    EXPECT_EQ(Shown(x, y), MENU_DARK_EDGE);
    EXPECT_EQ(Shown(x + 1, y + 1), 0xF800);
    EXPECT_EQ(Shown(x + w - 2, y + h - 2), 0x001F);
  }
  // Back up to slot 2 and off it: the pixels under the picture come back as they were.
  Key(GAPI_VK_UP);
  ASSERT_TRUE(SlotPic_Shown(&x, &y, &w, &h));
  Key(GAPI_VK_UP);
  std::vector<uint16_t> now = Screen();
  for (int yy = y; yy < y + h; yy++)
    for (int xx = x; xx < x + w; xx++)
      ASSERT_EQ(now[yy * SCREEN_W + xx], list_open[yy * SCREEN_W + xx]) << xx << "," << yy;
  Key(GAPI_VK_DOWN);
  ASSERT_TRUE(SlotPic_Shown(&x, &y, &w, &h));
  Menu_CloseAll();
  EXPECT_FALSE(SlotPic_Shown(&x, &y, &w, &h));
  EXPECT_EQ(Screen(), before) << "closing with a picture shown restores the screen exactly";
}

}  // namespace
