// The menu system on menus of its own: layout, placement on the screen, drawing and exact
// restoring of the picture, the keys, the pen with its release guard, and the handling of every
// other message by the window's own procedure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/common/test_env.h"
#include "platform/gapi.h"
#include "platform/plat.h"
#include "platform/sysfont.h"
#include "platform/window.h"
#include "player/shell/input.h"
#include "player/shell/shell.h"
#include "player/system/menu.h"
#include "player/system/notice.h"
#include "tests/menu/menu_fixture.h"

namespace {

std::vector<int> g_calls;  // what the handler received
void Record(int id) { g_calls.push_back(id); }

// A root menu "Alpha", "Beta" (greyed), separator, "Gamma" (opens sub), "Delta" (id 14) and a
// sub-menu "One" (21), "Two" (22).
struct MenuTest : MenuFixture {
  Menu *root = nullptr, *sub = nullptr;
  void SetUp() override {
    MenuFixture::SetUp();
    g_calls.clear();
    ASSERT_TRUE(Menu_Init(g_main_window, nullptr, Record));
    root = Menu_Create();
    sub = Menu_Create();
    Menu_SetEntry(root, 0, "Alpha", 11, nullptr);
    Menu_SetEntry(root, 1, "Beta", 12, nullptr);
    Menu_SetEntry(root, 2, "-", MENU_SEPARATOR, nullptr);
    Menu_SetEntry(root, 3, "Gamma", 0, sub);
    Menu_SetEntry(root, 4, "Delta", 14, nullptr);
    Menu_SetState(root, 1, MENU_GREY);
    Menu_SetEntry(sub, 0, "One", 21, nullptr);
    Menu_SetEntry(sub, 1, "Two", 22, nullptr);
  }
  void TearDown() override {
    Menu_Term();
    Menu_Destroy(root);
    Menu_Destroy(sub);
    MenuFixture::TearDown();
  }
  // Centre of entry i of an open menu.
  static void Centre(const Menu *m, int i, int *x, int *y) {
    *x = m->x + m->width / 2;
    *y = m->y + (m->entries[i].top + m->entries[i].bottom) / 2;
  }
};

TEST_F(MenuTest, LayoutFollowsTheEntries) {
  // y runs from 2: a text entry takes h + 2 = 14 rows, a separator 6.
  const int tops[] = {3, 17, 32, 37, 51}, bottoms[] = {14, 28, -1, 48, 62};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(root->entries[i].top, tops[i]) << i;
    EXPECT_EQ(root->entries[i].bottom, bottoms[i]) << i;
  }
  EXPECT_EQ(root->height, 66);
  EXPECT_EQ(root->width, 46);  // "Alpha": 5 x 6 + 16
  EXPECT_EQ(sub->width, 40);   // never below 3h + 4

  Menu *m = Menu_Create();
  Menu_SetEntry(m, 16, "ignored", 1, nullptr);
  Menu_SetEntry(m, -1, "ignored", 1, nullptr);
  EXPECT_EQ(m->entries[0].text[0], 0);
  // At most 63 bytes are kept, and a double-byte character is never cut in half.
  std::string wide;
  for (int i = 0; i < 40; i++) wide += "\x82\xa0";  // あ
  Menu_SetEntry(m, 0, wide.c_str(), 1, nullptr);
  EXPECT_EQ(strlen(m->entries[0].text), 62u);
  EXPECT_EQ(m->width, 62 * 6 + 16);
  Menu_SetEntry(m, 0, std::string(80, 'a').c_str(), 1, nullptr);
  EXPECT_EQ(strlen(m->entries[0].text), 63u);
  // The list ends at the first empty text: an entry after a gap does not count.
  Menu_SetEntry(m, 0, "", 1, nullptr);
  Menu_SetEntry(m, 1, "after a gap", 1, nullptr);
  EXPECT_EQ(m->height, 4);
  EXPECT_EQ(m->width, 40);
  Menu_Destroy(m);
}

