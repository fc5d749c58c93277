// The window procedure and the input latches on the virtual clock: pointer mapping, click and
// direction expiry, the key table, skip mode and the tap jump.
#include <cstring>

#include "player/shell/calls.h"
#include "tests/shell/shell_fixture.h"

namespace {

intptr_t Send(uint32_t msg, uintptr_t w = 0, intptr_t l = 0) {
  return Shell_WndProc(g_main_window, msg, w, l);
}

TEST_F(ShellFixture, PortraitCornersArriveAsLandscape) {
  struct Case {
    int px, py, x, y;
  };
  const Case cases[] = {{0, 0, 319, 0}, {239, 319, 0, 239}, {239, 0, 319, 239}, {0, 319, 0, 0}};
  const uint32_t msgs[] = {WND_PENMOVE, WND_LBUTTONDOWN, WND_LBUTTONUP, WND_RBUTTONUP,
                           WND_LBUTTONDBLCLK};
  for (const Case &c : cases)
    for (uint32_t m : msgs) {
      Inp_SetPointer(-1, -1);
      EXPECT_EQ(Send(m, 0, Wnd_MakePoint(c.px, c.py)), 0);
      int x, y;
      Inp_GetPointer(&x, &y);
      EXPECT_EQ(x, c.x) << "message " << m << " at " << c.px << "," << c.py;
      EXPECT_EQ(y, c.y) << "message " << m << " at " << c.px << "," << c.py;
    }
}

TEST_F(ShellFixture, ClickExpiresAt200Ms) {
  Send(WND_LBUTTONUP, 0, Wnd_MakePoint(10, 10));
  Plat_AdvanceClock(199);
  EXPECT_EQ(Inp_TakeClick(), INP_PRIMARY);
  EXPECT_EQ(Inp_TakeClick(), 0) << "a click is taken once";

  Send(WND_RBUTTONUP, 0, Wnd_MakePoint(10, 10));
  Plat_AdvanceClock(200);
  EXPECT_EQ(Inp_TakeClick(), 0);
  Plat_SetClock(0);
  EXPECT_EQ(Inp_TakeClick(), 0) << "an expired click is also cleared";

  Plat_SetClock(0xFFFFFFF0u);  // the tick counter wraps between the click and the read
  Inp_Click(INP_SECONDARY);
  Plat_AdvanceClock(100);
  EXPECT_EQ(Inp_TakeClick(), INP_SECONDARY);

  Inp_Direction(INP_UP);
  Plat_AdvanceClock(199);
  EXPECT_EQ(Inp_TakeDirection(), INP_UP);
  Inp_Direction(INP_DOWN);
  Plat_AdvanceClock(200);
  EXPECT_EQ(Inp_TakeDirection(), 0);
}

TEST_F(ShellFixture, TwoClicksInOnePassKeepTheLater) {
  Send(WND_LBUTTONUP, 0, Wnd_MakePoint(1, 1));
  Send(WND_RBUTTONUP, 0, Wnd_MakePoint(2, 2));
  EXPECT_EQ(Inp_TakeClick(), INP_SECONDARY);
  EXPECT_EQ(Inp_TakeClick(), 0);
}

// Key release by key code and game mode: the click, direction and skip flag it leaves.
TEST_F(ShellFixture, KeyTable) {
  struct Case {
    int code, mode, click, dir, skip;
  };
  const Case cases[] = {
      {GAPI_VK_LEFT, MODE_SCRIPT, 0, 0, 1},      // left starts skip mode
      {GAPI_VK_LEFT, MODE_TEXT, 0, 0, 1},
      {GAPI_VK_LEFT, MODE_CHOICE, 0, INP_LEFT, 0},  // but only latches during a choice
      {GAPI_VK_RIGHT, MODE_PAGE_WAIT, INP_PRIMARY, 0, 0},  // turns the page like a tap
      {GAPI_VK_RIGHT, MODE_CHOICE, 0, INP_RIGHT, 0},
      {GAPI_VK_UP, MODE_SCRIPT, 0, INP_UP, 0},
      {GAPI_VK_DOWN, MODE_PAGE_WAIT, 0, INP_DOWN, 0},
      {GAPI_VK_A, MODE_PAGE_WAIT, INP_SECONDARY, 0, 0},
      {GAPI_VK_C, MODE_CHOICE, INP_PRIMARY, 0, 0},
      {GAPI_VK_START, MODE_PAGE_WAIT, 0, 0, 1},  // nothing: skip stays as it was
      {0x41, MODE_PAGE_WAIT, 0, 0, 1},           // any other key: nothing
      {GAPI_VK_SYSTEM, MODE_PAGE_WAIT, 0, 0, 1},  // ignored on press and release
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << c.code << " mode " << std::dec
                                    << c.mode);
    Inp_Reset();
    g_mode = c.mode;
    int quiet = c.code == GAPI_VK_START || c.code == 0x41 || c.code == GAPI_VK_SYSTEM;
    if (quiet) {
      Inp_SetSkip(1);
      // Key down clears skip mode for every key but the system key.
      Send(WND_KEYDOWN, (uintptr_t)c.code);
      EXPECT_EQ(Inp_IsSkipping(), c.code == GAPI_VK_SYSTEM ? 1 : 0);
      Inp_SetSkip(1);
    }
    EXPECT_EQ(Send(WND_KEYUP, (uintptr_t)c.code), 0);
    EXPECT_EQ(Inp_IsSkipping(), c.skip);
    EXPECT_EQ(Inp_TakeClick(), c.click);
    EXPECT_EQ(Inp_TakeDirection(), c.dir);
  }
}

