// Shared fixture of the menu tests: a main window with the shell's procedure, an open display,
// planes of our own, the virtual clock, default settings and a save folder unique to the test.
// Messages go through the window's current procedure, as the main loop dispatches them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

struct MenuFixture : testing::Test {
  std::string dir;  // save folder, with a trailing '/'
  std::vector<uint16_t *> own_planes;

  void SetUp() override;
  void TearDown() override;

  // Pitches of the frame buffer (the display reopens with them).
  void Reopen(int32_t x_pitch, int32_t y_pitch);
  static intptr_t Send(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0);
  static void Key(int code);  // key down and key up
  // Pen messages at landscape (x, y), turned into the portrait positions the window gets.
  static void PenDown(int x, int y);
  static void PenMove(int x, int y);
  static void PenUp(int x, int y);
  static void Tap(int x, int y);  // down and up at the same moment
  static void Wait(uint32_t ms);  // moves the virtual clock
  static uint16_t Shown(int x, int y);  // what the frame buffer shows at landscape (x, y)
  static std::vector<uint16_t> Screen();
  static void FillScreen();  // a pattern that differs at every pixel of a row or column
};