TEST_F(MenuTest, OpeningDrawsTheFrameAndEntriesAndClosingRestoresThePicture) {
  FillScreen();
  std::vector<uint16_t> before = Screen();
  Menu_Open(root, 30, 40);
  ASSERT_EQ(Menu_Depth(), 1);
  EXPECT_EQ(g_calls, std::vector<int>{MENU_OPENED});
  EXPECT_EQ(root->x, 30);
  EXPECT_EQ(root->y, 40);
  // Frame: dark left column and bottom row, light top row and right column, face inside.
  EXPECT_EQ(Shown(30, 40), MENU_DARK_EDGE);
  EXPECT_EQ(Shown(30, 60), MENU_DARK_EDGE);
  EXPECT_EQ(Shown(50, 40 + 65), MENU_DARK_EDGE);
  EXPECT_EQ(Shown(50, 40), MENU_LIGHT_EDGE);
  EXPECT_EQ(Shown(30 + 45, 60), MENU_LIGHT_EDGE);
  EXPECT_EQ(Shown(31, 41), MENU_FACE);
  // The separator: a dark line over a light one, 4 pixels in from either side.
  EXPECT_EQ(Shown(34, 40 + 32), MENU_DARK_EDGE);
  EXPECT_EQ(Shown(34, 40 + 33), MENU_LIGHT_EDGE);
  EXPECT_EQ(Shown(33, 40 + 32), MENU_FACE);
  EXPECT_EQ(Shown(30 + 42, 40 + 32), MENU_FACE);
  // The sub-menu arrow of "Gamma": row 6 of the glyph is "..####" in the arrow column.
  int ay = 40 + 37 + 6, ax = 30 + 46 - 8;
  EXPECT_EQ(Shown(ax + 1, ay), MENU_FACE);
  for (int c = 2; c < 6; c++) EXPECT_EQ(Shown(ax + c, ay), MENU_TEXT) << c;
  // Outside the menu nothing changed.
  EXPECT_EQ(Shown(29, 40), before[40 * 320 + 29]);
  EXPECT_EQ(Shown(76, 40), before[40 * 320 + 76]);

  // A sub-menu opens at the parent's right edge less 4, level with the entry.
  Menu_SetState(root, 3, MENU_TICK);
  Key(GAPI_VK_UP);
  Key(GAPI_VK_UP);  // Delta, then Gamma
  EXPECT_EQ(root->highlight, 3);
  // The highlighted entry's band and the tick glyph (row 8 "###...").
  EXPECT_EQ(Shown(30 + 2 + 5, 40 + 37 + 1), MENU_HIGHLIGHT);
  EXPECT_EQ(Shown(30 + 2, 40 + 37 + 8), MENU_TEXT);
  EXPECT_EQ(Shown(30 + 5, 40 + 37 + 8), MENU_HIGHLIGHT);
  Key(GAPI_VK_RIGHT);
  ASSERT_EQ(Menu_Depth(), 2);
  EXPECT_EQ(sub->x, 30 + 46 - 4);
  EXPECT_EQ(sub->y, 40 + 37);
  Key(GAPI_VK_B);
  EXPECT_EQ(Menu_Depth(), 0);
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(g_calls, (std::vector<int>{MENU_OPENED, MENU_CLOSED}));
}

TEST_F(MenuTest, ClosingRestoresThePictureWithEveryFrameBufferLayout) {
  const int32_t pitches[][2] = {{2, 480}, {2, -480}, {-2, 480}, {GAPI_HEIGHT * 2, 2}};
  for (const auto &p : pitches) {
    Reopen(p[0], p[1]);
    FillScreen();
    std::vector<uint16_t> before = Screen();
    Menu_Open(root, 0, 0);  // with the status bar
    EXPECT_EQ(root->y, 18);
    EXPECT_EQ(Shown(0, 5), MENU_DARK_EDGE) << p[0] << " " << p[1];
    EXPECT_EQ(Shown(5, 0), MENU_FACE);
    EXPECT_EQ(Shown(5, 1), MENU_LIGHT_EDGE);
    EXPECT_EQ(Shown(150, 17), MENU_DARK_EDGE);
    EXPECT_EQ(Shown(319, 1), MENU_FACE);
    EXPECT_EQ(Shown(318, 10), MENU_LIGHT_EDGE);
    EXPECT_EQ(Shown(1, 10), MENU_FACE);
    EXPECT_EQ(Shown(150, 16), MENU_FACE);
    EXPECT_NE(Screen(), before);
    int x, y;
    Centre(root, 3, &x, &y);
    PenDown(x, y);  // opens the sub-menu at once
    EXPECT_EQ(Menu_Depth(), 2);
    Key(GAPI_VK_A);
    Key(GAPI_VK_A);
    EXPECT_EQ(Menu_Depth(), 0);
    EXPECT_EQ(Screen(), before) << p[0] << " " << p[1];
  }
}

