/*
 * Builds and takes down the world each menu test runs in, and gives tests landscape coordinates
 * for both pen input and pixels read back. SetUp fills the global planes, game state, window and
 * display; TearDown undoes this so the next test starts afresh. Input helpers all go through Send,
 * pixel helpers through the frame buffer, with the same quarter turn.
 */
#include "tests/common/test_env.h"
#include "tests/menu/menu_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/gapi.h"
#include "platform/plat.h"
#include "player/gfx/planes.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/shell/display.h"
#include "player/shell/input.h"
#include "player/shell/shell.h"
#include "player/system/save.h"

void MenuFixture::Reopen(int32_t x_pitch, int32_t y_pitch) {
  Disp_Close();
  // The pitches change only while the display is closed. A failed ASSERT leaves just this
  // function, so the calling test still runs on.
  ASSERT_TRUE(Gapi_SetPitches(x_pitch, y_pitch));
  ASSERT_TRUE(Disp_Open(g_main_window));
  ASSERT_TRUE(Disp_OpenInput());
  Disp_ReadProperties();
}

void MenuFixture::SetUp() {
  std::string d = TestMkdtemp("tovan-menu-");
  ASSERT_FALSE(d.empty());
  dir = d + "/";
  Save_SetFolder(dir.c_str());
  Save_SetDefaults();
  Plat_UseVirtualClock(1);
  Plat_SetClock(10000);
  // Only missing planes are allocated; own_planes records those, so TearDown never frees a plane
  // that was already there.
  for (int i = 0; i < PLANE_COUNT; i++) {
    if (!planes[i]) {
      planes[i] = (uint16_t *)calloc(PLANE_PIXELS, 2);
      own_planes.push_back(planes[i]);
    }
  }
  memset(&g_game, 0, sizeof g_game);
  memset(&g_checkpoint, 0, sizeof g_checkpoint);
  g_mode = MODE_SCRIPT;
  g_next_mode = -1;
  Inp_Reset();
  Gfx_ResetDirty();
  Wnd_Reset();
  ASSERT_TRUE(Wnd_RegisterClass("Tovan_PPC", Shell_WndProc));
  g_main_window = Wnd_Create("Tovan_PPC", "Tovan");
  ASSERT_NE(g_main_window, 0u);
  Gapi_FailBeginDraw(0);
  ASSERT_TRUE(Gapi_SetPitches(2, GAPI_WIDTH * 2));
  ASSERT_TRUE(Disp_Open(g_main_window));
  ASSERT_TRUE(Disp_OpenInput());
  Disp_ReadProperties();
}

void MenuFixture::TearDown() {
  Gapi_FailBeginDraw(0);
  Disp_Close();
  Gapi_SetPitches(2, GAPI_WIDTH * 2);
  Wnd_Reset();
  g_main_window = 0;
  // Null the globals before freeing: a dangling pointer would pass SetUp's null check and be
  // reused by the next test.
  for (int i = 0; i < PLANE_COUNT; i++)
    for (uint16_t *p : own_planes)
      if (planes[i] == p) planes[i] = nullptr;
  for (uint16_t *p : own_planes) free(p);
  own_planes.clear();
  Plat_SetLocalTimeOverride(nullptr);
  Plat_UseVirtualClock(0);
  Save_SetFolder(".");
  // A failed test keeps its folder for inspection.
  if (!HasFailure()) (void)!system(("rm -rf '" + dir + "'").c_str());
}

intptr_t MenuFixture::Send(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  WndMsg m = {g_main_window, message, wparam, lparam};
  return Wnd_Dispatch(&m);
}

void MenuFixture::Key(int code) {
  Send(WND_KEYDOWN, (uintptr_t)code);
  Send(WND_KEYUP, (uintptr_t)code);
}

// Landscape (x, y) is portrait (y, 319 - x).
static intptr_t Portrait(int x, int y) { return Wnd_MakePoint(y, SCREEN_W - 1 - x); }

// wparam is 1 while the pen is down and 0 on release. Landscape (200, 60) is sent as portrait (60,
// 119).
void MenuFixture::PenDown(int x, int y) { Send(WND_LBUTTONDOWN, 1, Portrait(x, y)); }
void MenuFixture::PenMove(int x, int y) { Send(WND_PENMOVE, 1, Portrait(x, y)); }
void MenuFixture::PenUp(int x, int y) { Send(WND_LBUTTONUP, 0, Portrait(x, y)); }
void MenuFixture::Tap(int x, int y) {
  PenDown(x, y);
  PenUp(x, y);
}
void MenuFixture::Wait(uint32_t ms) { Plat_AdvanceClock(ms); }

uint16_t MenuFixture::Shown(int x, int y) { return Gapi_ReadPixel(y, SCREEN_W - 1 - x); }

std::vector<uint16_t> MenuFixture::Screen() {
  // Row by row: pixel (x, y) is at y * SCREEN_W + x, so two snapshots compare with ==.
  std::vector<uint16_t> s(PLANE_PIXELS);
  for (int y = 0; y < SCREEN_H; y++)
    for (int x = 0; x < SCREEN_W; x++) s[y * SCREEN_W + x] = Shown(x, y);
  return s;
}

// Values wrap to 16 bits. (0, 0) gets 1, (1, 0) gets 133 and (0, 1) gets 979, so a picture
// restored one pixel off shows up.
void MenuFixture::FillScreen() {
  for (int y = 0; y < SCREEN_H; y++)
    for (int x = 0; x < SCREEN_W; x++)
      Gapi_WritePixel(y, SCREEN_W - 1 - x, (uint16_t)(x * 131 + y * 977 + (x ^ y) + 1));
}