TEST_F(ShellFixture, EveryOtherInputEndsSkipMode) {
  const uint32_t stoppers[] = {WND_LBUTTONDOWN, WND_RBUTTONDOWN, WND_LBUTTONUP, WND_RBUTTONUP};
  for (uint32_t m : stoppers) {
    Send(WND_KEYUP, GAPI_VK_LEFT);
    ASSERT_EQ(Inp_IsSkipping(), 1);
    Send(m, 0, Wnd_MakePoint(5, 5));
    EXPECT_EQ(Inp_IsSkipping(), 0) << "message " << m;
  }
  Send(WND_KEYUP, GAPI_VK_LEFT);
  Send(WND_KEYUP, GAPI_VK_UP);
  EXPECT_EQ(Inp_IsSkipping(), 0);
  Send(WND_PENMOVE, 0, Wnd_MakePoint(5, 5));  // moving the pen alone does not
  Send(WND_KEYUP, GAPI_VK_LEFT);
  Send(WND_PENMOVE, 0, Wnd_MakePoint(6, 6));
  EXPECT_EQ(Inp_IsSkipping(), 1);
}

TEST_F(ShellFixture, SkipLockKeepsSkipModeOff) {
  g_game.skip_lock = 1;
  Send(WND_KEYUP, GAPI_VK_LEFT);
  EXPECT_EQ(Inp_IsSkipping(), 0);
  Inp_SetSkip(1);  // set by another way while locked: reading it clears it
  EXPECT_EQ(Inp_IsSkipping(), 0);
  g_game.skip_lock = 0;
  EXPECT_EQ(Inp_IsSkipping(), 0);
}

// With a tap-jump target the tap goes to the script machine instead of the latch.
TEST_F(ShellFixture, TapJumpTakesTheClick) {
  g_game.tap_jump = 6;  // command 5
  g_game.pc = 40;
  g_mode = MODE_PAGE_WAIT;
  Send(WND_LBUTTONUP, 0, Wnd_MakePoint(1, 1));
  EXPECT_EQ(Inp_TakeClick(), 0);
  EXPECT_EQ(g_game.pc, 5);
  EXPECT_EQ(g_mode, MODE_SCRIPT);

  g_game.pc = 40;
  g_mode = MODE_PAGE_WAIT;
  Send(WND_KEYUP, GAPI_VK_RIGHT);  // right on a page wait jumps too
  EXPECT_EQ(g_game.pc, 5);

  g_game.pc = 40;
  g_mode = MODE_TEXT;
  Send(WND_KEYUP, GAPI_VK_LEFT);  // left starts skip mode and jumps
  EXPECT_EQ(g_game.pc, 5);
  EXPECT_EQ(Inp_IsSkipping(), 1);
}