TEST_F(MenuTest, StatusBarGradientIconAndText) {
  static uint16_t icon[32 * 32];
  for (int i = 0; i < 32 * 32; i++) icon[i] = (uint16_t)(0x8000 | (i % 32) << 5 | (i / 32));
  ASSERT_TRUE(Menu_Init(g_main_window, icon, Record));
  Menu_Open(root, 0, 0);
  // Blue from level 20 at the left down to level 9 at the right.
  EXPECT_EQ(Shown(2, 10), 20 - 12 * 3 / 320);
  EXPECT_EQ(Shown(160, 2), 20 - 12 * 161 / 320);
  EXPECT_EQ(Shown(317, 15), 9);
  // The icon scaled from 32 x 32 to 12 x 12 by nearest pixels, its corner at (3, 3).
  for (int d = 0; d < 12; d++) EXPECT_EQ(Shown(3 + d, 3 + d), icon[(d * 32 / 12) * 33]) << d;
  // Status text (light edge, right-aligned to end 2 pixels before the edge) over the blue.
  char status[48];
  Menu_StatusText(status, sizeof status);
  int len = (int)strlen(status);
  EXPECT_EQ(std::string(status).substr(0, 10), " Ver.1.01 ");
  int ink = 0, stray = 0;
  for (int y = 3; y < 15; y++)
    for (int x = 2; x < 318; x++) {
      bool text_area = x >= 317 - 6 * len || (x >= 19 && x < 19 + 30);  // and "Tovan"
      if (Shown(x, y) != MENU_LIGHT_EDGE) continue;
      if (text_area) ink++;
      else stray++;
    }
  SysFont *font = SysFont_Create(12);
  SysFont_Destroy(font);
  if (!font) GTEST_SKIP() << "no Japanese font installed";
  EXPECT_GT(ink, 20);
  EXPECT_EQ(stray, 0);
}

TEST(MenuStatus, TextWithAndWithoutTheBattery) {
  std::string dir = TestMkdtemp("tovan-power-");
  ASSERT_FALSE(dir.empty());
  std::string bat = std::string(dir) + "/BAT0";
  ASSERT_EQ(system(("mkdir -p " + bat + " && echo Battery > " + bat + "/type && echo 7 > " + bat +
                    "/capacity").c_str()), 0);
  PlatLocalTime t = {2026, 2, 3, 9, 5, 0, 2};
  Plat_SetLocalTimeOverride(&t);
  Plat_SetPowerSupplyDir(dir.c_str());
  char s[48];
  Menu_StatusText(s, sizeof s);
  EXPECT_STREQ(s, " Ver.1.01    7% 09:05");
  ASSERT_EQ(system(("rm -rf " + bat).c_str()), 0);
  Menu_StatusText(s, sizeof s);
  EXPECT_STREQ(s, " Ver.1.01  09:05");
  Plat_SetPowerSupplyDir(nullptr);
  Plat_SetLocalTimeOverride(nullptr);
  (void)!system((std::string("rm -rf ") + dir).c_str());
}

TEST_F(MenuTest, MenusThatWouldLeaveTheScreenAreMovedOntoIt) {
  Menu_Open(root, 300, 230);
  EXPECT_EQ(root->x, 320 - 46);
  EXPECT_EQ(root->y, 240 - 66);
  Key(GAPI_VK_UP);
  Key(GAPI_VK_UP);
  Key(GAPI_VK_C);  // opens Gamma's sub-menu: 40 wide, would start at 320 - 46 + 42
  ASSERT_EQ(Menu_Depth(), 2);
  EXPECT_EQ(sub->x, 320 - 40);
  EXPECT_EQ(sub->y, 240 - 32);  // level with Gamma would leave the screen
  Key(GAPI_VK_B);

  // Wider than the screen: moved to x < 0, drawn and restored only where it is on screen.
  Menu *wide = Menu_Create();
  Menu_SetEntry(wide, 0, std::string(63, 'W').c_str(), 5, nullptr);
  FillScreen();
  std::vector<uint16_t> before = Screen();
  Menu_Open(wide, 10, 10);
  EXPECT_EQ(wide->x, 320 - (63 * 6 + 16));
  EXPECT_EQ(Shown(319, 10), MENU_LIGHT_EDGE);
  Key(GAPI_VK_B);
  EXPECT_EQ(Screen(), before);
  Menu_Destroy(wide);
}

