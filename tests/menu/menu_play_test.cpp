// The system menu in the player run headless on a small game: B opens it over a waiting page,
// a save is made there with the keys, the game moves on, and a load chosen with the pen brings
// the page back; the title screen's load command opens the slot list at the pointer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/formats.h"
#include "player/system/menu.h"
#include "tests/game/play_support.h"
#include "tests/gfx/gfx_support.h"

namespace {

std::string At(int ms, const std::string &action) { return std::to_string(ms) + " " + action + "\n"; }

// Ink of the message text at column c of line 0.
int Ink(const Shot &s, int c) { return s.Bright(9 + 6 * c, 188, 6, 13); }

const uint16_t kRed = Tg_Rgb(200, 0, 0), kBlue = Tg_Rgb(0, 0, 200);

struct MenuPlayTest : testing::Test {
  TestGame game;
  std::string err;
  void SetUp() override {
    Tg_Begin(&game, "menu");
    ASSERT_FALSE(game.dir.empty());
    ASSERT_TRUE(Play_AddAssets(&game, &err)) << err;
  }
  void TearDown() override {
    if (!HasFailure()) (void)!system(("rm -rf '" + game.dir + "'").c_str());
  }
  void Write(const std::string &boot, const std::string &title) {
    ASSERT_TRUE(Tg_AddScript(&game, "BOOT", boot, &err)) << err;
    ASSERT_TRUE(Tg_AddScript(&game, "TITLE", title, &err)) << err;
    ASSERT_TRUE(Tg_Write(&game, &err)) << err;
  }
  std::string Shoot(int ms, const std::string &name) {
    return At(ms, "screenshot " + game.dir + name);
  }
  Shot Read(const std::string &name) { return Play_ReadPng(game.dir + name); }
  std::vector<char> SaveFile() {
    std::ifstream f(game.dir + "tovan.sav", std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
};

TEST_F(MenuPlayTest, SaveAtAMessageThenLoadItBackAfterTheGameMovedOn) {
  Write("    bg 0, \"bg1\", 0, 0\n    showwindow\n    savelabel \"Scene\"\n"
        "    msg \"AAA\"\n    bg 0, \"bg2\", 0, 0\n    msg \"BBBBB\"\n    wait -1\n",
        "    bg 0, \".white\", 0, 0\n    wait -1\n");
  std::string in =
      Shoot(400, "page.png") +
      At(500, "key b") + Shoot(550, "menu.png") +
      // Keys: セーブ, its slot list, slot 0.
      At(600, "key down") + At(650, "key c") + Shoot(700, "slots.png") + At(750, "key down") +
      At(800, "key c") + Shoot(850, "saved.png") +
      // The game goes on while no menu is open: the page turns.
      At(900, "tap 160 100") + Shoot(1400, "later.png") +
      // The pen: ロード opens its slot list at once; slot 0 after the release guard. The list
      // (15 entries, 214 rows) is moved up to end at the bottom edge: slot 0 is at y 29..40.
      At(1500, "key b") + At(2100, "tap 50 40") + Shoot(2200, "loadmenu.png") +
      At(2800, "tap 130 34") + Shoot(3000, "fading.png") + Shoot(4000, "loaded.png") +
      // Back to the title: the entry above ゲーム終了.
      // The yes/no box asks first: はい.
      At(4100, "key b") + At(4150, "key up") + At(4200, "key up") + At(4250, "key c") +
      At(4300, "key down") + At(4350, "key c") + Shoot(4500, "title.png");
  ASSERT_EQ(Play_Run(game, in, 4600), 0);
  Shot page = Read("page.png"), menu = Read("menu.png"), slots = Read("slots.png"),
       saved = Read("saved.png"), later = Read("later.png"), loadmenu = Read("loadmenu.png"),
       fading = Read("fading.png"), loaded = Read("loaded.png");
  for (const Shot *s : {&page, &menu, &slots, &saved, &later, &loadmenu, &fading, &loaded})
    ASSERT_TRUE(s->ok());

  // The page waits with its three characters over the red background.
  EXPECT_GT(Ink(page, 2), 0);
  EXPECT_EQ(Ink(page, 3), 0);
  EXPECT_EQ(page.At(150, 50), kRed);
  // The menu: status bar on top, the root below it at (0, 18), 100 x 106.
  EXPECT_EQ(menu.At(0, 5), MENU_DARK_EDGE);
  EXPECT_EQ(menu.At(200, 17), MENU_DARK_EDGE);
  EXPECT_EQ(menu.At(0, 18), MENU_DARK_EDGE);
  EXPECT_EQ(menu.At(50, 18), MENU_LIGHT_EDGE);
  EXPECT_EQ(menu.At(50, 123), MENU_DARK_EDGE);
  EXPECT_EQ(menu.At(5, 20), MENU_FACE);
  EXPECT_EQ(menu.At(150, 50), kRed);
  // The save-slot list opened beside the root, level with セーブ.
  EXPECT_EQ(slots.At(96, 21), MENU_DARK_EDGE);
  EXPECT_EQ(slots.At(100, 25), MENU_FACE);
  // After saving every menu is gone and the picture is as it was (the wait icon aside, and the
  // notice band at the top that says the save was made).
  for (int y = 24; y < 160; y += 3)
    for (int x = 0; x < 320; x += 3) ASSERT_EQ(saved.At(x, y), page.At(x, y)) << x << "," << y;
  EXPECT_EQ(Ink(saved, 2), Ink(page, 2));
  // The game moved on to the second page over the blue background.
  EXPECT_EQ(later.At(150, 50), kBlue);
  EXPECT_GT(Ink(later, 4), 0);
  // The load list's slot 0 shows its label; the fade goes to black and the page comes back.
  EXPECT_EQ(loadmenu.At(319, 100), MENU_LIGHT_EDGE);
  EXPECT_EQ(loadmenu.At(150, 26), MENU_LIGHT_EDGE);
  EXPECT_EQ(loadmenu.At(150, 239), MENU_DARK_EDGE);
  EXPECT_LT(fading.At(150, 50) >> 11, kRed >> 11);  // dimming towards black
  EXPECT_EQ(Ink(fading, 0), 0);                      // the window is hidden
  EXPECT_EQ(loaded.At(150, 50), kRed);
  EXPECT_GT(Ink(loaded, 2), 0);
  EXPECT_EQ(Ink(loaded, 3), 0);
  EXPECT_EQ(loaded.At(5, 20), loaded.At(5, 100));  // no menu left behind

  Shot title = Read("title.png");
  ASSERT_TRUE(title.ok());
  EXPECT_EQ(title.At(150, 50), 0xFFFF);
  EXPECT_EQ(title.At(5, 20), 0xFFFF);

  std::vector<char> sav = SaveFile();
  ASSERT_EQ(sav.size(), (size_t)SAVE_FILE_SIZE);
  const size_t slot0 = 266496;
  EXPECT_EQ(sav[slot0 + 19776], 1);        // slot 0 used
  EXPECT_EQ(sav[slot0 + 19780 + 19776], 0);  // slot 1 empty
  EXPECT_EQ(std::string(&sav[slot0 + 17864]), "AAA");
}

TEST_F(MenuPlayTest, TitleLoadCommandOpensTheSlotsAtThePointerAndQuitEndsThePlayer) {
  // A saved slot 0 at the first page, made in a first run.
  Write("    bg 0, \"bg1\", 0, 0\n    showwindow\n    msg \"AAA\"\n    wait -1\n",
        "    wait -1\n");
  ASSERT_EQ(Play_Run(game, At(300, "key b") + At(350, "key down") + At(400, "key c") +
                               At(450, "key down") + At(500, "key c"), 800), 0);
  ASSERT_EQ(SaveFile().size(), (size_t)SAVE_FILE_SIZE);

  // The title: a blue screen whose script opens the load list at the pointer.
  Write("    bg 0, \"bg2\", 0, 0\n    wait 200\n    loadmenu\n    wait -1\n", "    wait -1\n");
  std::string in = At(100, "move 200 60") + Shoot(300, "list.png") + At(400, "key down") +
                   At(450, "key c") + Shoot(2500, "loaded.png") +
                   At(2600, "key b") + At(2650, "key up") + At(2700, "key c") +
                   At(2750, "key down") + At(2800, "key c") + Shoot(5000, "after.png");
  // The quit entry closes the window long before the run would end.
  ASSERT_EQ(Play_Run(game, in, 100000), 0);
  Shot list = Read("list.png"), loaded = Read("loaded.png");
  ASSERT_TRUE(list.ok() && loaded.ok());
  // 88 x 214 at the pointer (200, 60), moved up to end at the bottom edge; no status bar.
  EXPECT_EQ(list.At(150, 5), kBlue);
  EXPECT_EQ(list.At(205, 5), kBlue);
  EXPECT_EQ(list.At(199, 100), kBlue);
  EXPECT_EQ(list.At(200, 26), MENU_DARK_EDGE);
  EXPECT_EQ(list.At(200, 25), kBlue);
  EXPECT_EQ(list.At(287, 26), MENU_LIGHT_EDGE);
  EXPECT_EQ(list.At(250, 239), MENU_DARK_EDGE);
  EXPECT_EQ(list.At(288, 100), kBlue);
  EXPECT_EQ(loaded.At(150, 50), kRed);
  EXPECT_GT(Ink(loaded, 2), 0);
  EXPECT_FALSE(Read("after.png").ok());  // the player had ended
}

TEST_F(MenuPlayTest, ExternalFontSettingRedrawsTheWaitingPage) {
  // A glyph file whose every glyph is a full block: text from it is unmistakable.
  std::vector<uint8_t> font = MakeFontFile([](unsigned, int, int) { return 15; });
  std::ofstream(game.dir + "tovan.dfn", std::ios::binary)
      .write((const char *)font.data(), (std::streamsize)font.size());
  Write("    bg 0, \"bg1\", 0, 0\n    showwindow\n    msg \"AAA\"\n    wait -1\n", "    wait -1\n");
  // 設定 (the fourth selectable root entry, after バックログ, which a page shown enables),
  // then 外部フォント (its fourth entry).
  const std::string toggle = "key b|key down|key down|key down|key down|key c|key down|key down|"
                             "key down|key down|key c|";
  std::string in = Shoot(300, "file.png");
  auto steps = [&](int from) {
    std::string out;
    size_t pos = 0;
    for (int t = from; pos < toggle.size(); t += 30) {
      size_t bar = toggle.find('|', pos);
      out += At(t, toggle.substr(pos, bar - pos));
      pos = bar + 1;
    }
    return out;
  };
  in += steps(400) + Shoot(800, "system.png") + steps(900) + Shoot(1300, "again.png");
  ASSERT_EQ(Play_Run(game, in, 1400), 0);
  Shot file = Read("file.png"), system_font = Read("system.png"), again = Read("again.png");
  ASSERT_TRUE(file.ok() && system_font.ok() && again.ok());
  EXPECT_EQ(file.Bright(9, 188, 6, 12), 72);  // a full 6 x 12 block
  EXPECT_GT(Ink(system_font, 0), 0);          // the system font's "A" ...
  EXPECT_LT(Ink(system_font, 0), 50);         // ... is no block
  EXPECT_EQ(Ink(system_font, 3), 0);
  EXPECT_EQ(again.Bright(9, 188, 6, 12), 72);
  // The setting reached the save file at the exit: the external font is on again.
  std::vector<char> sav = SaveFile();
  ASSERT_EQ(sav.size(), (size_t)SAVE_FILE_SIZE);
  EXPECT_EQ(sav[563204], 3);
}

}  // namespace