TEST_F(ShellFixture, WindowMessagesOfTheLifecycle) {
  EXPECT_EQ(Send(WND_PAINT), 0);
  EXPECT_EQ(Send(WND_COMMAND, 7), 0);
  EXPECT_EQ(Wnd_QueueLength(), 0);
  // Closing goes through the default handling: the window is destroyed, then the quit message
  // with exit code 0 is queued.
  Wnd_Send(g_main_window, WND_CLOSE, 0, 0);
  WndMsg m;
  ASSERT_TRUE(Wnd_TakeMessage(&m));
  EXPECT_EQ(m.message, (uint32_t)WND_QUIT);
  EXPECT_EQ(m.wparam, 0u);
  EXPECT_EQ(Wnd_Find("Tovan_PPC", "Tovan"), 0u);
}

// The desktop's skip key skips while held; the port's other keys and keys without a meaning
// stop a skip on their press and do nothing else, and wheel and hover are no pen input.
TEST_F(ShellFixture, SkipKeyHeldAndThePortsKeys) {
  g_mode = MODE_PAGE_WAIT;
  strcpy(g_game.script_name, "PLAY");  // in a game, not on the title
  strcpy(g_checkpoint.script_name, "PLAY");
  Send(WND_KEYDOWN, WND_KEY_SKIP);
  EXPECT_EQ(Inp_IsSkipping(), 1) << "the press starts the skip at once";
  Send(WND_KEYUP, WND_KEY_SKIP);
  EXPECT_EQ(Inp_IsSkipping(), 0) << "letting go stops it";

  const uintptr_t others[] = {WND_KEY_OTHER, WND_KEY_BACKLOG, WND_KEY_QUICKSAVE,
                              WND_KEY_QUICKLOAD, WND_KEY_AUTO};
  for (uintptr_t code : others) {
    Send(WND_KEYDOWN, WND_KEY_SKIP);
    ASSERT_EQ(Inp_IsSkipping(), 1);
    Send(WND_KEYDOWN, code);
    EXPECT_EQ(Inp_IsSkipping(), 0) << "key " << code << " stops the skip";
    Send(WND_KEYUP, code);
    EXPECT_EQ(Inp_TakeClick(), 0) << "key " << code << " is no handheld key";
    EXPECT_EQ(Inp_TakeDirection(), 0) << "key " << code << " is no handheld key";
    EXPECT_EQ(Menu_Depth(), 0);
    Send(WND_KEYUP, WND_KEY_SKIP);
  }

  // The skip lock holds against the skip key too; a choice is never skipped through.
  g_game.skip_lock = 1;
  Send(WND_KEYDOWN, WND_KEY_SKIP);
  EXPECT_EQ(Inp_IsSkipping(), 0);
  Send(WND_KEYUP, WND_KEY_SKIP);
  g_game.skip_lock = 0;
  g_mode = MODE_CHOICE;
  Send(WND_KEYDOWN, WND_KEY_SKIP);
  EXPECT_EQ(Inp_IsSkipping(), 0);
  EXPECT_EQ(Inp_TakeDirection(), 0);
  Send(WND_KEYUP, WND_KEY_SKIP);

  // The pointer moving without a button moves the game's pointer (choices and buttons light
  // up under it) and clicks nothing; the wheel clicks nothing either.
  Inp_SetPointer(5, 6);
  Send(WND_MOUSEHOVER, 0, Wnd_MakePoint(100, 100));
  Send(WND_MOUSEWHEEL, (uintptr_t)(intptr_t)1, Wnd_MakePoint(100, 100));
  int x, y;
  Inp_GetPointer(&x, &y);
  EXPECT_EQ(x, 219);
  EXPECT_EQ(y, 100);
  EXPECT_EQ(Inp_TakeClick(), 0);
}

}  // namespace