TEST_F(MenuTest, KeysMoveTheHighlightOpenAndCloseAndChoose) {
  struct Case {
    const char *name;
    std::vector<int> keys;
    int depth, highlight;  // of the deepest menu afterwards (highlight of the root if closed)
    std::vector<int> calls;
  };
  const int U = GAPI_VK_UP, D = GAPI_VK_DOWN, L = GAPI_VK_LEFT, R = GAPI_VK_RIGHT,
            A = GAPI_VK_A, B = GAPI_VK_B, C = GAPI_VK_C, S = GAPI_VK_START;
  const int O = MENU_OPENED, X = MENU_CLOSED;
  // Not keys: the right button pressed and released; down or left held through two repeats.
  const int RB = -1, DH = -2, LH = -3;
  const Case cases[] = {
      {"the right button closes the sub-menu", {U, U, R, RB}, 1, 3, {O}},
      {"the right button at the root closes all", {RB}, 0, 0, {O, X}},
      {"down held moves on at every repeat", {DH}, 1, 4, {O}},
      {"left held closes one menu only", {U, U, R, LH}, 1, 3, {O}},
      {"down from none takes the first", {D}, 1, 0, {O}},
      {"greyed and separator are passed over", {D, D}, 1, 3, {O}},
      {"no wrap at the end", {D, D, D, D, D}, 1, 4, {O}},
      {"up from none takes the last", {U}, 1, 4, {O}},
      {"no wrap at the top", {U, U, U, U}, 1, 0, {O}},
      {"right opens a sub-menu", {U, U, R}, 2, MENU_NO_HIGHLIGHT, {O}},
      {"right on an entry without one", {D, R}, 1, 0, {O}},
      {"keys act in the deepest menu", {U, U, R, D, D, D}, 2, 1, {O}},
      {"left closes the sub-menu only", {U, U, R, L}, 1, 3, {O}},
      {"left at the root does nothing", {D, L}, 1, 0, {O}},
      {"A closes the sub-menu", {U, U, R, A}, 1, 3, {O}},
      {"A at the root closes all", {A}, 0, 0, {O, X}},
      {"B closes all from a sub-menu", {U, U, R, B}, 0, 0, {O, X}},
      {"C opens a sub-menu", {U, U, C}, 2, MENU_NO_HIGHLIGHT, {O}},
      {"C chooses after closing", {D, C}, 0, 0, {O, X, 11}},
      {"C chooses in a sub-menu", {U, U, C, U, C}, 0, 0, {O, X, 22}},
      {"C without a highlight", {C}, 1, MENU_NO_HIGHLIGHT, {O}},
      {"start and other keys", {S, 0x41, 0x5B}, 1, MENU_NO_HIGHLIGHT, {O}},
  };
  for (const Case &c : cases) {
    g_calls.clear();
    Menu_Open(root, 20, 20);
    for (int k : c.keys) {
      if (k == RB) {
        Send(WND_RBUTTONDOWN, 0, Wnd_MakePoint(100, 100));
        Send(WND_RBUTTONUP, 0, Wnd_MakePoint(100, 100));
      } else if (k == DH || k == LH) {
        int held = k == DH ? D : L;
        Send(WND_KEYDOWN, held);
        Send(WND_KEYDOWN, held, WND_KEY_REPEATED);
        Send(WND_KEYDOWN, held, WND_KEY_REPEATED);
        Send(WND_KEYUP, held);
      } else {
        Key(k);
      }
    }
    EXPECT_EQ(Inp_TakeClick(), 0) << c.name;  // the game never sees the menu's input
    EXPECT_EQ(Menu_Depth(), c.depth) << c.name;
    const Menu *m = Menu_Depth() ? Menu_At(Menu_Depth() - 1) : root;
    if (Menu_Depth()) {
      EXPECT_EQ(m->highlight, c.highlight) << c.name;
    }
    EXPECT_EQ(g_calls, c.calls) << c.name;
    Menu_CloseAll();
  }
}

