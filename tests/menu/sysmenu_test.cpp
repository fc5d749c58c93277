// The player's menus over the shell's window: opening with B by game mode, the root's place and
// look, saving into a slot and starting its load, the settings reaching the save block and the
// sound volumes, the ticks taken from a saved block, and the title screen's load menu.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gapi.h"
#include "platform/plat.h"
#include "platform/sysfont.h"
#include "platform/waveout.h"
#include "player/audio/mixer.h"
#include "player/audio/sound.h"
#include "player/gfx/planes.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/script/texts.h"
#include "player/shell/shell.h"
#include "player/system/save.h"
#include "player/system/sysmenu.h"
#include "tests/menu/menu_fixture.h"

namespace {

struct SysMenuTest : MenuFixture {
  void SetUp() override {
    MenuFixture::SetUp();
    SysMenu_Build(g_main_window, SYSMENU_ICON_ID);
  }
  void TearDown() override {
    SysMenu_Destroy();
    MenuFixture::TearDown();
  }
  static void Keys(const std::vector<int> &keys) {
    for (int k : keys) Key(k);
  }
  // Which entries of a menu are ticked, as a string of '0' and '1'.
  static std::string Ticks(const Menu *m, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += m->entries[i].ticked ? '1' : '0';
    return s;
  }
  static bool HasFont() {
    SysFont *f = SysFont_Create(12);
    SysFont_Destroy(f);
    return f != nullptr;
  }
  // Pixels of colour c in the text area of entry i of an open menu.
  static int TextPixels(const Menu *m, int i, uint16_t c) {
    int n = 0;
    for (int y = 0; y < 12; y++)
      for (int x = 0; x < m->width - 16; x++) n += Shown(m->x + 8 + x, m->y + m->entries[i].top + y) == c;
    return n;
  }
};

const int U = GAPI_VK_UP, D = GAPI_VK_DOWN, C = GAPI_VK_C, B = GAPI_VK_B;

TEST_F(SysMenuTest, BOpensTheRootWithSaveLoadAndTitleOnlyWhileTheGameRests) {
  struct Case {
    int mode;
    int enabled;
  } cases[] = {{MODE_PAGE_WAIT, 1}, {MODE_CHOICE, 1},       {MODE_SCRIPT, 0},
               {MODE_TEXT, 0},      {MODE_EFFECT, 0},       {MODE_BUTTONS, 0},
               {MODE_WINDOW_HIDDEN, 0}, {MODE_CHOICE_HIDDEN, 0}, {MODE_MOVIE, 0}};
  for (const Case &c : cases) {
    g_mode = c.mode;
    Key(B);
    ASSERT_EQ(Menu_Depth(), 1) << c.mode;
    const Menu *root = Menu_At(0);
    EXPECT_EQ(root, g_sysmenu.root);
    for (int i : {SYSMENU_ROOT_SAVE, SYSMENU_ROOT_LOAD, SYSMENU_ROOT_TITLE})
      EXPECT_EQ(root->entries[i].enabled, c.enabled) << c.mode << " entry " << i;
    EXPECT_EQ(root->entries[SYSMENU_ROOT_BACKLOG].enabled, 0);
    EXPECT_EQ(root->entries[SYSMENU_ROOT_SETTINGS].enabled, 1);
    EXPECT_EQ(root->entries[SYSMENU_ROOT_QUIT].enabled, 1);
    // The first key down lands on save when it may be chosen, else on the settings.
    Key(D);
    EXPECT_EQ(root->highlight, c.enabled ? SYSMENU_ROOT_SAVE : SYSMENU_ROOT_SETTINGS) << c.mode;
    Key(B);
    EXPECT_EQ(Menu_Depth(), 0);
  }
}

TEST_F(SysMenuTest, RootSitsBelowTheStatusBarAndShowsGreyedEntriesInGrey) {
  FillScreen();
  std::vector<uint16_t> before = Screen();
  g_mode = MODE_SCRIPT;
  Key(B);
  const Menu *root = g_sysmenu.root;
  EXPECT_EQ(root->x, 0);
  EXPECT_EQ(root->y, 18);
  EXPECT_EQ(root->width, 100);
  EXPECT_EQ(root->height, 106);
  EXPECT_EQ(Shown(0, 18 + 105), MENU_DARK_EDGE);
  EXPECT_EQ(Shown(99, 18), MENU_LIGHT_EDGE);
  EXPECT_EQ(Shown(100, 18), before[18 * 320 + 100]);
  EXPECT_EQ(Shown(0, 124), before[124 * 320]);
  if (HasFont()) {
    EXPECT_GT(TextPixels(root, SYSMENU_ROOT_SAVE, MENU_GREYED_TEXT), 10);
    EXPECT_EQ(TextPixels(root, SYSMENU_ROOT_SAVE, MENU_TEXT), 0);
    EXPECT_GT(TextPixels(root, SYSMENU_ROOT_SETTINGS, MENU_TEXT), 10);
    // "ゲーム終了" is 10 bytes: its text stays within 60 columns.
    int beyond = 0;
    for (int y = 0; y < 12; y++)
      for (int x = 8 + 60; x < 92; x++) beyond += Shown(x, 18 + root->entries[8].top + y) != MENU_FACE;
    EXPECT_EQ(beyond, 0);
  }
  Key(B);
  EXPECT_EQ(Screen(), before);
}

TEST_F(SysMenuTest, SaveIntoASlotThenLoadItBack) {
  PlatLocalTime t = {2026, 2, 3, 9, 5, 0, 2};
  Plat_SetLocalTimeOverride(&t);
  g_mode = MODE_PAGE_WAIT;
  strcpy(g_checkpoint.save_label, "Chapter");
  strcpy(g_checkpoint.msg_text, "Hello");
  strcpy(g_game.msg_text, "Hello and more");  // saving takes the checkpoint, not the live state
  Key(B);
  // Every slot is empty: saving into any is allowed, loading from none.
  for (int i = 0; i < 15; i++) {
    EXPECT_STREQ(g_sysmenu.save->entries[i].text, g_txt_empty_slot);
    EXPECT_EQ(g_sysmenu.save->entries[i].enabled, 1);
    EXPECT_EQ(g_sysmenu.load->entries[i].enabled, 0);
  }
  Keys({D, C, D, D, C});  // セーブ, slot 1
  EXPECT_EQ(Menu_Depth(), 0);
  ASSERT_EQ(Save_SlotUsed(1), 1);
  EXPECT_EQ(Save_SlotUsed(0), 0);
  EXPECT_STREQ(g_save.slots[1].msg_text, "Hello");
  struct stat st;
  ASSERT_EQ(stat((dir + "tovan.sav").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 563224);
  EXPECT_STREQ(g_sysmenu.save->entries[1].text, "02/03 09:05 Chapter");
  EXPECT_STREQ(g_sysmenu.load->entries[1].text, "02/03 09:05 Chapter");
  EXPECT_EQ(g_sysmenu.load->entries[1].enabled, 1);
  EXPECT_EQ(g_sysmenu.load->entries[0].enabled, 0);

  // The game moves on; loading starts the fade to black and the load completes after it.
  strcpy(g_game.msg_text, "Later");
  Wait(1000);
  Keys({B, D, D, C});  // ロード
  ASSERT_EQ(Menu_Depth(), 2);
  EXPECT_EQ(Menu_At(1), g_sysmenu.load);
  Keys({D});  // the first slot that may be loaded is 1
  EXPECT_EQ(g_sysmenu.load->highlight, 1);
  Keys({C});
  EXPECT_EQ(Menu_Depth(), 0);
  EXPECT_EQ(g_mode, MODE_EFFECT);
  EXPECT_EQ(g_next_mode, MODE_LOADED);
}

TEST_F(SysMenuTest, VolumesReachTheSaveBlockAndTheMixer) {
  snprintf(g_module_dir, sizeof g_module_dir, "%s", dir.c_str());
  WaveDev_Configure("null", nullptr);
  Snd_Init();
  struct Case {
    Menu *menu;
    int base, channel, old_level;
    int (*level)(void);
  } cases[] = {{g_sysmenu.bgm, SYSMENU_BGM, SND_BGM_CHANNEL, 7, Save_BgmLevel},
               {g_sysmenu.se, SYSMENU_SE, SND_SE_FIRST + 7, 7, Save_SeLevel},
               {g_sysmenu.voice, SYSMENU_VOICE, SND_VOICE_FIRST + 3, 10, Save_VoiceLevel}};
  for (const Case &c : cases) {
    std::string ticks(16, '0');
    ticks[15 - c.old_level] = '1';
    EXPECT_EQ(Ticks(c.menu, 16), ticks) << c.base;
    EXPECT_STREQ(c.menu->entries[3].text, "12");
    EXPECT_EQ(c.menu->entries[3].id, c.base + 12);
    SysMenu_Command(c.base + 12);
    EXPECT_EQ(c.level(), 12) << c.base;
    EXPECT_EQ(Ticks(c.menu, 16), "0001000000000000") << c.base;
    EXPECT_EQ(Mix_ChannelGain(c.channel), Mix_IndexGain(3)) << c.base;  // level 12 is index 3
    SysMenu_Command(c.base);
    EXPECT_EQ(c.level(), 0);
    EXPECT_EQ(Mix_ChannelGain(c.channel), Mix_IndexGain(-16));
  }
  // The same through the keys: 設定, BGM音量, the entry showing 12.
  g_mode = MODE_SCRIPT;
  Keys({B, D, C, D, D, D, D, D, C, D, D, D, D, C});
  EXPECT_EQ(Menu_Depth(), 0);
  EXPECT_EQ(Save_BgmLevel(), 12);
  EXPECT_EQ(Mix_ChannelGain(SND_BGM_CHANNEL), Mix_IndexGain(3));
  Snd_Term();
}

TEST_F(SysMenuTest, SettingsAreStoredAndTicked) {
  SysMenus &s = g_sysmenu;
  EXPECT_EQ(Ticks(s.speed, 3), "100");
  EXPECT_EQ(Ticks(s.skip, 3), "100");
  EXPECT_EQ(Ticks(s.settings, 7), "0001000");  // external font on, effects on
  struct Case {
    int id;
    int speed, skip, effects_off, font;
    const char *speed_ticks, *skip_ticks, *settings_ticks;
  } cases[] = {
      {702, 2, 0, 0, 1, "001", "100", "0001000"},
      {701, 1, 0, 0, 1, "010", "100", "0001000"},
      {502, 1, 2, 0, 1, "010", "001", "0001000"},
      {501, 1, 1, 0, 1, "010", "010", "0001000"},
      {600, 1, 1, 1, 1, "010", "010", "0011000"},
      {601, 1, 1, 1, 0, "010", "010", "0010000"},
      {600, 1, 1, 0, 0, "010", "010", "0000000"},
      {601, 1, 1, 0, 1, "010", "010", "0001000"},
      // Ids outside the table change nothing.
      {-1, 1, 1, 0, 1, "010", "010", "0001000"},
      {-2, 1, 1, 0, 1, "010", "010", "0001000"},
      {0, 1, 1, 0, 1, "010", "010", "0001000"},
      {115, 1, 1, 0, 1, "010", "010", "0001000"},
      {503, 1, 1, 0, 1, "010", "010", "0001000"},
      {703, 1, 1, 0, 1, "010", "010", "0001000"},
      {416, 1, 1, 0, 1, "010", "010", "0001000"},
  };
  for (const Case &c : cases) {
    SysMenu_Command(c.id);
    EXPECT_EQ(g_save.text_speed, c.speed) << c.id;
    EXPECT_EQ(g_save.skip_mode, c.skip) << c.id;
    EXPECT_EQ(g_save.effects_off != 0, c.effects_off) << c.id;
    EXPECT_EQ(g_save.display_flags & SAVE_DISP_EXTERNAL_FONT, c.font) << c.id;
    EXPECT_EQ(g_save.display_flags & SAVE_DISP_TEXT_SHADOW, SAVE_DISP_TEXT_SHADOW) << c.id;
    EXPECT_EQ(Ticks(s.speed, 3), c.speed_ticks) << c.id;
    EXPECT_EQ(Ticks(s.skip, 3), c.skip_ticks) << c.id;
    EXPECT_EQ(Ticks(s.settings, 7), c.settings_ticks) << c.id;
  }
  EXPECT_EQ(g_save.bgm_level, 7);
  // The settings reach the disk at the next write of the save file.
  ASSERT_TRUE(Save_Write());
  Save_SetDefaults();
  ASSERT_TRUE(Save_Read());
  EXPECT_EQ(g_save.text_speed, 1);
  EXPECT_EQ(g_save.skip_mode, 1);
}

TEST_F(SysMenuTest, TicksFollowTheSavedSettingsAtStartUp) {
  SysMenu_Destroy();
  Save_SetBgmLevel(0);
  Save_SetSeLevel(15);
  Save_SetVoiceLevel(3);
  Save_SetSkipMode(2);
  Save_SetTextSpeed(1);
  Save_SetEffectsOff(1);
  Save_SetDisplayFlags(SAVE_DISP_TEXT_SHADOW);
  g_save.slots[4].stamp.used = 1;
  SysMenu_Build(g_main_window, SYSMENU_ICON_ID);
  SysMenus &s = g_sysmenu;
  EXPECT_EQ(Ticks(s.bgm, 16), "0000000000000001");
  EXPECT_EQ(Ticks(s.se, 16), "1000000000000000");
  EXPECT_EQ(Ticks(s.voice, 16), "0000000000001000");
  EXPECT_EQ(Ticks(s.skip, 3), "001");
  EXPECT_EQ(Ticks(s.speed, 3), "010");
  EXPECT_EQ(Ticks(s.settings, 7), "0010000");
  EXPECT_EQ(s.load->entries[4].enabled, 1);
  EXPECT_EQ(s.load->entries[3].enabled, 0);
  EXPECT_STREQ(s.load->entries[4].text, Save_SlotLabel(4));
  // Without the glyph file the external-font entry is greyed and unticked.
  Save_SetDisplayFlags(SAVE_DISP_TEXT_SHADOW | SAVE_DISP_EXTERNAL_FONT);
  SysMenu_Build(g_main_window, SYSMENU_ICON_ID);
  EXPECT_EQ(s.settings->entries[SYSMENU_SET_FONT].ticked, 1);
  SysMenu_FontMissing();
  EXPECT_EQ(s.settings->entries[SYSMENU_SET_FONT].ticked, 0);
  EXPECT_EQ(s.settings->entries[SYSMENU_SET_FONT].enabled, 0);
  EXPECT_EQ(s.settings->entries[5].enabled, 1);  // the effect volume stays usable
}

TEST_F(SysMenuTest, QuitAsksTheWindowToClose) {
  g_mode = MODE_SCRIPT;
  Keys({B, U, C});  // ゲーム終了 is the last entry; the yes/no box asks first
  WndMsg m;
  EXPECT_EQ(Menu_Depth(), 1);
  EXPECT_FALSE(Wnd_TakeMessage(&m));
  Keys({D, C});  // はい
  EXPECT_EQ(Menu_Depth(), 0);
  ASSERT_TRUE(Wnd_TakeMessage(&m));
  EXPECT_EQ(m.message, (uint32_t)WND_CLOSE);
  EXPECT_EQ(m.window, g_main_window);
}

TEST_F(SysMenuTest, TitleLoadMenuOpensAtThePointerWithoutTheBar) {
  g_save.slots[2].stamp.used = 1;
  FillScreen();
  std::vector<uint16_t> before = Screen();
  SysMenu_OpenLoad(300, 200);
  ASSERT_EQ(Menu_Depth(), 1);
  const Menu *load = g_sysmenu.load;
  EXPECT_EQ(Menu_At(0), load);
  EXPECT_EQ(load->x, 320 - load->width);
  EXPECT_EQ(load->y, 240 - load->height);
  EXPECT_EQ(Shown(300, 5), before[5 * 320 + 300]);  // no status bar
  for (int i = 0; i < 15; i++) EXPECT_EQ(load->entries[i].enabled, i == 2) << i;
  Key(D);
  EXPECT_EQ(load->highlight, 2);
  Key(GAPI_VK_A);
  EXPECT_EQ(Menu_Depth(), 0);
  EXPECT_EQ(Screen(), before);
}

TEST_F(SysMenuTest, PictureIsBroughtUpToDateBeforeAMenuKeepsIt) {
  // A script command opens the load list in the step that drew a new picture, before that
  // step's flush: the list must keep, and give back, the new picture.
  for (int i = 0; i < PLANE_PIXELS; i++) planes[PLANE_DISPLAY][i] = (uint16_t)(i * 7 + 3);
  window_shown = 0;
  Gfx_MarkDirty(0, 0, SCREEN_W, SCREEN_H);
  SysMenu_OpenLoad(40, 40);
  ASSERT_EQ(Menu_Depth(), 1);
  EXPECT_GT(g_dirty.left, g_dirty.right);  // nothing left for a flush to draw over the list
  EXPECT_EQ(Shown(10, 10), planes[PLANE_DISPLAY][10 * SCREEN_W + 10]);
  Key(GAPI_VK_B);
  std::vector<uint16_t> shown = Screen();
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), planes[PLANE_DISPLAY]));
}

}  // namespace
