// A main window, an open display and planes of our own for the shell tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gapi.h"
#include "platform/plat.h"
#include "platform/window.h"
#include "player/gfx/planes.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/shell/display.h"
#include "player/shell/input.h"
#include "player/shell/shell.h"

// SetUp starts each test from a virtual clock at 1000, a zeroed game state and a display opened by
// Open, which points the global planes and window layer at this object's vectors. TearDown undoes
// this in the globals, which outlive the object.
struct ShellFixture : testing::Test {
  std::vector<uint16_t> display = std::vector<uint16_t>(PLANE_PIXELS);
  std::vector<uint8_t> layer = std::vector<uint8_t>(WINDOW_LAYER_BYTES);
  uint16_t *saved_planes[PLANE_COUNT] = {};

  void Open(int32_t x_pitch, int32_t y_pitch) {
    Wnd_Reset();
    ASSERT_TRUE(Wnd_RegisterClass("Tovan_PPC", Shell_WndProc));
    g_main_window = Wnd_Create("Tovan_PPC", "Tovan");
    ASSERT_NE(g_main_window, 0u);
    ASSERT_TRUE(Gapi_SetPitches(x_pitch, y_pitch));
    Gapi_FailBeginDraw(0);
    ASSERT_TRUE(Disp_Open(g_main_window));
    ASSERT_TRUE(Disp_OpenInput());
    Disp_ReadProperties();
    ASSERT_EQ(g_disp_props.x_pitch, x_pitch);
    ASSERT_EQ(g_disp_props.y_pitch, y_pitch);
    // Keeps the pointers, not the pixels, and must come before the display plane is redirected, or
    // TearDown would put back a pointer into this fixture's own vector.
    memcpy(saved_planes, planes, sizeof planes);
    planes[PLANE_DISPLAY] = display.data();
    g_window_layer.buffer = layer.data();
    g_window_layer.pixels = (uint16_t *)layer.data();
    // One buffer holds both parts: PLANE_BYTES of 16-bit pixels, then the alpha bytes.
    g_window_layer.alpha = layer.data() + PLANE_BYTES;
    window_shown = 0;
    Gfx_ResetDirty();
  }

  void SetUp() override {
    Plat_UseVirtualClock(1);
    Plat_SetClock(1000);
    memset(&g_game, 0, sizeof g_game);
    g_mode = MODE_SCRIPT;
    Inp_Reset();
    g_active = 0;
    // Pitches are in bytes: 2 to the next pixel, a full row of 16-bit pixels to the next line.
    Open(2, GAPI_WIDTH * 2);
  }

  void TearDown() override {
    Gapi_FailBeginDraw(0);
    Disp_Close();
    free(g_saved_screen);
    g_saved_screen = nullptr;
    g_active = 0;
    // The vectors die with the fixture after this, so no global may still point into them.
    memcpy(planes, saved_planes, sizeof planes);
    memset(&g_window_layer, 0, sizeof g_window_layer);
    window_shown = 0;
    Gfx_ResetDirty();
    Wnd_Reset();
    g_main_window = 0;
    Gapi_SetPitches(2, GAPI_WIDTH * 2);
    Plat_UseVirtualClock(0);
  }

  // What the frame buffer shows at landscape (x, y): the device is held turned a quarter turn,
  // so landscape x runs up the portrait screen and landscape y runs to the right.
  static uint16_t Shown(int x, int y) { return Gapi_ReadPixel(y, 319 - x); }

  // Swapped axes give different values: (3, 2) is 393 + 1954 + 1 = 2348, but (2, 3) is 262 + 2931
  // + 1 = 3194.
  static uint16_t Pattern(int x, int y) { return (uint16_t)(x * 131 + y * 977 + (x ^ y)); }

  void FillDisplay() {
    for (int y = 0; y < SCREEN_H; y++)
      for (int x = 0; x < SCREEN_W; x++) display[y * SCREEN_W + x] = Pattern(x, y);
  }

  // Writes past the display plane, in portrait coordinates.
  static void FillFrameBuffer(uint16_t v) {
    for (int py = 0; py < GAPI_HEIGHT; py++)
      for (int px = 0; px < GAPI_WIDTH; px++) Gapi_WritePixel(px, py, v);
  }
};