TEST_F(MenuTest, PenOpensSubMenusAtOnceAndAReleaseSoonAfterChoosesNothing) {
  Menu_Open(root, 20, 20);
  Wait(600);
  int x, y;
  Centre(root, 3, &x, &y);
  Tap(x, y);  // the sub-menu opens on pen down; the release comes within 500 ms of that
  ASSERT_EQ(Menu_Depth(), 2);
  EXPECT_EQ(root->highlight, 3);
  int sx, sy;
  Centre(sub, 1, &sx, &sy);
  Wait(400);
  Tap(sx, sy);  // 400 ms after the sub-menu opened: still guarded
  EXPECT_EQ(Menu_Depth(), 2);
  EXPECT_EQ(sub->highlight, 1);
  Wait(101);
  Tap(sx, sy);
  EXPECT_EQ(Menu_Depth(), 0);
  EXPECT_EQ(g_calls, (std::vector<int>{MENU_OPENED, MENU_CLOSED, 22}));

  // Moving back to the entry that opened the sub-menu keeps it; another entry closes it; a
  // greyed entry or the separator highlights nothing.
  g_calls.clear();
  Menu_Open(root, 20, 20);
  PenDown(x, y);
  ASSERT_EQ(Menu_Depth(), 2);
  PenMove(sx, sy);
  EXPECT_EQ(sub->highlight, 1);
  PenMove(x, y);
  EXPECT_EQ(Menu_Depth(), 2);
  EXPECT_EQ(sub->highlight, MENU_NO_HIGHLIGHT);
  int gx, gy;
  Centre(root, 1, &gx, &gy);
  PenMove(gx, gy);
  EXPECT_EQ(Menu_Depth(), 1);
  EXPECT_EQ(root->highlight, MENU_NO_HIGHLIGHT);
  PenMove(root->x + 10, root->y + root->entries[2].top);
  EXPECT_EQ(root->highlight, MENU_NO_HIGHLIGHT);
  Wait(600);
  PenUp(gx, gy);  // on a greyed entry: nothing chosen, the menu stays
  EXPECT_EQ(Menu_Depth(), 1);
  // Pointing at a leaf then moving away and releasing outside the root closes everything
  // without a command.
  Centre(root, 4, &x, &y);
  PenDown(x, y);
  EXPECT_EQ(root->highlight, 4);
  PenUp(200, 200);
  EXPECT_EQ(Menu_Depth(), 0);
  EXPECT_EQ(g_calls, (std::vector<int>{MENU_OPENED, MENU_CLOSED}));
}

TEST_F(MenuTest, TapOutsideTheRootClosesItButNotRightAfterOpening) {
  Menu_Open(root, 20, 20);
  Tap(200, 200);
  EXPECT_EQ(Menu_Depth(), 1);  // within 500 ms of opening
  Wait(501);
  Tap(200, 200);
  EXPECT_EQ(Menu_Depth(), 0);
  // With a sub-menu open, the pen far away closes the sub-menu and the release then the root.
  Menu_Open(root, 20, 20);
  Key(GAPI_VK_UP);
  Key(GAPI_VK_UP);
  Key(GAPI_VK_RIGHT);
  Wait(600);
  PenDown(200, 200);
  EXPECT_EQ(Menu_Depth(), 1);
  EXPECT_EQ(root->highlight, MENU_NO_HIGHLIGHT);
  PenUp(200, 200);
  EXPECT_EQ(Menu_Depth(), 0);
}

TEST_F(MenuTest, OtherMessagesReachTheWindowAndTheGameGetsNoKeysOrPen) {
  Menu_Open(root, 20, 20);
  EXPECT_EQ(Wnd_GetProc(g_main_window), Menu_WndProc);
  Inp_SetSkip(1);
  Send(WND_KEYDOWN, GAPI_VK_C);  // swallowed: the shell would have stopped skipping
  EXPECT_EQ(Inp_IsSkipping(), 1);
  Wait(600);
  Tap(5, 5);  // outside: closes, and the game does not see a click
  EXPECT_EQ(Menu_Depth(), 0);
  EXPECT_EQ(Inp_TakeClick(), 0);
  EXPECT_EQ(Wnd_GetProc(g_main_window), Shell_WndProc);

  Menu_Open(root, 20, 20);
  Send(WND_NOTIFY, WND_NOTIFY_SCREENSHOT_SAVED);  // the shell's own handling
  EXPECT_STRNE(Notice_Text(), "");
  Send(WND_CLOSE);
  EXPECT_EQ(Wnd_QueueLength(), 1);  // the window was destroyed: the quit message waits
}

TEST_F(MenuTest, WithoutTheFrameBufferAMenuStillOpensAndCloses) {
  FillScreen();
  std::vector<uint16_t> before = Screen();
  Gapi_FailBeginDraw(1);
  Menu_Open(root, 0, 0);
  EXPECT_EQ(Menu_Depth(), 1);
  EXPECT_EQ(root->saved, nullptr);
  Key(GAPI_VK_UP);
  Key(GAPI_VK_UP);
  Key(GAPI_VK_RIGHT);
  EXPECT_EQ(Menu_Depth(), 2);
  Gapi_FailBeginDraw(0);
  Key(GAPI_VK_B);
  EXPECT_EQ(Menu_Depth(), 0);
  EXPECT_EQ(Screen(), before);
}

TEST_F(MenuTest, AnEntrySetWhileOpenRestoresWhatWasSaved) {
  FillScreen();
  std::vector<uint16_t> before = Screen();
  Menu_Open(root, 20, 20);
  Menu_SetEntry(root, 5, std::string(40, 'x').c_str(), 9, nullptr);  // wider and taller now
  Key(GAPI_VK_B);
  EXPECT_EQ(Screen(), before);
}

}  // namespace
